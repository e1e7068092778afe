// ledger_commands.h - the subcommands that install and uninstall add-ons
// through the archive's ledger: install, uninstall, status, verify, adopt.
#pragma once

namespace CLI {
class App;
}

namespace gsltool {

void addLedgerCommands(CLI::App& app, int& status);

}  // namespace gsltool
