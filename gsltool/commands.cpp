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
#include <string>
#include <vector>

#include "check.h"
#include "ledger_commands.h"
#include "listing.h"
#include "map_command.h"
#include "report.h"
#include "varnel/inspect.h"
#include "varnel/status.h"
#include "varnel/varnel.h"

namespace gsltool {

namespace {

// NewArea: a name that the operation writes into a directory entry.
enum class Kind { Area, NewArea, File, Text };

struct Param {
  const char* name;
  const char* help;
  Kind kind = Kind::File;
  bool optional = false;
};

// The values of one subcommand's arguments, as parsed.
struct Args {
  std::vector<std::string> values;
  std::vector<CLI::Option*> options;

  const std::string& operator[](std::size_t i) const { return values[i]; }
  const char* arg(std::size_t i) const { return values[i].c_str(); }
  // The typed exports take writable strings; they do not write to them.
  char* mutableArg(std::size_t i) { return values[i].data(); }
  // An optional argument that was not given is passed as a null pointer.
  const char* argOrNull(std::size_t i) const {
    return options[i]->count() > 0 ? values[i].c_str() : nullptr;
  }
};

struct Command {
  const char* name;
  const char* summary;
  const char* exportName;
  std::vector<Param> params;
  std::function<int(const Command&, Args&)> run;
};

// Why an export returned 0, in the user's words. `archive` is the argument
// in which areas are looked up or inserted (or npos).
std::string whyFailed(const Command& command, const Args& args, std::size_t archive) {
  const varnel::Status& status = varnel::lastStatus();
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

// Runs a 1-or-0 export; on success prints `done`, else the reason.
int oneOrZero(const Command& command, const Args& args, std::size_t archive, int result,
              const std::function<std::string()>& done) {
  if (result == 0) return failWith(whyFailed(command, args, archive));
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

std::string areaOf(const std::string& gobPath) {
  std::string name;
  varnel::gslFirstAreaName(gobPath, name);
  return printableName(name);
}

std::string wroteGob(const std::string& gobPath) {
  return "wrote " + gobPath + " (area " + areaOf(gobPath) + ")";
}

constexpr std::size_t kNone = std::string::npos;

std::vector<Command> exportCommands() {
  const Param area{"AREA", "area name as the directory holds it, such as 00a0b0.gob", Kind::Area};
  const Param archive{"ARCHIVE", "GSL file"};
  std::vector<Command> commands;

  commands.push_back({"extract",
                      "Copy one area of an archive into a gob file.",
                      "GSL_GetGob",
                      {area, archive, {"GOB", "gob file to write"}},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(cmd, a, 1, GSL_GetGob(a.arg(0), a.arg(1), a.arg(2)), [&] {
                          return "extracted area " + a[0] + " from " + a[1] + " into " + a[2];
                        });
                      }});

  commands.push_back({"add",
                      "Insert the area of a gob file into an archive.",
                      "GSL_AddGob",
                      {{"GOB", "gob file holding the area"}, archive},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(cmd, a, 1, GSL_AddGob(a.arg(0), a.arg(1)), [&] {
                          return "added area " + areaOf(a[0]) + " to " + a[1];
                        });
                      }});

  commands.push_back({"remove",
                      "Remove one area from an archive.",
                      "GSL_RemGob",
                      {area, archive},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(cmd, a, 1, GSL_RemGob(a.arg(0), a.arg(1)),
                                         [&] { return "removed area " + a[0] + " from " + a[1]; });
                      }});

  commands.push_back({"merge",
                      "Copy every area of SOURCE into DESTINATION.",
                      "GSL_Merge",
                      {{"SOURCE", "GSL file whose areas are copied"},
                       {"DESTINATION", "GSL file that receives them"}},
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
                       {"DESTINATION", "GSL file to remove them from"}},
                      [](const Command& cmd, Args& a) {
                        return counting(cmd, a, 1, GSL_Split(a.arg(0), a.arg(1)), [&](int n) {
                          return counted(static_cast<std::uint64_t>(n), "area", "areas") +
                                 " removed from " + a[1];
                        });
                      }});

  commands.push_back({"split-list",
                      "Remove the areas named in a list file from an archive.",
                      "GSL_Split_List",
                      {{"LIST", "text file with one area name per line"}, archive},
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
                      {{"LIST", "text file with one area name per line"},
                       {"SOURCE", "GSL file to take the areas from"},
                       {"OUTPUT", "GSL file to write"}},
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
        {"GOB", "gob file to write"}},
       [](const Command& cmd, Args& a) {
         return oneOrZero(cmd, a, kNone, GSL_Create_Empty_Gob(a.arg(0), a.arg(1)),
                          [&] { return wroteGob(a[1]); });
       }});

  commands.push_back({"gob2lay",
                      "Write the layout text of a gob file's area.",
                      "GSL_Gob2Lay",
                      {{"GOB", "gob file"}, {"LAYOUT", "layout file to write"}},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(cmd, a, kNone, GSL_Gob2Lay(a.arg(0), a.arg(1)),
                                         [&] { return "wrote " + a[1]; });
                      }});

  commands.push_back({"extract-layout",
                      "Write the layout text of one area of an archive.",
                      "GSL_Extract_Layout",
                      {area, archive, {"LAYOUT", "layout file to write"}},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(cmd, a, 1,
                                         GSL_Extract_Layout(a.arg(0), a.arg(1), a.arg(2)),
                                         [&] { return "wrote " + a[2]; });
                      }});

  commands.push_back({"lay2gob",
                      "Turn a layout into a gob file.",
                      "GSL_Lay2Gob",
                      {{"LAYOUT", "layout file"}, {"GOB", "gob file to write"}},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(cmd, a, kNone, GSL_Lay2Gob(a.arg(0), a.arg(1)),
                                         [&] { return wroteGob(a[1]); });
                      }});

  commands.push_back({"lays2gob",
                      "Turn two layouts into one gob file.",
                      "GSL_Lays2Gob",
                      {{"LAYOUT1", "first layout file"},
                       {"LAYOUT2", "second layout file"},
                       {"GOB", "gob file to write"}},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(cmd, a, kNone, GSL_Lays2Gob(a.arg(0), a.arg(1), a.arg(2)),
                                         [&] { return wroteGob(a[2]); });
                      }});

  commands.push_back(
      {"merge-gobs",
       "Merge two gob files into OUTPUT (output first).",
       "GSL_Merge_Gobs",
       {{"OUTPUT", "gob file to write"}, {"GOB1", "first gob file"}, {"GOB2", "second gob file"}},
       [](const Command& cmd, Args& a) {
         return oneOrZero(cmd, a, kNone,
                          GSL_Merge_Gobs(a.mutableArg(0), a.mutableArg(1), a.mutableArg(2)),
                          [&] { return wroteGob(a[0]); });
       }});

  commands.push_back({"merge-layouts",
                      "Merge two layouts into OUTPUT.",
                      "GSL_Merge_Layouts",
                      {{"LAYOUT1", "first layout file"},
                       {"LAYOUT2", "second layout file"},
                       {"OUTPUT", "layout file to write"}},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(cmd, a, kNone,
                                         GSL_Merge_Layouts(a.arg(0), a.arg(1), a.arg(2)),
                                         [&] { return "wrote " + a[2]; });
                      }});

  commands.push_back({"insert-layout",
                      "Put the area of a layout into an archive.",
                      "GSL_Insert_Layout",
                      {archive, {"LAYOUT", "layout file"}},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(cmd, a, 0, GSL_Insert_Layout(a.arg(0), a.arg(1)),
                                         [&] { return "inserted " + a[1] + " into " + a[0]; });
                      }});

  const Param title{"TITLE", "mission title", Kind::Text};
  commands.push_back({"lay2mis",
                      "Write a mission that shows a layout's objects.",
                      "GSL_Lay2Mis",
                      {{"LAYOUT", "layout file"}, {"MISSION", "mission file to write"}, title},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(
                            cmd, a, kNone,
                            GSL_Lay2Mis(a.mutableArg(0), a.mutableArg(1), a.mutableArg(2)),
                            [&] { return "wrote " + a[1]; });
                      }});

  commands.push_back({"extract-mission",
                      "Write a mission that shows one area's objects.",
                      "GSL_Extract_Mission",
                      {area, archive, {"MISSION", "mission file to write"}, title},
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
        {"MISSION", "mission file to write"},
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
  sub->callback([&status, args, command] { status = command.run(command, *args); });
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
    status = listArchive(options->archive, options->json ? ListFormat::Json : ListFormat::Text);
  });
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
  for (const Command& command : exportCommands()) addExportCommand(app, command, status);
  addAreaName(app, status);
  addMapCommand(app, status);
  addLedgerCommands(app, status);
}

}  // namespace gsltool
