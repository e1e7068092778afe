// map_command.h - gsltool map.
#pragma once

namespace CLI {
class App;
}

namespace gsltool {

void addMapCommand(CLI::App& app, int& status);

}  // namespace gsltool
