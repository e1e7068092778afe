// exports.cpp - one subcommand per export of the library, each a thin call
// of it. Each export keeps its own argument order, so a user who knows the
// library finds the same order on the command line. A row of the table
// holds all of a subcommand: its name, its help, its arguments, the call
// and what it says afterwards, and the warnings it gives beforehand.
#include <cstdint>
#include <string>
#include <vector>

#include "command.h"
#include "report.h"
#include "subcommands.h"
#include "varnel/inspect.h"
#include "varnel/layout_check.h"
#include "varnel/status.h"
#include "varnel/varnel.h"

namespace gsltool {

namespace {

// The warning for the objects of an area whose altitude, pitch or bank a
// layout cannot keep.
void warnLostFields(const std::string& path, const std::string& areaName, const std::string& how,
                    std::vector<std::string>& warnings) {
  const auto n = varnel::objectsWithAltitudeOrTilt(path, areaName);
  // An absent count and a count of 0 both end here, so an area that could not be counted gives no
  // warning at this point and the command goes on.
  if (!n || *n == 0) return;
  std::string area = areaName;
  // An empty areaName stands for the first area of the file, which is how the gob commands ask.
  // The count above takes the empty name as it is; the real name is looked up here because the
  // warning has to print one.
  if (area.empty()) varnel::gslFirstAreaName(path, area);
  warnings.push_back("area " + printableName(area) + " of " + inQuotes(path) + ": " +
                     counted(*n, "object has", "objects have") +
                     " an altitude, pitch or bank other than 0; " + how);
}

// Ends the sentence that warnLostFields builds, after its semicolon, so "them" means the altitude,
// pitch and bank named just before. Both gob2lay and extract-layout use it.
const char kLayoutKeepsNone[] = "layout text keeps none of them";

// Reads the name back from the gob file instead of working it out from the arguments. Commands
// such as lay2gob and merge-gobs need this, since their area is named after positions inside the
// input files.
std::string areaOf(const std::string& gobPath) {
  std::string name;
  varnel::gslFirstAreaName(gobPath, name);
  return printableName(name);
}

// Call this only once the export has written the gob, because the area name comes out of that
// file. The rows keep to this by wrapping the call in a lambda: the export runs while the
// arguments of oneOrZero are evaluated, the lambda no earlier than in its body.
std::string wroteGob(const std::string& gobPath) {
  return "wrote " + gobPath + " (area " + areaOf(gobPath) + ")";
}

// Two layouts read into one list make one area, that of the first one's
// reference point.
void warnOtherArea(const Args& a, const std::vector<varnel::LayoutCheck>& layouts,
                   std::vector<std::string>& warnings) {
  // Needs the two layouts as a[0] and a[1], as lays2gob and merge-layouts have them. The size is
  // tested first so that the indexing is valid. With reference areas 00a0b0.gob and 00a0b1.gob the
  // warning is about the second layout, whose objects join 00a0b0.gob.
  if (layouts.size() == 2 && layouts[0].referenceArea != layouts[1].referenceArea)
    warnings.push_back(a[1] + ": its reference point lies in area " + layouts[1].referenceArea +
                       ", but its objects join area " + layouts[0].referenceArea + " of " + a[0]);
}

// The position of a parameter in a row is the index its lambdas use: extract lists AREA, ARCHIVE,
// GOB, so a[0] is the area and a[2] the output. Moving a parameter means changing each a[...] of
// that row, in the call, the message and the warnings. The lambda for warnings comes last and may
// be left out.
std::vector<Command> exportCommands() {
  const Param area{"AREA", "area name as the directory holds it, such as 00a0b0.gob", Kind::Area};
  const Param archive{"ARCHIVE", "GSL file", Kind::Archive};
  // Reads the same as archive in the help and differs in its Kind alone: this one is for the rows
  // that change the archive in place.
  const Param edited{"ARCHIVE", "GSL file", Kind::Edited};
  std::vector<Command> commands;

  commands.push_back({"extract",
                      "Copy one area of an archive into a gob file.",
                      "",
                      "GSL_GetGob",
                      {area, archive, {"GOB", "gob file to write", Kind::Output}},
                      [](const Command& cmd, Args& a) {
                        // The number after a is the index of an archive among the row's arguments,
                        // here 1 for ARCHIVE. It is 0 in insert-layout, where the archive comes
                        // first, and kNone in the rows that take no archive.
                        return oneOrZero(cmd, a, 1, GSL_GetGob(a.arg(0), a.arg(1), a.arg(2)), [&] {
                          return "extracted area " + a[0] + " from " + a[1] + " into " + a[2];
                        });
                      }});

  commands.push_back({"add",
                      "Insert the area of a gob file into an archive.",
                      "",
                      "GSL_AddGob",
                      {{"GOB", "gob file holding the area", Kind::Gob}, edited},
                      [](const Command& cmd, Args& a) {
                        // The command line does not give the area's name, so the message takes it
                        // from the gob.
                        return oneOrZero(cmd, a, 1, GSL_AddGob(a.arg(0), a.arg(1)), [&] {
                          return "added area " + areaOf(a[0]) + " to " + a[1];
                        });
                      }});

  commands.push_back({"remove",
                      "Remove one area from an archive.",
                      "",
                      "GSL_RemGob",
                      {area, edited},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(cmd, a, 1, GSL_RemGob(a.arg(0), a.arg(1)),
                                         [&] { return "removed area " + a[0] + " from " + a[1]; });
                      }});

  commands.push_back({"merge",
                      "Copy every area of SOURCE into DESTINATION.",
                      "An area of the same name in DESTINATION is replaced.",
                      "GSL_Merge",
                      {{"SOURCE", "GSL file whose areas are copied"},
                       {"DESTINATION", "GSL file that receives them", Kind::Edited}},
                      [](const Command& cmd, Args& a) {
                        // The result is a number of areas and not just a yes or no, hence counting
                        // and a lambda that takes n. The row has two archives; index 1 picks
                        // DESTINATION, the one that changes.
                        return counting(cmd, a, 1, GSL_Merge(a.arg(0), a.arg(1)), [&](int n) {
                          return counted(static_cast<std::uint64_t>(n), "area", "areas") +
                                 " inserted into " + a[1];
                        });
                      }});

  commands.push_back({"split",
                      "Remove from DESTINATION the areas that SOURCE holds.",
                      "",
                      "GSL_Split",
                      {{"SOURCE", "GSL file whose area names are removed"},
                       {"DESTINATION", "GSL file to remove them from", Kind::Edited}},
                      [](const Command& cmd, Args& a) {
                        // As in merge, index 1 is the archive that is edited; SOURCE only supplies
                        // names.
                        return counting(cmd, a, 1, GSL_Split(a.arg(0), a.arg(1)), [&](int n) {
                          return counted(static_cast<std::uint64_t>(n), "area", "areas") +
                                 " removed from " + a[1];
                        });
                      }});

  commands.push_back({"split-list",
                      "Remove the areas named in a list file from an archive.",
                      "Only lines of exactly 10 characters, such as 00a0b0.gob, name areas.",
                      "GSL_Split_List",
                      {{"LIST", "text file with one area name per line", Kind::List}, edited},
                      [](const Command& cmd, Args& a) {
                        // The export always returns 0; the count comes from the directory.
                        const std::uint32_t before = varnel::gslAreaCount(a[1]);
                        // Has to stay between the two counts, since their difference is what the
                        // command reports.
                        GSL_Split_List(a.mutableArg(0), a.mutableArg(1));
                        const std::uint32_t after = varnel::gslAreaCount(a[1]);
                        // Passes a constant 0 as the result, because the export's own return value
                        // tells nothing, and the lambda ignores its argument. It holds before and
                        // after by reference, so the text must be made before this function
                        // returns.
                        return counting(cmd, a, 1, 0, [&](int) {
                          // With 120 areas before and 117 after, this gives 3. The comparison
                          // guards the unsigned subtraction: 5 before and 6 after would wrap to
                          // 4294967295, so 0 is told instead.
                          const std::uint64_t removed = before > after ? before - after : 0;
                          return counted(removed, "area", "areas") + " removed from " + a[1];
                        });
                      }});

  commands.push_back({"extract-list",
                      "Write a new archive of the areas that a list file names.",
                      "Only lines of exactly 10 characters, such as 00a0b0.gob, name areas.",
                      "GSL_Extract_List",
                      {{"LIST", "text file with one area name per line", Kind::List},
                       {"SOURCE", "GSL file to take the areas from"},
                       {"OUTPUT", "GSL file to write", Kind::Output}},
                      [](const Command& cmd, Args& a) {
                        // The result is kept in a variable so that a collision can be told apart
                        // before oneOrZero reports. lastStatus is read straight after the call,
                        // while it still speaks of this export. For AreaExists its path field
                        // holds the area's name, which the message quotes.
                        const int result = GSL_Extract_List(a.arg(0), a.arg(1), a.arg(2));
                        // Only a list that names an area twice makes an insertion collide.
                        if (result == 0 &&
                            varnel::lastStatus().failure == varnel::Failure::AreaExists)
                          return failWith("area " + inQuotes(varnel::lastStatus().path) +
                                          " is named twice in " + inQuotes(a[0]));
                        // The count is read from the archive just written, because the export's
                        // result says only whether it worked.
                        return oneOrZero(cmd, a, 1, result, [&] {
                          return counted(varnel::gslAreaCount(a[2]), "area", "areas") +
                                 " extracted from " + a[1] + " into " + a[2];
                        });
                      }});

  commands.push_back(
      {"empty-gob",
       "Write a gob file holding the empty area.",
       "",
       "GSL_Create_Empty_Gob",
       {{"AREA", "area name, at most 19 characters, such as 00a0b0.gob", Kind::NewArea},
        {"GOB", "gob file to write", Kind::Output}},
       [](const Command& cmd, Args& a) {
         // The message shows the area name as the new file holds it, not as it was typed in a[0].
         return oneOrZero(cmd, a, kNone, GSL_Create_Empty_Gob(a.arg(0), a.arg(1)),
                          [&] { return wroteGob(a[1]); });
       }});

  commands.push_back(
      {"gob2lay",
       "Write the layout text of a gob file's area.",
       "",
       "GSL_Gob2Lay",
       {{"GOB", "gob file", Kind::Gob}, {"LAYOUT", "layout file to write", Kind::Output}},
       [](const Command& cmd, Args& a) {
         return oneOrZero(cmd, a, kNone, GSL_Gob2Lay(a.arg(0), a.arg(1)),
                          [&] { return "wrote " + a[1]; });
       },
       [](const Args& a, const auto&, std::vector<std::string>& warnings) {
         // The empty name asks for the gob's first area. The row has no layout arguments, so the
         // second parameter is left unnamed.
         warnLostFields(a[0], "", kLayoutKeepsNone, warnings);
       }});

  commands.push_back({"extract-layout",
                      "Write the layout text of one area of an archive.",
                      "",
                      "GSL_Extract_Layout",
                      {area, archive, {"LAYOUT", "layout file to write", Kind::Output}},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(cmd, a, 1,
                                         GSL_Extract_Layout(a.arg(0), a.arg(1), a.arg(2)),
                                         [&] { return "wrote " + a[2]; });
                      },
                      [](const Args& a, const auto&, std::vector<std::string>& warnings) {
                        // The row takes AREA before ARCHIVE while warnLostFields wants the path
                        // first, so the indexes are crossed here.
                        warnLostFields(a[1], a[0], kLayoutKeepsNone, warnings);
                      }});

  commands.push_back(
      {"lay2gob",
       "Turn a layout into a gob file.",
       "The area is named after the position of the first object, or after the layout's\n"
       "reference point when it has none.",
       "GSL_Lay2Gob",
       {{"LAYOUT", "layout file", Kind::Layout}, {"GOB", "gob file to write", Kind::Output}},
       [](const Command& cmd, Args& a) {
         return oneOrZero(cmd, a, kNone, GSL_Lay2Gob(a.arg(0), a.arg(1)),
                          [&] { return wroteGob(a[1]); });
       }});

  commands.push_back(
      {"lays2gob",
       "Turn two layouts into one gob file.",
       "The area is named after the first layout's reference point; it holds at most 500\n"
       "objects.",
       "GSL_Lays2Gob",
       {{"LAYOUT1", "first layout file", Kind::Layout},
        {"LAYOUT2", "second layout file", Kind::Layout},
        {"GOB", "gob file to write", Kind::Output}},
       [](const Command& cmd, Args& a) {
         // The gob is the third argument in this row, so the message reads a[2]; in merge-gobs the
         // output comes first.
         return oneOrZero(cmd, a, kNone, GSL_Lays2Gob(a.arg(0), a.arg(1), a.arg(2)),
                          [&] { return wroteGob(a[2]); });
       },
       warnOtherArea});

  commands.push_back(
      {"merge-gobs",
       "Merge two gob files into OUTPUT (output first).",
       "The area is named after the mean position of the first gob's objects; it holds at\n"
       "most 500 objects.",
       "GSL_Merge_Gobs",
       {{"OUTPUT", "gob file to write", Kind::Output},
        {"GOB1", "first gob file", Kind::Gob},
        {"GOB2", "second gob file", Kind::Gob}},
       [](const Command& cmd, Args& a) {
         // a[0] is written, a[1] and a[2] are read. Reordering the arguments to match lays2gob
         // would make the command write over one of its inputs.
         return oneOrZero(cmd, a, kNone,
                          GSL_Merge_Gobs(a.mutableArg(0), a.mutableArg(1), a.mutableArg(2)),
                          [&] { return wroteGob(a[0]); });
       },
       [](const Args& a, const auto&, std::vector<std::string>& warnings) {
         // The gobs are merged through their layouts.
         warnLostFields(a[1], "", "the merged gob sets them to 0", warnings);
         // Each gob is looked at by itself, so one run can give two of these warnings, one or
         // none.
         warnLostFields(a[2], "", "the merged gob sets them to 0", warnings);
       }});

  commands.push_back({"merge-layouts",
                      "Merge two layouts into OUTPUT.",
                      "",
                      "GSL_Merge_Layouts",
                      {{"LAYOUT1", "first layout file", Kind::Layout},
                       {"LAYOUT2", "second layout file", Kind::Layout},
                       {"OUTPUT", "layout file to write", Kind::Output}},
                      [](const Command& cmd, Args& a) {
                        // The two layouts must stay the first two arguments, because warnOtherArea
                        // reads their paths as a[0] and a[1].
                        return oneOrZero(cmd, a, kNone,
                                         GSL_Merge_Layouts(a.arg(0), a.arg(1), a.arg(2)),
                                         [&] { return "wrote " + a[2]; });
                      },
                      warnOtherArea});

  // The warning looks at the objects that the archive holds now, under the name the layout will
  // take, so it has to come before the insertion replaces them. The list of layouts counts layout
  // arguments alone: LAYOUT is a[1] but layouts.at(0).
  commands.push_back({"insert-layout",
                      "Put the area of a layout into an archive.",
                      "An area of the same name in ARCHIVE is replaced.",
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

  // Shared by the next two rows; extract-mission-head describes its title in other words and so
  // has a parameter of its own.
  const Param title{"TITLE", "mission title", Kind::Text};
  commands.push_back({"lay2mis",
                      "Write a mission that shows a layout's objects.",
                      "",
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
                      "",
                      "GSL_Extract_Mission",
                      {area, archive, {"MISSION", "mission file to write", Kind::Output}, title},
                      [](const Command& cmd, Args& a) {
                        return oneOrZero(
                            cmd, a, 1, GSL_Extract_Mission(a.arg(0), a.arg(1), a.arg(2), a.arg(3)),
                            [&] { return "wrote " + a[2]; });
                      }});

  // The last parameter carries true, which makes it optional. It has to stay at the end: a
  // positional argument left out earlier in the row would shift those after it.
  commands.push_back(
      {"extract-mission-head",
       "Write the head of a mission at one area.",
       "The title goes into a [strings] section; the scenery_layer line is written only\n"
       "when SCENERY_LAYER is given.",
       "GSL_Extract_Mission_Head",
       {area,
        archive,
        {"MISSION", "mission file to write", Kind::Output},
        {"TITLE", "text of the title string", Kind::Text},
        {"SCENERY_LAYER", "scenery layer line; left out when not given", Kind::Text, true}},
       [](const Command& cmd, Args& a) {
         // The scenery layer goes through argOrNull and not arg, so that the export can tell a
         // layer that was not given from one that was.
         return oneOrZero(
             cmd, a, 1,
             GSL_Extract_Mission_Head(a.arg(0), a.arg(1), a.arg(2), a.arg(3), a.argOrNull(4)),
             [&] { return "wrote " + a[2]; });
       }});
  return commands;
}

}  // namespace

// The vector of rows is a temporary that lives until the loop ends, so a reference to a row must
// not be kept beyond it. status belongs to the caller and is handed on by reference.
void setupExports(CLI::App& app, int& status) {
  for (const Command& command : exportCommands()) addCommand(app, command, status);
}

}  // namespace gsltool
