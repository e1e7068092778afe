// commandline.h - the program's few arguments: an optional folder to work
// on instead of the program's own, --help and --version.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace varnel::desktop {

// True when the arguments ask only for text (help or version), which the
// program answers without opening a display.
bool asksForTextOnly(int argc, char* argv[]);

// Reads the arguments (the program name first). Prints the help, the
// version or an error and returns the exit status when the program should
// stop there; otherwise returns nothing and sets programFolder to the
// folder named on the command line (absolute, ending in the delimiter), or
// to an empty text when none was named.
std::optional<int> readCommandLine(const QStringList& arguments, QString& programFolder);

}  // namespace varnel::desktop
