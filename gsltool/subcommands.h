// subcommands.h - gsltool's subcommands, one setup function per file. Each
// adds its subcommand (or family of them) to the application; the one that
// runs stores its exit status in `status`.
#pragma once

namespace CLI {
class App;
}

namespace gsltool {

void setupList(CLI::App& app, int& status);            // listing.cpp
void setupCheck(CLI::App& app, int& status);           // check.cpp
void setupCheckLayout(CLI::App& app, int& status);     // check_layout.cpp
void setupExports(CLI::App& app, int& status);         // exports.cpp: one per export
void setupAreaName(CLI::App& app, int& status);        // area_name.cpp
void setupMap(CLI::App& app, int& status);             // map_command.cpp
void setupLedgerCommands(CLI::App& app, int& status);  // ledger_commands.cpp

}  // namespace gsltool
