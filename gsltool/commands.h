// commands.h - the subcommands of gsltool: one per library operation, each
// a thin call of its export, plus list, check and area-name.
#pragma once

namespace CLI {
class App;
}

namespace gsltool {

// Adds every subcommand to the application. The one that runs stores its
// exit status in `status`.
void addCommands(CLI::App& app, int& status);

}  // namespace gsltool
