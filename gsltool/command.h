// command.h - what the subcommands of gsltool share: the argument model of
// the library's operations (each argument with its kind), the checks made
// before an operation touches a file, and the wording of its failures.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "varnel/file_checks.h"
#include "varnel/layout_check.h"
#include "varnel/status.h"

namespace gsltool {

// What an argument is. NewArea: a name that the operation writes into a
// directory entry. Files: Archive and Gob are read, Edited is the archive
// that the operation changes in place, Layout and List are text that is
// read, Output is a file that the operation writes.
enum class Kind { Area, NewArea, Text, Archive, Gob, Edited, Layout, List, Output };

struct Param {
  const char* name;
  const char* help;
  Kind kind = Kind::Archive;
  bool optional = false;
};

// The values of one subcommand's arguments, as parsed, and the paths that
// the export is called with: an output is written beside its target first
// and put in place only when the command succeeds.
struct Args {
  std::vector<std::string> values;
  std::vector<std::string> call;
  std::vector<CLI::Option*> options;
  std::vector<varnel::StagedOutput> staged;
  bool force = false;
  bool strict = false;

  const std::string& operator[](std::size_t i) const { return values[i]; }
  const char* arg(std::size_t i) const { return call[i].c_str(); }
  // The typed exports take writable strings; they do not write to them.
  char* mutableArg(std::size_t i) { return call[i].data(); }
  // An optional argument that was not given is passed as a null pointer.
  const char* argOrNull(std::size_t i) const {
    return options[i]->count() > 0 ? call[i].c_str() : nullptr;
  }
  // A path as the user gave it: a staged output's path names its target.
  std::string userPath(const std::string& path) const;
  // Puts every staged output in place; the first that cannot be moved is
  // named in the failure.
  varnel::Status commitOutputs();
};

// Warnings of a command beyond those of its layouts; `layouts` holds the
// check of each layout argument in order.
using ExtraWarnings = std::function<void(const Args&, const std::vector<varnel::LayoutCheck>&,
                                         std::vector<std::string>&)>;

// One subcommand that calls one export of the library. `details` is the
// help text that the one-line summary leaves out (empty when it leaves out
// nothing).
struct Command {
  const char* name;
  const char* summary;
  const char* details;
  const char* exportName;
  std::vector<Param> params;
  std::function<int(const Command&, Args&)> run;
  ExtraWarnings extraWarnings = nullptr;

  bool has(Kind kind) const;
};

// Adds `command` to the application: its arguments, --force where it
// writes an output, --strict where it can warn. The checks run before the
// export; the exit status goes to `status`.
void addCommand(CLI::App& app, const Command& command, int& status);

// The `archive` of an operation that looks up or inserts no area.
inline constexpr std::size_t kNone = std::string::npos;

// Runs a 1-or-0 export; on success puts the outputs in place and prints
// `done`, else the reason. `archive` is the argument in which areas are
// looked up or inserted (or kNone).
int oneOrZero(const Command& command, Args& args, std::size_t archive, int result,
              const std::function<std::string()>& done);

// For an export that returns a count: a count of 0 with no recorded
// failure means that nothing applied, which is no error.
int counting(const Command& command, const Args& args, std::size_t archive, int count,
             const std::function<std::string(int)>& done);

// A positional argument whose help shows no type.
CLI::Option* positional(CLI::App* sub, const std::string& name, std::string& into,
                        const std::string& help);

}  // namespace gsltool
