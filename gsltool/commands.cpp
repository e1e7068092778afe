// commands.cpp - the subcommands. Each export keeps its own argument order,
// so a user who knows the library finds the same order on the command line;
// after the call the program reports what happened on standard output, or
// why it failed (from the library's status) on standard error.
#include "commands.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "ledger_commands.h"
#include "listing.h"
#include "map_command.h"
#include "preflight.h"
#include "report.h"
#include "varnel/file_checks.h"
#include "varnel/inspect.h"
#include "varnel/layout_check.h"
#include "varnel/status.h"
#include "varnel/varnel.h"

namespace gsltool {

namespace {

// What an argument is. NewArea: a name that the operation writes into a
// directory entry. Files: Archive and Gob are read, Edited is the archive
// that the operation changes in place, Layout and List are text that is
// read, Output is a file that the operation writes.
enum class Kind { Area, NewArea, Text, Archive, Gob, Edited, Layout, List, Output };

bool isFile(Kind kind) {
  return kind != Kind::Area && kind != Kind::NewArea && kind != Kind::Text;
}

bool isWritten(Kind kind) {
  return kind == Kind::Edited || kind == Kind::Output;
}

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
  std::string userPath(const std::string& path) const {
    for (const varnel::StagedOutput& s : staged)
      if (s.path() == path) return s.target();
    return path;
  }
  // Puts every staged output in place; the first that cannot be moved is
  // named in the failure.
  varnel::Status commitOutputs() {
    for (varnel::StagedOutput& s : staged)
      if (!s.commit())
        return varnel::failure(varnel::Failure::CannotCreate, varnel::Subject::Output, s.target());
    return {};
  }
};

struct Command;
// Warnings of a command beyond those of its layouts; `layouts` holds the
// check of each layout argument in order.
using ExtraWarnings = std::function<void(const Args&, const std::vector<varnel::LayoutCheck>&,
                                         std::vector<std::string>&)>;

struct Command {
  const char* name;
  const char* summary;
  const char* exportName;
  std::vector<Param> params;
  std::function<int(const Command&, Args&)> run;
  ExtraWarnings extraWarnings = nullptr;

  bool has(Kind kind) const {
    for (const Param& p : params)
      if (p.kind == kind) return true;
    return false;
  }
};

// Why an export returned 0, in the user's words. `archive` is the argument
// in which areas are looked up or inserted (or npos).
std::string whyFailed(const Command& command, const Args& args, std::size_t archive) {
  varnel::Status status = varnel::lastStatus();
  status.path = args.userPath(status.path);
  using varnel::Failure;
  switch (status.failure) {
    case Failure::AreaNotFound:
      // The library names the area it looked for, or the gob file that
      // held none.
      if (status.subject == varnel::Subject::Gob) return inQuotes(status.path) + " holds no area";
      if (archive != std::string::npos)
        return "area " + inQuotes(status.path) + " not found in " + inQuotes(args[archive]);
      break;
    case Failure::AreaExists:
      if (archive != std::string::npos)
        return "area " + inQuotes(status.path) + " is already present in " +
               inQuotes(args[archive]);
      break;
    case Failure::BadArgument:
      return status.path.empty() ? "invalid argument"
                                 : "invalid argument for " + inQuotes(status.path);
    case Failure::None:
    case Failure::NothingDone: {
      // The library recorded no reason: name the file the operation was about.
      const std::size_t subject = archive != std::string::npos ? archive : args.values.size() - 1;
      return std::string(command.name) + " failed for " + inQuotes(args[subject]);
    }
    default:
      break;
  }
  return gsltool::describe(status);
}

// Runs a 1-or-0 export; on success puts the outputs in place and prints
// `done`, else the reason.
int oneOrZero(const Command& command, Args& args, std::size_t archive, int result,
              const std::function<std::string()>& done) {
  if (result == 0) return failWith(whyFailed(command, args, archive));
  if (const varnel::Status s = args.commitOutputs(); !s) return failWith(gsltool::describe(s));
  std::printf("%s\n", done().c_str());
  return kExitOk;
}

// A count of 0 with no recorded failure means that nothing applied, which
// is no error.
int counting(const Command& command, const Args& args, std::size_t archive, int count,
             const std::function<std::string(int)>& done) {
  const varnel::Failure f = varnel::lastStatus().failure;
  if (count == 0 && f != varnel::Failure::None && f != varnel::Failure::NothingDone)
    return failWith(whyFailed(command, args, archive));
  std::printf("%s\n", done(count).c_str());
  return kExitOk;
}

// Everything that can be known before the export runs: the inputs, no file
// on both sides, the outputs, and the warnings (which --strict turns into a
// failure). On success the outputs are staged and the call paths set.
std::optional<int> preflight(const Command& command, Args& args) {
  const std::vector<Param>& params = command.params;
  for (std::size_t i = 0; i < params.size(); ++i) {
    std::optional<std::string> problem;
    switch (params[i].kind) {
      case Kind::Archive:
      case Kind::Edited:
        problem = inputProblem(args[i], Input::Archive);
        break;
      case Kind::Gob:
        problem = inputProblem(args[i], Input::Gob);
        break;
      case Kind::Layout:
        problem = inputProblem(args[i], Input::Layout);
        break;
      case Kind::List:
        problem = inputProblem(args[i], Input::List);
        break;
      default:
        break;
    }
    if (problem) return failWith(*problem);
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    for (std::size_t j = i + 1; j < params.size(); ++j) {
      if (!isFile(params[i].kind) || !isFile(params[j].kind)) continue;
      if (!isWritten(params[i].kind) && !isWritten(params[j].kind)) continue;
      if (varnel::isSameFile(args[i], args[j]))
        return failWith(std::string(params[i].name) + " " + inQuotes(args[i]) + " and " +
                        params[j].name + " " + inQuotes(args[j]) + " are the same file");
    }
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].kind != Kind::Output) continue;
    if (const auto problem = outputProblem(args[i], args.force)) return failWith(*problem);
  }

  std::vector<std::string> warnings;
  std::vector<varnel::LayoutCheck> layouts;
  std::size_t objects = 0;  // the layouts of one command fill one list
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].kind != Kind::Layout) continue;
    layouts.push_back(varnel::checkLayout(args[i], objects));
    objects += layouts.back().objects;
    for (const std::string& line : warningLines(args[i], layouts.back())) warnings.push_back(line);
  }
  if (command.extraWarnings) command.extraWarnings(args, layouts, warnings);
  for (const std::string& w : warnings) warn(w);
  if (args.strict && !warnings.empty())
    return failWith(counted(warnings.size(), "warning", "warnings") +
                    " and --strict: nothing written");

  args.call = args.values;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].kind != Kind::Output) continue;
    args.staged.emplace_back(args[i]);
    args.call[i] = args.staged.back().path();
  }
  return std::nullopt;
}

// The warning for the objects of an area whose altitude, pitch or bank a
// layout cannot keep.
void warnLostFields(const std::string& path, const std::string& areaName, const std::string& how,
                    std::vector<std::string>& warnings) {
  const auto n = varnel::objectsWithAltitudeOrTilt(path, areaName);
  if (!n || *n == 0) return;
  std::string area = areaName;
  if (area.empty()) varnel::gslFirstAreaName(path, area);
  warnings.push_back("area " + printableName(area) + " of " + inQuotes(path) + ": " +
                     counted(*n, "object has", "objects have") +
                     " an altitude, pitch or bank other than 0; " + how);
}

const char kLayoutKeepsNone[] = "layout text keeps none of them";

std::string areaOf(const std::string& gobPath) {
  std::string name;
  varnel::gslFirstAreaName(gobPath, name);
  return printableName(name);
}

std::string wroteGob(const std::string& gobPath) {
  return "wrote " + gobPath + " (area " + areaOf(gobPath) + ")";
}

constexpr std::size_t kNone = std::string::npos;

// Two layouts read into one list make one area, that of the first one's
// reference point.
void warnOtherArea(const Args& a, const std::vector<varnel::LayoutCheck>& layouts,
                   std::vector<std::string>& warnings) {
  if (layouts.size() == 2 && layouts[0].referenceArea != layouts[1].referenceArea)
    warnings.push_back(a[1] + ": its reference point lies in area " + layouts[1].referenceArea +
                       ", but its objects join area " + layouts[0].referenceArea + " of " + a[0]);
}

std::vector<Command> exportCommands() {
  const Param area{"AREA", "area name as the directory holds it, such as 00a0b0.gob", Kind::Area};
  const Param archive{"ARCHIVE", "GSL file", Kind::Archive};
  const Param edited{"ARCHIVE", "GSL file", Kind::Edited};
  std::vector<Command> commands;

  commands.push_back({"extract",
                      "Copy one area of an archive into a gob file.",
                      "GSL_GetGob",
                      {area, archive, {"GOB", "gob file to write", Kind::Output}},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(cmd, a, 1, GSL_GetGob(a.arg(0), a.arg(1), a.arg(2)), [&] {
                          return "extracted area " + a[0] + " from " + a[1] + " into " + a[2];
                        });
                      }});

  commands.push_back({"add",
                      "Insert the area of a gob file into an archive.",
                      "GSL_AddGob",
                      {{"GOB", "gob file holding the area", Kind::Gob}, edited},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(cmd, a, 1, GSL_AddGob(a.arg(0), a.arg(1)), [&] {
                          return "added area " + areaOf(a[0]) + " to " + a[1];
                        });
                      }});

  commands.push_back({"remove",
                      "Remove one area from an archive.",
                      "GSL_RemGob",
                      {area, edited},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(cmd, a, 1, GSL_RemGob(a.arg(0), a.arg(1)),
                                         [&] { return "removed area " + a[0] + " from " + a[1]; });
                      }});

  commands.push_back({"merge",
                      "Copy every area of SOURCE into DESTINATION.",
                      "GSL_Merge",
                      {{"SOURCE", "GSL file whose areas are copied"},
                       {"DESTINATION", "GSL file that receives them", Kind::Edited}},
                      [](const Command& cmd, Args& a) {
                        return counting(cmd, a, 1, GSL_Merge(a.arg(0), a.arg(1)), [&](int n) {
                          return counted(static_cast<std::uint64_t>(n), "area", "areas") +
                                 " inserted into " + a[1];
                        });
                      }});

  commands.push_back({"split",
                      "Remove from DESTINATION the areas that SOURCE holds.",
                      "GSL_Split",
                      {{"SOURCE", "GSL file whose area names are removed"},
                       {"DESTINATION", "GSL file to remove them from", Kind::Edited}},
                      [](const Command& cmd, Args& a) {
                        return counting(cmd, a, 1, GSL_Split(a.arg(0), a.arg(1)), [&](int n) {
                          return counted(static_cast<std::uint64_t>(n), "area", "areas") +
                                 " removed from " + a[1];
                        });
                      }});

  commands.push_back({"split-list",
                      "Remove the areas named in a list file from an archive.",
                      "GSL_Split_List",
                      {{"LIST", "text file with one area name per line", Kind::List}, edited},
                      [](const Command& cmd, Args& a) {
                        // The export always returns 0; the count comes from the directory.
                        const std::uint32_t before = varnel::gslAreaCount(a[1]);
                        GSL_Split_List(a.mutableArg(0), a.mutableArg(1));
                        const std::uint32_t after = varnel::gslAreaCount(a[1]);
                        return counting(cmd, a, 1, 0, [&](int) {
                          const std::uint64_t removed = before > after ? before - after : 0;
                          return counted(removed, "area", "areas") + " removed from " + a[1];
                        });
                      }});

  commands.push_back({"extract-list",
                      "Write a new archive of the areas that a list file names.",
                      "GSL_Extract_List",
                      {{"LIST", "text file with one area name per line", Kind::List},
                       {"SOURCE", "GSL file to take the areas from"},
                       {"OUTPUT", "GSL file to write", Kind::Output}},
                      [](const Command& cmd, Args& a) {
                        const int result = GSL_Extract_List(a.arg(0), a.arg(1), a.arg(2));
                        // Only a list that names an area twice makes an insertion collide.
                        if (result == 0 &&
                            varnel::lastStatus().failure == varnel::Failure::AreaExists)
                          return failWith("area " + inQuotes(varnel::lastStatus().path) +
                                          " is named twice in " + inQuotes(a[0]));
                        return oneOrZero(cmd, a, 1, result, [&] {
                          return counted(varnel::gslAreaCount(a[2]), "area", "areas") +
                                 " extracted from " + a[1] + " into " + a[2];
                        });
                      }});

  commands.push_back(
      {"empty-gob",
       "Write a gob file holding the empty area.",
       "GSL_Create_Empty_Gob",
       {{"AREA", "area name, at most 19 characters, such as 00a0b0.gob", Kind::NewArea},
        {"GOB", "gob file to write", Kind::Output}},
       [](const Command& cmd, Args& a) {
         return oneOrZero(cmd, a, kNone, GSL_Create_Empty_Gob(a.arg(0), a.arg(1)),
                          [&] { return wroteGob(a[1]); });
       }});

  commands.push_back(
      {"gob2lay",
       "Write the layout text of a gob file's area.",
       "GSL_Gob2Lay",
       {{"GOB", "gob file", Kind::Gob}, {"LAYOUT", "layout file to write", Kind::Output}},
       [](const Command& cmd, Args& a) {
         return oneOrZero(cmd, a, kNone, GSL_Gob2Lay(a.arg(0), a.arg(1)),
                          [&] { return "wrote " + a[1]; });
       },
       [](const Args& a, const auto&, std::vector<std::string>& warnings) {
         warnLostFields(a[0], "", kLayoutKeepsNone, warnings);
       }});

  commands.push_back({"extract-layout",
                      "Write the layout text of one area of an archive.",
                      "GSL_Extract_Layout",
                      {area, archive, {"LAYOUT", "layout file to write", Kind::Output}},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(cmd, a, 1,
                                         GSL_Extract_Layout(a.arg(0), a.arg(1), a.arg(2)),
                                         [&] { return "wrote " + a[2]; });
                      },
                      [](const Args& a, const auto&, std::vector<std::string>& warnings) {
                        warnLostFields(a[1], a[0], kLayoutKeepsNone, warnings);
                      }});

  commands.push_back(
      {"lay2gob",
       "Turn a layout into a gob file.",
       "GSL_Lay2Gob",
       {{"LAYOUT", "layout file", Kind::Layout}, {"GOB", "gob file to write", Kind::Output}},
       [](const Command& cmd, Args& a) {
         return oneOrZero(cmd, a, kNone, GSL_Lay2Gob(a.arg(0), a.arg(1)),
                          [&] { return wroteGob(a[1]); });
       }});

  commands.push_back({"lays2gob",
                      "Turn two layouts into one gob file.",
                      "GSL_Lays2Gob",
                      {{"LAYOUT1", "first layout file", Kind::Layout},
                       {"LAYOUT2", "second layout file", Kind::Layout},
                       {"GOB", "gob file to write", Kind::Output}},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(cmd, a, kNone, GSL_Lays2Gob(a.arg(0), a.arg(1), a.arg(2)),
                                         [&] { return wroteGob(a[2]); });
                      },
                      warnOtherArea});

  commands.push_back({"merge-gobs",
                      "Merge two gob files into OUTPUT (output first).",
                      "GSL_Merge_Gobs",
                      {{"OUTPUT", "gob file to write", Kind::Output},
                       {"GOB1", "first gob file", Kind::Gob},
                       {"GOB2", "second gob file", Kind::Gob}},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(
                            cmd, a, kNone,
                            GSL_Merge_Gobs(a.mutableArg(0), a.mutableArg(1), a.mutableArg(2)),
                            [&] { return wroteGob(a[0]); });
                      },
                      [](const Args& a, const auto&, std::vector<std::string>& warnings) {
                        // The gobs are merged through their layouts.
                        warnLostFields(a[1], "", "the merged gob sets them to 0", warnings);
                        warnLostFields(a[2], "", "the merged gob sets them to 0", warnings);
                      }});

  commands.push_back({"merge-layouts",
                      "Merge two layouts into OUTPUT.",
                      "GSL_Merge_Layouts",
                      {{"LAYOUT1", "first layout file", Kind::Layout},
                       {"LAYOUT2", "second layout file", Kind::Layout},
                       {"OUTPUT", "layout file to write", Kind::Output}},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(cmd, a, kNone,
                                         GSL_Merge_Layouts(a.arg(0), a.arg(1), a.arg(2)),
                                         [&] { return "wrote " + a[2]; });
                      },
                      warnOtherArea});

  commands.push_back({"insert-layout",
                      "Put the area of a layout into an archive.",
                      "GSL_Insert_Layout",
                      {edited, {"LAYOUT", "layout file", Kind::Layout}},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(cmd, a, 0, GSL_Insert_Layout(a.arg(0), a.arg(1)),
                                         [&] { return "inserted " + a[1] + " into " + a[0]; });
                      },
                      [](const Args& a, const std::vector<varnel::LayoutCheck>& layouts,
                         std::vector<std::string>& warnings) {
                        // The area that the layout replaces.
                        warnLostFields(a[0], layouts.at(0).areaName,
                                       "the layout's objects replace them with 0", warnings);
                      }});

  const Param title{"TITLE", "mission title", Kind::Text};
  commands.push_back({"lay2mis",
                      "Write a mission that shows a layout's objects.",
                      "GSL_Lay2Mis",
                      {{"LAYOUT", "layout file", Kind::Layout},
                       {"MISSION", "mission file to write", Kind::Output},
                       title},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(
                            cmd, a, kNone,
                            GSL_Lay2Mis(a.mutableArg(0), a.mutableArg(1), a.mutableArg(2)),
                            [&] { return "wrote " + a[1]; });
                      }});

  commands.push_back({"extract-mission",
                      "Write a mission that shows one area's objects.",
                      "GSL_Extract_Mission",
                      {area, archive, {"MISSION", "mission file to write", Kind::Output}, title},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(
                            cmd, a, 1, GSL_Extract_Mission(a.arg(0), a.arg(1), a.arg(2), a.arg(3)),
                            [&] { return "wrote " + a[2]; });
                      }});

  commands.push_back(
      {"extract-mission-head",
       "Write the head of a mission at one area.",
       "GSL_Extract_Mission_Head",
       {area,
        archive,
        {"MISSION", "mission file to write", Kind::Output},
        {"TITLE", "text of the title string", Kind::Text},
        {"SCENERY_LAYER", "scenery layer line; left out when not given", Kind::Text, true}},
       [](const Command& cmd, Args& a) {
         return oneOrZero(
             cmd, a, 1,
             GSL_Extract_Mission_Head(a.arg(0), a.arg(1), a.arg(2), a.arg(3), a.argOrNull(4)),
             [&] { return "wrote " + a[2]; });
       }});
  return commands;
}

// The name field of a directory entry holds 19 characters and a terminator.
CLI::Validator fitsNameField() {
  return CLI::Validator(
      [](const std::string& name) {
        return name.size() <= varnel::kLongestAreaName
                   ? std::string()
                   : "an area name has at most " + std::to_string(varnel::kLongestAreaName) +
                         " characters";
      },
      "");
}

CLI::Option* positional(CLI::App* sub, const std::string& name, std::string& into,
                        const std::string& help) {
  return sub->add_option(name, into, help)->type_name("");
}

void addExportCommand(CLI::App& app, const Command& command, int& status) {
  CLI::App* sub = app.add_subcommand(command.name, command.summary);
  // What the one-line summary leaves out.
  static const std::map<std::string, std::string> kDetails = {
      {"merge", "An area of the same name in DESTINATION is replaced."},
      {"split-list", "Only lines of exactly 10 characters, such as 00a0b0.gob, name areas."},
      {"extract-list", "Only lines of exactly 10 characters, such as 00a0b0.gob, name areas."},
      {"lay2gob",
       "The area is named after the position of the first object, or after the layout's\n"
       "reference point when it has none."},
      {"lays2gob",
       "The area is named after the first layout's reference point; it holds at most 500\n"
       "objects."},
      {"merge-gobs",
       "The area is named after the mean position of the first gob's objects; it holds at\n"
       "most 500 objects."},
      {"insert-layout", "An area of the same name in ARCHIVE is replaced."},
      {"extract-mission-head",
       "The title goes into a [strings] section; the scenery_layer line is written only\n"
       "when SCENERY_LAYER is given."},
  };
  const auto details = kDetails.find(command.name);
  sub->footer((details != kDetails.end() ? details->second + "\n" : std::string()) +
              "Library function: " + command.exportName);
  auto args = std::make_shared<Args>();
  args->values.resize(command.params.size());
  for (std::size_t i = 0; i < command.params.size(); ++i) {
    const Param& p = command.params[i];
    CLI::Option* option = positional(sub, p.name, args->values[i], p.help);
    if (!p.optional) option->required();
    if (p.kind == Kind::NewArea) option->check(fitsNameField());
    args->options.push_back(option);
  }
  if (command.has(Kind::Output))
    sub->add_flag("--force", args->force, "Replace an existing archive or layout with the output");
  if (command.has(Kind::Layout) || command.extraWarnings)
    sub->add_flag("--strict", args->strict, "Fail, writing nothing, on any warning");
  sub->callback([&status, args, command] {
    if (const auto failed = preflight(command, *args)) {
      status = *failed;
      return;
    }
    status = command.run(command, *args);
  });
}

// A real number written in full (no trailing text, no NaN or infinity)
// within [low, high].
CLI::Validator degrees(double low, double high) {
  return CLI::Validator(
      [low, high](const std::string& text) -> std::string {
        double value = 0;
        const char* end = text.data() + text.size();
        const char* first = text.data();
        if (first != end && *first == '+') ++first;
        auto [ptr, ec] = std::from_chars(first, end, value);
        if (ec != std::errc() || ptr != end || !std::isfinite(value))
          return "'" + text + "' is not a number of degrees";
        if (value < low || value > high) {
          char range[64];
          std::snprintf(range, sizeof range, "%g to %g", low, high);
          return "'" + text + "' is outside " + range;
        }
        return std::string();
      },
      "");
}

void addAreaName(CLI::App& app, int& status) {
  auto position = std::make_shared<std::pair<double, double>>();
  CLI::App* sub = app.add_subcommand("area-name", "Print the area name of a position.");
  sub->footer("Degrees are decimal, north and east positive: area-name -33.9 151.2");
  sub->add_option("LAT", position->first, "latitude in degrees, -90 to 90")
      ->required()
      ->type_name("")
      ->check(degrees(-90, 90));
  sub->add_option("LON", position->second, "longitude in degrees, -180 to 360")
      ->required()
      ->type_name("")
      ->check(degrees(-180, 360));
  sub->callback([&status, position] {
    std::printf("%s\n", varnel::AreaFileName(position->first, position->second).c_str());
    status = kExitOk;
  });
}

void addList(CLI::App& app, int& status) {
  struct Options {
    std::string archive;
    bool json = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* sub =
      app.add_subcommand("list", "List an archive's areas: name, offset, size, objects.");
  sub->footer(
      "One line per area: NAME OFFSET SIZE OBJECTS. Objects are counted as the layout\n"
      "operations read them, beyond 500 too.");
  positional(sub, "ARCHIVE", options->archive, "GSL file")->required();
  sub->add_flag("--json", options->json, "Print a JSON document instead of lines");
  sub->callback([&status, options] {
    if (const auto problem = inputProblem(options->archive, Input::Archive)) {
      status = failWith(*problem);
      return;
    }
    status = listArchive(options->archive, options->json ? ListFormat::Json : ListFormat::Text);
  });
}

void addCheckLayout(CLI::App& app, int& status) {
  auto layouts = std::make_shared<std::vector<std::string>>();
  CLI::App* sub = app.add_subcommand(
      "check-layout", "Check layout text; print what the readers skip or read only in part.");
  sub->footer("Exit status: 0 when no layout has a warning, 1 when one has.");
  sub->add_option("LAYOUT", *layouts, "layout files")->required()->type_name("");
  sub->callback([&status, layouts] { status = checkLayouts(*layouts); });
}

void addCheck(CLI::App& app, int& status) {
  auto archives = std::make_shared<std::vector<std::string>>();
  CLI::App* sub =
      app.add_subcommand("check", "Check the structure of archives; print every problem.");
  sub->footer("Exit status: 0 when every archive is clean, 1 when not.");
  sub->add_option("ARCHIVE", *archives, "GSL files")->required()->type_name("");
  sub->callback([&status, archives] { status = checkArchives(*archives); });
}

}  // namespace

void addCommands(CLI::App& app, int& status) {
  addList(app, status);
  addCheck(app, status);
  addCheckLayout(app, status);
  for (const Command& command : exportCommands()) addExportCommand(app, command, status);
  addAreaName(app, status);
  addMapCommand(app, status);
  addLedgerCommands(app, status);
}

}  // namespace gsltool
