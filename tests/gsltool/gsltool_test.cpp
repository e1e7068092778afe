// gsltool run as a program: the whole standard output, standard error and
// exit status of each subcommand, on archives, gob files and layouts that
// the test writes itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "varnel/inspect.h"
#include "varnel/varnel.h"

namespace {

using vt::Bytes;

using Outcome = vt::ProgramRun;

using Tool = vt::Gsltool;

// A row of a table of runs: the arguments, then the exit status, standard
// output and standard error expected.
struct Run {
  // The arguments as one string, passed to the tool as a command line; single quotes inside it
  // keep words together, as in 'Hangar test' further down.
  std::string args;
  int status;
  // Both are compared whole, so an empty string means that the stream must stay silent, not that
  // it goes unchecked.
  std::string out, err;
};

// The runs share the caller's folder and go in the order of the table, so a file that one run
// writes or changes is there for the next. The checks are EXPECTs: a row that fails is reported
// under its arguments and the rows after it still run.
void expectRuns(const Tool& tool, const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    SCOPED_TRACE(run.args);
    Outcome r = tool(run.args);
    EXPECT_EQ(r.status, run.status);
    EXPECT_EQ(r.out, run.out);
    EXPECT_EQ(r.err, run.err);
  }
}

// An object record: name length, name, then 36 bytes of positions and
// angles (their values do not matter to a count).
Bytes record(const std::string& name) {
  // The length is two bytes, low byte first: "hut" gives 03 00. A record is therefore 2 + name +
  // 36 bytes long, 41 for "hut" and 39 for a one-letter name, and the sizes expected from list
  // further down are sums of these.
  Bytes b{static_cast<std::uint8_t>(name.size()), static_cast<std::uint8_t>(name.size() >> 8)};
  b.insert(b.end(), name.begin(), name.end());
  // The filler must not be zero: the test of lost fields at the end of the file needs records
  // whose altitude, pitch and bank are other than 0.
  b.insert(b.end(), 36, 0x11);
  return b;
}

// Records follow one another with no count and no separator, so the names {"hut", "hangar",
// "tower"} give 41 + 44 + 43 = 128 bytes. An empty list gives an empty area.
Bytes records(const std::vector<std::string>& names) {
  Bytes b;
  for (const auto& n : names) {
    Bytes r = record(n);
    b.insert(b.end(), r.begin(), r.end());
  }
  return b;
}

// Joins raw pieces, so that a test can put bytes between records that records() would not write,
// such as the zero name length in listedAreas().
Bytes concat(std::vector<Bytes> parts) {
  Bytes b;
  for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// The area that an empty gob holds.
const Bytes kEmptyArea = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00,
                          'b',  'r',  'i',  'd',  'g',  'e',  0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0xF1, 0xD8, 0xFF, 0xFF, 0x00, 0x00};

// Counts newline characters, not pieces of text: a last line without its newline is not counted,
// and an empty text has 0 lines. The comparison gives 0 or 1, which is what is added.
std::size_t lineCount(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// Plain substring search, with no regard to line ends; callers put "\n" into the part when it has
// to begin or end a line. An empty part is found in any text.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ------------------------------------------------------------------ JSON

// Just enough of a strict JSON reader to read list --json back.
struct Json {
  // Tells which of the fields below holds the value; the others keep their defaults. A reader that
  // asks for the wrong field gets 0, false or something empty rather than an error, which is why
  // the tests check the type first where it matters.
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  bool boolean = false;
  double number = 0;
  std::string string;  // \u00XX escapes decoded to the byte XX
  std::vector<Json> array;
  // Pairs in the order of the text rather than a map, so a key given twice is kept twice, and
  // member() then finds the first.
  std::vector<std::pair<std::string, Json>> object;

  // Returns nullptr when the key is absent, and also when this value is no object, since its list
  // of pairs is then empty. The pointer leads into this Json and is good only as long as it lives
  // unchanged.
  const Json* member(const std::string& key) const {
    for (const auto& [k, v] : object)
      if (k == key) return &v;
    return nullptr;
  }
};

// A recursive descent reader over one text: value() looks at the next character and calls string()
// or itself for what is nested. Each step moves the shared position forward, and the first fault
// comes back as nullopt through every caller. The position is never set back, so one reader reads
// one document.
class JsonReader {
 public:
  // Keeps a reference, not a copy. A temporary string works only when document() is called in the
  // same full expression, as the test of the empty archive does; a reader kept in a variable needs
  // a text that outlives it.
  explicit JsonReader(const std::string& text) : s_(text) {}

  // One value and nothing but white space after it. Without the check of the end, output such as a
  // complete object followed by a stray message would pass as JSON.
  std::optional<Json> document() {
    std::optional<Json> v = value();
    space();
    if (!v || i_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  // Just the four characters that JSON counts as white space; a form feed, which isspace would
  // also skip, makes the document invalid.
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
      ++i_;
  }
  // Skips white space before it looks, and leaves it skipped when the character is another one.
  // That does no harm, because what the callers try next may have white space before it too.
  bool eat(char c) {
    space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Skips no white space and does not look at what follows the word. In "truex" the word matches,
  // and the x is then refused by whoever expects a comma, a bracket or the end. The position must
  // not lie past the end of the text, or compare throws; value() has checked that.
  bool word(const std::string& w) {
    if (s_.compare(i_, w.size(), w) != 0) return false;
    i_ += w.size();
    return true;
  }

  // Reads a quoted string and returns it decoded, without its quotes. It serves for keys as well
  // as values, so it starts with eat(), which takes white space before a key. A raw control
  // character, an unknown escape or a missing closing quote gives nullopt.
  std::optional<std::string> string() {
    if (!eat('"')) return std::nullopt;
    std::string out;
    while (i_ < s_.size() && s_[i_] != '"') {
      // Through unsigned char, since a plain char may be signed: a byte such as 0xE9 would then be
      // negative, count as less than 0x20 and be refused as a control character.
      const auto c = static_cast<unsigned char>(s_[i_++]);
      if (c < 0x20) return std::nullopt;
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      // The text ended right after a backslash, so there is no character to say which escape it
      // is.
      if (i_ >= s_.size()) return std::nullopt;
      const char e = s_[i_++];
      switch (e) {
        // These three stand for themselves after a backslash; the letters below stand for one
        // control character each. What JSON does not define, such as \x, ends in the default and
        // fails, so the escapes of the text form of list would not pass here.
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'u': {
          // Checked once for the four digits together, so that the loop below can read them
          // without looking for the end of the text.
          if (i_ + 4 > s_.size()) return std::nullopt;
          unsigned cp = 0;
          for (int k = 0; k < 4; ++k) {
            const char h = s_[i_++];
            // Shifts the digits read so far by one place before the next is added: 00e9 goes 0, 0,
            // 14, 14 * 16 + 9 = 233, the byte 0xE9.
            cp *= 16;
            if (h >= '0' && h <= '9')
              cp += h - '0';
            else if (h >= 'a' && h <= 'f')
              cp += h - 'a' + 10;
            else if (h >= 'A' && h <= 'F')
              cp += h - 'A' + 10;
            else
              return std::nullopt;
          }
          if (cp > 0xFF) return std::nullopt;  // names are 8-bit
          // One code point becomes one byte, not UTF-8, so the result can be compared directly
          // with a name taken from the archive's directory.
          out.push_back(static_cast<char>(cp));
          break;
        }
        default:
          return std::nullopt;
      }
    }
    // The loop also ends when the text does; a string is complete only if a quote stopped it. The
    // position then moves past that quote.
    if (i_ >= s_.size()) return std::nullopt;
    ++i_;
    return out;
  }

  // Chooses by the first character after white space: a brace, a bracket, a quote, one of the
  // three words, and otherwise a number. Whatever fits none of them fails in the number branch,
  // where nothing is consumed.
  std::optional<Json> value() {
    space();
    if (i_ >= s_.size()) return std::nullopt;
    Json v;
    const char c = s_[i_];
    if (c == '{') {
      ++i_;
      v.type = Json::Type::Object;
      // The empty object is taken before the loop, because the loop asks for a member first. For
      // the same reason a comma before the closing brace is refused: string() then finds the brace
      // instead of a quote.
      if (eat('}')) return v;
      do {
        auto key = string();
        if (!key || !eat(':')) return std::nullopt;
        auto member = value();
        if (!member) return std::nullopt;
        v.object.emplace_back(*key, *member);
      } while (eat(','));
      if (!eat('}')) return std::nullopt;
    } else if (c == '[') {
      ++i_;
      v.type = Json::Type::Array;
      // As with objects, an empty array has to be seen first. In "[1,]" the call after the comma
      // meets the bracket, takes no digit and returns nullopt.
      if (eat(']')) return v;
      do {
        auto element = value();
        if (!element) return std::nullopt;
        v.array.push_back(*element);
      } while (eat(','));
      if (!eat(']')) return std::nullopt;
    } else if (c == '"') {
      auto s = string();
      if (!s) return std::nullopt;
      v.type = Json::Type::String;
      v.string = *s;
    } else if (word("true") || word("false")) {
      v.type = Json::Type::Bool;
      // The word has been consumed, so the position is just behind its last letter. Both words end
      // in e; the letter before it is u in "true" and s in "false".
      v.boolean = s_[i_ - 1] == 'e' && s_[i_ - 2] == 'u';
    } else if (word("null")) {
      v.type = Json::Type::Null;
    } else {
      const std::size_t start = i_;
      if (i_ < s_.size() && s_[i_] == '-') ++i_;
      while (i_ < s_.size() && std::string("0123456789.eE+-").find(s_[i_]) != std::string::npos)
        ++i_;
      // Nothing that a number could contain was found, so this is a stray character. It must be
      // refused here, since stod throws when it is given an empty string.
      if (i_ == start) return std::nullopt;
      v.type = Json::Type::Number;
      std::size_t used = 0;
      v.number = std::stod(s_.substr(start, i_ - start), &used);
      // The loop above gathers characters without regard to their order, so the conversion has to
      // use all of them: of "1-2" stod takes only the 1, and the rest makes the text invalid.
      if (used != i_ - start) return std::nullopt;
    }
    return v;
  }

  const std::string& s_;
  // Index of the next character not yet read. It may reach the size of the text but is checked
  // against it before each plain read.
  std::size_t i_ = 0;
};

// --------------------------------------------------- help, version, usage

const std::vector<std::pair<std::string, std::string>> kUsages = {
    {"list", "[OPTIONS] ARCHIVE"},
    {"check", "[OPTIONS] ARCHIVE..."},
    {"check-layout", "[OPTIONS] LAYOUT..."},
    {"extract", "[OPTIONS] AREA ARCHIVE GOB"},
    {"add", "[OPTIONS] GOB ARCHIVE"},
    {"remove", "[OPTIONS] AREA ARCHIVE"},
    {"merge", "[OPTIONS] SOURCE DESTINATION"},
    {"split", "[OPTIONS] SOURCE DESTINATION"},
    {"split-list", "[OPTIONS] LIST ARCHIVE"},
    {"extract-list", "[OPTIONS] LIST SOURCE OUTPUT"},
    {"empty-gob", "[OPTIONS] AREA GOB"},
    {"gob2lay", "[OPTIONS] GOB LAYOUT"},
    {"extract-layout", "[OPTIONS] AREA ARCHIVE LAYOUT"},
    {"lay2gob", "[OPTIONS] LAYOUT GOB"},
    {"lays2gob", "[OPTIONS] LAYOUT1 LAYOUT2 GOB"},
    {"merge-gobs", "[OPTIONS] OUTPUT GOB1 GOB2"},
    {"merge-layouts", "[OPTIONS] LAYOUT1 LAYOUT2 OUTPUT"},
    {"insert-layout", "[OPTIONS] ARCHIVE LAYOUT"},
    {"lay2mis", "[OPTIONS] LAYOUT MISSION TITLE"},
    {"extract-mission", "[OPTIONS] AREA ARCHIVE MISSION TITLE"},
    {"extract-mission-head", "[OPTIONS] AREA ARCHIVE MISSION TITLE [SCENERY_LAYER]"},
    {"area-name", "[OPTIONS] LAT LON"},
};

// Checks the head of the help text and then that the subcommands stand in the order of kUsages.
// Each search starts where the one before it matched, so a name that is present but too early
// counts as missing.
TEST(GsltoolHelp, ToolHelpListsEverySubcommandInOrder) {
  Tool tool;
  Outcome r = tool("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.rfind("gsltool - ", 0) == 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Usage: gsltool [OPTIONS] SUBCOMMAND\n"));
  EXPECT_TRUE(
      contains(r.out, "Exit status: 0 on success, 1 when an operation fails, 2 on bad usage."));
  std::size_t at = r.out.find("Subcommands:\n");
  // Fatal, because the searches below start from this position and would say nothing useful
  // without it.
  ASSERT_NE(at, std::string::npos);
  for (const auto& [name, usage] : kUsages) {
    // The line break with two spaces before the name and the space after it make it the whole
    // first word of a line. Without the last space, "extract" would also match the line of
    // "extract-list".
    const std::size_t line = r.out.find("\n  " + name + " ", at);
    EXPECT_NE(line, std::string::npos) << name << " missing or out of order";
    // Moves on only after a match, so that one missing subcommand gives one failure and the rest
    // are still looked for from the last good place. One past the match is enough to keep from
    // finding the same line again.
    if (line != std::string::npos) at = line + 1;
  }
}

// Each usage line is compared up to its line end, so an argument too many in the help fails just
// like one that is missing.
TEST(GsltoolHelp, EverySubcommandShowsItsArgumentsInExportOrder) {
  Tool tool;
  for (const auto& [name, usage] : kUsages) {
    SCOPED_TRACE(name);
    Outcome r = tool(name + " --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(contains(r.out, "Usage: gsltool " + name + " " + usage + "\n")) << r.out;
  }
  // The subcommands that stand for an export name it.
  for (std::size_t i = 3; i + 1 < kUsages.size(); ++i) {
    // The loop leaves out the first three rows of kUsages (list, check and check-layout) and the
    // last (area-name), which stand for no export. A new row has to go in with this in mind: one
    // without an export at either end shifts the bounds.
    EXPECT_TRUE(contains(tool(kUsages[i].first + " --help").out, "Library function: GSL_"))
        << kUsages[i].first;
  }
}

TEST(GsltoolHelp, Version) {
  Tool tool;
  Outcome r = tool("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "gsltool 4.0.0.1\n");
  EXPECT_EQ(r.err, "");
}

// Bad usage is told apart from a failed operation by its exit status, 2 instead of 1. The rows
// name a real archive and a real area where they can, so that a command which ran in spite of its
// bad arguments would show in the folder afterwards.
TEST(GsltoolUsage, BadUsageExitsWithTwoAndChangesNothing) {
  Tool tool;
  const Bytes archive = vt::buildArchive({{"00a0b0.gob", vt::patternBytes(40, 1)}});
  tool.write("cfs2.gsl", archive);
  // Builds the second line of the error. With no subcommand the hint names the tool's own help,
  // and the space before the subcommand falls away with it.
  auto hint = [](const std::string& sub) {
    return "Run 'gsltool" + (sub.empty() ? "" : " " + sub) + " --help' for more information.\n";
  };
  struct Case {
    std::string args;
    std::string message;  // the error text, or a part of it when partOnly
    bool partOnly;
    std::string sub;  // whose help the hint names
  } cases[] = {
      {"", "a subcommand is required", false, ""},
      {"frobnicate cfs2.gsl", "unknown subcommand 'frobnicate'", false, ""},
      {"--frobnicate", "unknown option '--frobnicate'", false, ""},
      {"extract 00a0b0.gob cfs2.gsl", "GOB", true, "extract"},
      {"remove 00a0b0.gob cfs2.gsl extra", "extra", true, "remove"},
      {"merge-gobs out.gob one.gob", "GOB2", true, "merge-gobs"},
      {"list --jsn cfs2.gsl", "--jsn", true, "list"},
      {"check", "ARCHIVE", true, "check"},
      {"area-name north 139", "LAT: 'north' is not a number of degrees", false, "area-name"},
      {"area-name 35 139east", "LON: '139east' is not a number of degrees", false, "area-name"},
      {"area-name 90.5 0", "LAT: '90.5' is outside -90 to 90", false, "area-name"},
      {"area-name 0 360.5", "LON: '360.5' is outside -180 to 360", false, "area-name"},
      {"area-name nan 0", "LAT: 'nan' is not a number of degrees", false, "area-name"},
      {"empty-gob 0123456789abcdefghij.gob e.gob", "AREA: an area name has at most 19 characters",
       false, "empty-gob"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = tool(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // For these rows the table gives only the argument's name, so the wording around it is left
    // open. The start, the hint at the end and the number of lines are still fixed.
    if (c.partOnly) {
      EXPECT_TRUE(r.err.rfind("gsltool: error: ", 0) == 0) << r.err;
      EXPECT_TRUE(contains(r.err, c.message)) << r.err;
      // The size is compared first: the subtraction that follows is unsigned and would wrap round
      // on an error text shorter than the hint.
      EXPECT_TRUE(
          r.err.size() > hint(c.sub).size() &&
          r.err.compare(r.err.size() - hint(c.sub).size(), std::string::npos, hint(c.sub)) == 0)
          << r.err;
      EXPECT_EQ(lineCount(r.err), 2u) << r.err;
    } else {
      EXPECT_EQ(r.err, "gsltool: error: " + c.message + "\n" + hint(c.sub));
    }
  }
  EXPECT_EQ(tool.read("cfs2.gsl"), archive);
  // Not even a lock file beside the archive: the arguments are refused before the archive is
  // touched. A failed operation, by contrast, may leave cfs2.gsl.lock, as the failure test further
  // down expects.
  EXPECT_EQ(tool.names(), std::vector<std::string>{"cfs2.gsl"});
}

// ------------------------------------------------------------------- list

// Five areas whose data lies in another order than their names.
std::vector<vt::Area> listedAreas() {
  // Six hundred records of 2 + 1 + 36 = 39 bytes make the 23400 bytes that list shows for
  // 00a0b4.gob. Six hundred is also more than the 500 objects that one layout may hold, so the
  // count is not cut at that limit.
  std::vector<std::string> many(600, "x");
  return {
      {"00a0b2.gob", records({"hut", "hangar", "tower"})},
      {"00a0b0.gob", {}},
      {"00a0b1.gob", kEmptyArea},
      // A zero name length ends the area: "c" is not counted.
      {"00a0b3.gob", concat({records({"a", "b"}), Bytes{0, 0}, records({"c"})})},
      {"00a0b4.gob", records(many)},
  };
}

// The data is laid down in the order of listedAreas() while the lines come sorted by name, so the
// offsets do not rise from line to line.
TEST(GsltoolList, OneLinePerAreaInDirectoryOrder) {
  Tool tool;
  const Bytes archive = vt::buildArchive(listedAreas());
  tool.write("a.gsl", archive);
  Outcome r = tool("list a.gsl");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The data begins at 24 + 5 * 32 + 8 = 192 with the 128 bytes of 00a0b2.gob. At 320 the empty
  // 00a0b0.gob and the 50 bytes of 00a0b1.gob share an offset, as an empty area takes no room;
  // each area then starts at a multiple of 32. The 119 bytes of 00a0b3.gob are three records of 39
  // and the two zero bytes.
  EXPECT_EQ(r.out,
            "00a0b0.gob        320          0       0\n"
            "00a0b1.gob        320         50       1\n"
            "00a0b2.gob        192        128       3\n"
            "00a0b3.gob        384        119       2\n"
            "00a0b4.gob        512      23400     600\n");
  // The offsets are where the archive has its areas.
  const vt::Parsed parsed = vt::parse(archive);
  ASSERT_EQ(parsed.entries.size(), 5u);
  EXPECT_EQ(parsed.entries[2].dataOffset, 192u);
  EXPECT_EQ(parsed.entries[4].dataOffset, 512u);
  EXPECT_EQ(tool.read("a.gsl"), archive);
}

// Counts the same areas in two ways, through list and through the lines of a layout made by
// extract-layout. The archive holds the awkward cases: an area of an empty gob, one ended early by
// a zero name length, and one whose length cuts a record.
TEST(GsltoolList, ObjectCountsAgreeWithTheLayoutOfEachArea) {
  Tool tool;
  // The second area's length ends inside its second record, which a reader
  // still takes whole since it starts before the end.
  Bytes archive =
      vt::buildArchive({{"00a0b1.gob", kEmptyArea},
                        {"00a0b2.gob", records({"hut", "hangar", "tower"})},
                        {"00a0b3.gob", concat({records({"a", "b"}), Bytes{0, 0}, records({"c"})})},
                        {"00a0b5.gob", records({"ab", "cd"})}});
  // Entry 3 begins at 24 + 32 * 3 = 120 and its first length field lies 4 bytes in. The area has
  // two records of 40 bytes, so a length of 65 ends inside the second, which starts at 40. The
  // second length field, at 8, is left as it was.
  vt::setU32At(archive, 24 + 32 * 3 + 4, 65);
  tool.write("a.gsl", archive);
  Outcome r = tool("list a.gsl");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "00a0b1.gob        160         50       1\n"
            "00a0b2.gob        224        128       3\n"
            "00a0b3.gob        352        119       2\n"
            "00a0b5.gob        480         65       2\n");
  for (const std::string name : {"00a0b1.gob", "00a0b2.gob", "00a0b3.gob", "00a0b5.gob"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(tool("extract-layout " + name + " a.gsl " + name + ".lay").status, 0);
    const std::size_t objects = lineCount(tool.readText(name + ".lay")) - 1;  // the header
    const std::size_t at = r.out.find(name);
    ASSERT_NE(at, std::string::npos);
    // The count is the last column, 8 characters wide, after the name in 10 and the offset and
    // size in 11 each, hence 32 characters from the start of the line. stoul skips the leading
    // spaces.
    EXPECT_EQ(std::stoul(r.out.substr(at + 32, 8)), objects);
  }
}

// Reads the JSON back and compares it entry by entry with what vt::parse finds in the same bytes,
// so the expected offsets and sizes do not have to be written out here.
TEST(GsltoolList, JsonReadsBackAsTheDirectory) {
  Tool tool;
  std::vector<vt::Area> areas = listedAreas();
  // A name that needs escapes: a quote, a backslash, a byte above 0x7F.
  const std::string odd = "q\"\\\xE9.gob";
  areas.push_back({odd, records({"hut"})});
  const Bytes archive = vt::buildArchive(areas);
  tool.write("a.gsl", archive);
  Outcome r = tool("list --json a.gsl");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  std::optional<Json> doc = JsonReader(r.out).document();
  // Fatal checks from here to the members: each of these pointers or optionals is followed right
  // afterwards, and a null one would end the whole test program instead of this test.
  ASSERT_TRUE(doc) << r.out;
  ASSERT_EQ(doc->type, Json::Type::Object);
  const Json* list = doc->member("areas");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->type, Json::Type::Array);
  const vt::Parsed parsed = vt::parse(archive);
  // The same length is needed before the loop, which uses one index for both lists. The index also
  // makes the comparison one of order: the JSON must follow the directory.
  ASSERT_EQ(list->array.size(), parsed.entries.size());
  // The object counts are written by hand, as the directory does not hold them. Looking them up
  // with at() makes a name missing from this table an error instead of a silent 0.
  const std::map<std::string, double> objects = {{"00a0b0.gob", 0},   {"00a0b1.gob", 1},
                                                 {"00a0b2.gob", 3},   {"00a0b3.gob", 2},
                                                 {"00a0b4.gob", 600}, {odd, 1}};
  for (std::size_t i = 0; i < parsed.entries.size(); ++i) {
    SCOPED_TRACE(i);
    const Json& area = list->array[i];
    ASSERT_EQ(area.type, Json::Type::Object);
    ASSERT_TRUE(area.member("name") && area.member("offset") && area.member("size") &&
                area.member("objects"));
    // The decoded name must be the same bytes as in the directory, which shows that the quote, the
    // backslash and the byte 0xE9 survive being escaped and read back.
    EXPECT_EQ(area.member("name")->string, parsed.entries[i].name);
    // The reader holds numbers as double, which represents each 32-bit offset and size exactly, so
    // plain equality is right here.
    EXPECT_EQ(area.member("offset")->number, parsed.entries[i].dataOffset);
    EXPECT_EQ(area.member("size")->number, parsed.entries[i].dataSize);
    EXPECT_EQ(area.member("objects")->number, objects.at(parsed.entries[i].name));
  }
  // The text form escapes the same name into one field.
  EXPECT_TRUE(contains(tool("list a.gsl").out, "\nq\"\\x5c\\xe9.gob "));
}

TEST(GsltoolList, EmptyArchiveAndArchivesThatCannotBeListed) {
  Tool tool;
  tool.write("empty.gsl", vt::buildArchive({}));
  Bytes damaged = vt::buildArchive({{"00a0b0.gob", {1, 2, 3}}});
  // Offset 24 is the first field of entry 0, the place of its data. With one entry and three bytes
  // of data the file is far shorter than 4096 bytes.
  vt::setU32At(damaged, 24, 4096);  // the area lies past the end
  tool.write("damaged.gsl", damaged);
  expectRuns(
      tool,
      {
          {"list empty.gsl", 0, "", ""},
          {"list --json empty.gsl", 0, "{\"areas\": []}\n", ""},
          {"list missing.gsl", 1, "", "gsltool: error: cannot open 'missing.gsl': no such file\n"},
          {"list .", 1, "", "gsltool: error: cannot open '.': it is a folder\n"},
          {"list --json damaged.gsl", 1, "",
           "gsltool: error: 'damaged.gsl' is damaged: its directory or areas are out of place "
           "(gsltool check shows where)\n"},
      });
  std::optional<Json> doc = JsonReader(tool("list --json empty.gsl").out).document();
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->member("areas"));
  EXPECT_TRUE(doc->member("areas")->array.empty());
}

// ------------------------------------------------------------------ check

// Three areas: 00a0b0.gob (40 bytes at 128), 00a0b1.gob (9 at 192),
// 00a0b2.gob (3 at 224); entries at 24, 56 and 88; 256 bytes in all.
Bytes cleanArchive(bool trimLastPadding = false) {
  return vt::buildArchive({{"00a0b0.gob", vt::patternBytes(40, 1)},
                           {"00a0b1.gob", vt::patternBytes(9, 2)},
                           {"00a0b2.gob", vt::patternBytes(3, 3)}},
                          trimLastPadding);
}

// The archive with the names of some entries changed: entry number, name.
Bytes withNames(Bytes b, std::initializer_list<std::pair<std::size_t, const char*>> names) {
  for (const auto& [entry, name] : names) {
    const std::string n = name;
    // The name of an entry lies 12 bytes into it, so that of entry 0 is at 24 + 12 = 36. All 20
    // bytes are written, zeros after the name, so no tail of a longer old name remains. The
    // entries are not sorted again, which is what lets a test put names out of order.
    for (std::size_t i = 0; i < 20; ++i) b[36 + 32 * entry + i] = i < n.size() ? n[i] : 0;
  }
  return b;
}

// The archive cut, or lengthened with zero bytes, to `size` bytes.
Bytes withSize(Bytes b, std::size_t size) {
  b.resize(size, 0);
  return b;
}

// The archive with `count` zero bytes put in at `offset`.
Bytes withZerosAt(Bytes b, std::size_t offset, std::size_t count) {
  // Moves everything behind the offset and corrects no field. The caller has to set the offsets of
  // the moved areas and dataEnd itself, or the archive gets more faults than the one meant.
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(offset), count, 0);
  return b;
}

Bytes withByte(Bytes b, std::size_t offset, std::uint8_t value) {
  // Overwrites without changing the length; the offset must lie inside the archive.
  b[offset] = value;
  return b;
}

TEST(GsltoolCheck, ReportsEveryKindOfDamage) {
  using vt::withU32s;
  // Most rows change a few fields of the clean archive by offset. The count is at 12 and dataEnd
  // at 16; an entry starts at 24 + 32 * number with the offset of its data, its two lengths at 4
  // and 8 and its name at 12. So {88, 192} moves entry 2 onto the data of entry 1, and {56 + 8,
  // 10} sets the second length of entry 1.
  struct Case {
    const char* what;
    Bytes archive;
    std::string report;  // the lines before the summary line
    std::string summary;
  } cases[] = {
      {"clean", cleanArchive(), "", "ok, 3 areas"},
      {"the last area without its padding", cleanArchive(true), "", "ok, 3 areas"},
      {"an empty archive", vt::buildArchive({}), "", "ok, 0 areas"},
      {"an empty area at the end",
       vt::buildArchive({{"00a0b0.gob", {1, 2, 3}}, {"00a0b1.gob", {}}}), "", "ok, 2 areas"},
      {"bad magic", withByte(cleanArchive(), 6, '4'),
       "at offset 0: the magic is 42 53 47 49 41 42 34 00, not \"BSGIAB3\" and a NUL byte\n",
       "1 problem"},
      {"shorter than a header", withSize(cleanArchive(), 10),
       "at offset 0: the file is 10 bytes long, shorter than the 24-byte header\n", "1 problem"},
      {"directory past the end", withU32s(vt::buildArchive({}), {{12, 5}}),
       "at offset 12: the directory of 5 entries ends at offset 184, past the end of the file "
       "at 32\n",
       "1 problem"},
      {"an area count no file could hold", withU32s(vt::buildArchive({}), {{12, 0xFFFFFFFF}}),
       "at offset 12: the directory of 4294967295 entries ends at offset 137438953464, past the "
       "end of the file at 32\n",
       "1 problem"},
      {"names out of order", withNames(cleanArchive(), {{0, "00a0b1.gob"}, {1, "00a0b0.gob"}}),
       "entry 1 (00a0b0.gob) at offset 56: the name sorts before that of entry 0 (00a0b1.gob)\n",
       "1 problem"},
      {"a name twice", withNames(cleanArchive(), {{2, "00a0b1.gob"}}),
       "entry 2 (00a0b1.gob) at offset 88: the name repeats entry 1\n", "1 problem"},
      {"length fields differ", withU32s(cleanArchive(), {{56 + 8, 10}}),
       "entry 1 (00a0b1.gob) at offset 56: the length fields differ: dataSize 9, dataSize2 10\n",
       "1 problem"},
      {"an unaligned area", withU32s(cleanArchive(), {{88, 228}}),
       "entry 2 (00a0b2.gob) at offset 88: dataOffset 228 is not a multiple of 32\n"
       "entry 2 (00a0b2.gob) at offset 88: 4 unused bytes lie before the area, from offset 224\n",
       "2 problems"},
      {"overlapping areas", withU32s(cleanArchive(), {{88, 192}}),
       "entry 2 (00a0b2.gob) at offset 88: the area overlaps entry 1 (00a0b1.gob), whose data "
       "runs from 192 to 201\n"
       "at offset 224: 32 bytes follow the end of the data\n",
       "2 problems"},
      // 32 zero bytes before the second area, which moves it and the third
      // on by 32; the file is 288 bytes long.
      {"a gap between areas",
       withU32s(withZerosAt(cleanArchive(), 192, 32), {{56, 224}, {88, 256}, {16, 288}}),
       "entry 1 (00a0b1.gob) at offset 56: 32 unused bytes lie before the area, from offset 192\n",
       "1 problem"},
      {"an area inside the directory", withU32s(cleanArchive(), {{24, 96}}),
       "entry 0 (00a0b0.gob) at offset 24: dataOffset 96 lies before the data region at 128\n"
       "entry 1 (00a0b1.gob) at offset 56: 64 unused bytes lie before the area, from offset 128\n",
       "2 problems"},
      {"an area past dataEnd", withU32s(cleanArchive(), {{16, 226}}),
       "at offset 16: dataEnd is 226, not the file length 256\n"
       "entry 2 (00a0b2.gob) at offset 88: the area runs from 224 to 227, past dataEnd at 226\n",
       "2 problems"},
      {"an empty area at offset 0", withU32s(cleanArchive(), {{88, 0}, {92, 0}, {96, 0}}),
       "entry 2 (00a0b2.gob) at offset 88: dataOffset 0 lies before the data region at 128\n"
       "at offset 224: 32 bytes follow the end of the data\n",
       "2 problems"},
      {"an empty area inside another", withU32s(cleanArchive(), {{88, 160}, {92, 0}, {96, 0}}),
       "entry 2 (00a0b2.gob) at offset 88: the empty area lies inside entry 0 (00a0b0.gob), "
       "whose data runs from 128 to 168\n"
       "at offset 224: 32 bytes follow the end of the data\n",
       "2 problems"},
      {"a second length past the area's alignment bytes", withU32s(cleanArchive(), {{56 + 8, 33}}),
       "entry 1 (00a0b1.gob) at offset 56: the length fields differ: dataSize 9, dataSize2 33\n"
       "entry 1 (00a0b1.gob) at offset 56: dataSize2 33 reaches past the 32 bytes of the area "
       "and its alignment\n",
       "2 problems"},
      {"dataEnd not the length", withU32s(cleanArchive(), {{16, 300}}),
       "at offset 16: dataEnd is 300, not the file length 256\n", "1 problem"},
      {"an area past the end", withU32s(withSize(cleanArchive(), 225), {{16, 225}}),
       "entry 2 (00a0b2.gob) at offset 88: the area runs from 224 to 227, past the end of the "
       "file at 225\n",
       "1 problem"},
      {"bytes after the data", withU32s(withSize(cleanArchive(), 296), {{16, 296}}),
       "at offset 256: 40 bytes follow the end of the data\n", "1 problem"},
      {"no room for the bytes after the directory",
       withU32s(withSize(vt::buildArchive({}), 24), {{16, 24}}),
       "at offset 24: the file ends inside the eight zero bytes after the directory\n",
       "1 problem"},
      {"bytes after the directory", withByte(cleanArchive(), 123, 7),
       "at offset 120: the eight bytes after the directory are not all zero\n", "1 problem"},
      {"several at once",
       withNames(withU32s(cleanArchive(), {{16, 300}, {24 + 8, 41}}), {{2, "00a0b1.gob"}}),
       "at offset 16: dataEnd is 300, not the file length 256\n"
       "entry 0 (00a0b0.gob) at offset 24: the length fields differ: dataSize 40, dataSize2 41\n"
       "entry 2 (00a0b1.gob) at offset 88: the name repeats entry 1\n",
       "3 problems"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder for each row, so nothing is left over from the row before.
    Tool tool;
    const Bytes& archive = c.archive;
    tool.write("a.gsl", archive);
    Outcome r = tool("check a.gsl");
    std::string expected;
    std::size_t from = 0;
    // Puts the file name before each line of the report, which keeps the table readable. Each line
    // in the table has to end with a newline: without it find() returns npos, the addition wraps
    // to 0 and the loop starts over.
    while (from < c.report.size()) {
      const std::size_t end = c.report.find('\n', from) + 1;
      expected += "a.gsl: " + c.report.substr(from, end - from);
      from = end;
    }
    EXPECT_EQ(r.out, expected + "a.gsl: " + c.summary + "\n");
    EXPECT_EQ(r.err, "");
    // The table has no column for the status: a row with no report lines must exit with 0, the
    // others with 1.
    const bool clean = c.report.empty();
    EXPECT_EQ(r.status, clean ? 0 : 1);
    // An independent reading of the same rules agrees on clean or not.
    EXPECT_EQ(vt::invariantFault(archive).empty(), clean) << vt::invariantFault(archive);
    // check only reads, however damaged the archive is.
    EXPECT_EQ(tool.read("a.gsl"), archive);
  }
}

// A name the simulator cannot look an area up by: empty, or filling all
// 20 bytes of its field with no terminating NUL. Check names the entry;
// the exports read such names as they always have.
TEST(GsltoolCheck, NamesAnEmptyOrUnterminatedAreaName) {
  // The two names lie at the ends of what the field can hold: no character, and exactly 20
  // ("00a0b0.gob" and ".old-copy1", ten each), which leaves no room for a NUL. Both sort before
  // the other two names, so they are entry 0.
  struct Case {
    const char* what;
    std::string name;  // of entry 0, as the bytes of its field hold it
    std::string report;
  } cases[] = {
      {"an empty name", "", "entry 0 () at offset 24: the area name is empty\n"},
      {"twenty characters", "00a0b0.gob.old-copy1",
       "entry 0 (00a0b0.gob.old-copy1) at offset 24: the area name fills all 20 bytes of its "
       "field, with no terminating NUL\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tool tool;
    const Bytes archive = vt::buildArchive({{c.name, vt::patternBytes(40, 1)},
                                            {"00a0b1.gob", vt::patternBytes(9, 2)},
                                            {"00a0b2.gob", vt::patternBytes(3, 3)}});
    // Makes sure of the test's own archive first: had the builder cut the long name or sorted it
    // elsewhere, check's report would be about something else.
    ASSERT_EQ(std::string(archive.begin() + 36, archive.begin() + 36 + c.name.size()), c.name);
    tool.write("a.gsl", archive);
    const Outcome r = tool("check a.gsl");
    EXPECT_EQ(r.out, "a.gsl: " + c.report + "a.gsl: 1 problem\n");
    EXPECT_EQ(r.status, 1);
    // The exports still read the name, all 20 bytes of it, and its area.
    std::string first = "?";
    // The string starts as "?" so that an empty name read from the archive can be told from a call
    // that set nothing.
    varnel::gslFirstAreaName(tool.file("a.gsl"), first);
    EXPECT_EQ(first, c.name);
    if (!c.name.empty()) {
      // Called in this process, unlike the tool, so the paths are given in full. Its result 1
      // means success here, as the gob read back on the next line shows.
      EXPECT_EQ(
          GSL_GetGob(c.name.c_str(), tool.file("a.gsl").c_str(), tool.file("out.gob").c_str()), 1);
      EXPECT_EQ(vt::areasOf(tool.read("out.gob")).at(c.name), vt::patternBytes(40, 1));
    }
    EXPECT_EQ(tool.read("a.gsl"), archive);
  }
}

// The archives are checked one after another. One that cannot be opened is named on standard error
// and the next is still checked, but a single bad or missing one makes the exit status 1 for the
// whole run.
TEST(GsltoolCheck, SeveralArchivesAndOneThatCannotBeRead) {
  Tool tool;
  tool.write("good.gsl", cleanArchive());
  Bytes bad = cleanArchive();
  // Offset 16 holds dataEnd; 300 differs from the 256 bytes that the file has, which is one
  // problem and no more.
  vt::setU32At(bad, 16, 300);
  tool.write("bad.gsl", bad);
  expectRuns(
      tool,
      {
          {"check good.gsl good.gsl", 0, "good.gsl: ok, 3 areas\ngood.gsl: ok, 3 areas\n", ""},
          {"check good.gsl bad.gsl", 1,
           "good.gsl: ok, 3 areas\nbad.gsl: at offset 16: dataEnd is 300, not the file length 256\n"
           "bad.gsl: 1 problem\n",
           ""},
          {"check missing.gsl good.gsl", 1, "good.gsl: ok, 3 areas\n",
           "gsltool: error: cannot open 'missing.gsl': no such file\n"},
      });
}

// ---------------------------------------------------------- archive edits

const Bytes kData0 = vt::patternBytes(40, 1), kData1 = vt::patternBytes(9, 2),
            kData2 = vt::patternBytes(3, 3), kAddon1 = vt::patternBytes(17, 4),
            kAddon3 = vt::patternBytes(70, 5);

// Each row gives a command, its one line of output and a function that looks at the files
// afterwards. The expected counts follow from the three areas that cfs2.gsl starts with.
TEST(GsltoolEdit, EachEditReportsWhatItDid) {
  struct Case {
    std::string args;
    std::string out;
    // Runs after the command and checks its result in the files, so that a tool which only printed
    // the right line would fail.
    std::function<void(const Tool&)> verify;
  } cases[] = {
      {"extract 00a0b1.gob cfs2.gsl one.gob",
       "extracted area 00a0b1.gob from cfs2.gsl into one.gob\n",
       [](const Tool& t) { EXPECT_EQ(t.read("one.gob"), vt::buildGob("00a0b1.gob", kData1)); }},
      {"add three.gob cfs2.gsl", "added area 00a0b3.gob to cfs2.gsl\n",
       [](const Tool& t) {
         auto areas = vt::areasOf(t.read("cfs2.gsl"));
         // The size is checked before the content on purpose: looking a name up with [] in this
         // map adds an empty entry when it is missing.
         EXPECT_EQ(areas.size(), 4u);
         EXPECT_EQ(areas["00a0b3.gob"], kAddon3);
       }},
      {"remove 00a0b1.gob cfs2.gsl", "removed area 00a0b1.gob from cfs2.gsl\n",
       [](const Tool& t) {
         auto areas = vt::areasOf(t.read("cfs2.gsl"));
         EXPECT_EQ(areas.size(), 2u);
         EXPECT_EQ(areas.count("00a0b1.gob"), 0u);
       }},
      {"merge addon.gsl cfs2.gsl", "2 areas inserted into cfs2.gsl\n",
       [](const Tool& t) {
         auto areas = vt::areasOf(t.read("cfs2.gsl"));
         // Three areas and two merged make four, not five: 00a0b1.gob was there already and takes
         // the add-on's bytes, 00a0b3.gob is new. The line of output counts both.
         EXPECT_EQ(areas.size(), 4u);
         EXPECT_EQ(areas["00a0b1.gob"], kAddon1);
         EXPECT_EQ(areas["00a0b3.gob"], kAddon3);
       }},
      {"split addon.gsl cfs2.gsl", "1 area removed from cfs2.gsl\n",
       [](const Tool& t) {
         auto areas = vt::areasOf(t.read("cfs2.gsl"));
         // The add-on names 00a0b3.gob too, but cfs2.gsl does not hold it. Such a name is passed
         // over and not counted, which leaves 3 - 1 = 2 areas.
         EXPECT_EQ(areas.size(), 2u);
         EXPECT_EQ(areas.count("00a0b1.gob"), 0u);
       }},
      {"split unrelated.gsl cfs2.gsl", "0 areas removed from cfs2.gsl\n",
       [](const Tool& t) { EXPECT_EQ(vt::areasOf(t.read("cfs2.gsl")).size(), 3u); }},
      {"split-list names.txt cfs2.gsl", "2 areas removed from cfs2.gsl\n",
       [](const Tool& t) {
         auto areas = vt::areasOf(t.read("cfs2.gsl"));
         // The list names two of the three areas, so one is left. Its middle line is a note and
         // not an area name; it is neither counted nor an error.
         EXPECT_EQ(areas.size(), 1u);
         EXPECT_EQ(areas.count("00a0b1.gob"), 1u);
       }},
      {"extract-list names.txt cfs2.gsl out.gsl", "2 areas extracted from cfs2.gsl into out.gsl\n",
       [](const Tool& t) {
         auto areas = vt::areasOf(t.read("out.gsl"));
         EXPECT_EQ(areas.size(), 2u);
         EXPECT_EQ(areas["00a0b0.gob"], kData0);
         EXPECT_EQ(areas["00a0b2.gob"], kData2);
         // The list names the areas in falling order, yet the new archive must have its directory
         // sorted like any other.
         EXPECT_EQ(vt::invariantFault(t.read("out.gsl")), "");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Made anew for each row, since most commands change cfs2.gsl and the expected counts hold
    // only for the archive as first written.
    Tool tool;
    tool.write(
        "cfs2.gsl",
        vt::buildArchive({{"00a0b0.gob", kData0}, {"00a0b1.gob", kData1}, {"00a0b2.gob", kData2}}));
    tool.write("addon.gsl", vt::buildArchive({{"00a0b3.gob", kAddon3}, {"00a0b1.gob", kAddon1}}));
    tool.write("unrelated.gsl", vt::buildArchive({{"00a0b9.gob", {1}}}));
    tool.write("three.gob", vt::buildGob("00a0b3.gob", kAddon3));
    tool.text("names.txt", "00a0b2.gob\na note of another length\n00a0b0.gob\n");
    Outcome r = tool(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    c.verify(tool);
    // Every edit leaves an archive that check finds clean.
    EXPECT_EQ(tool("check cfs2.gsl").status, 0);
  }
}

// ------------------------------------------------- layouts, gobs, missions

const std::string kHutLayout = "V1.0,N35 0.0000,E139 0.0000\nhut,0.0,0.0,90.0\n";
// Two objects at (35.0 N, 139.0 E) and (35.001 N, 139.002 E).
const std::string kPairLayout =
    "V1.0,N35 0.0300,E139 0.0600\nA,-91.2,-55.6,90.0\nB,91.2,55.6,-90.0\n";

// The steps run in order in one folder and build on one another: gob2lay and merge-gobs read the
// pair.gob and hut.gob that earlier steps wrote. Moving a step can leave a later one without its
// input.
TEST(GsltoolLayout, ConversionsBetweenLayoutsAndGobs) {
  Tool tool;
  tool.text("hut.lay", kHutLayout);
  tool.text("pair.lay", kPairLayout);
  tool.text("bare.lay", "V1.0,N35 0.0000,E139 0.0000\n");
  tool.text("north.lay", "V1.0,N35 0.0000,E139 0.0000\nhut,0.0,10000.0,0.0\n");
  // The expected line names the area that the tool chose for the gob, so the table also tests how
  // that name is found from the layout.
  struct Case {
    std::string args;
    std::string out;
  } steps[] = {
      {"lay2gob hut.lay hut.gob", "wrote hut.gob (area 1da62c.gob)\n"},
      {"lay2gob bare.lay bare.gob", "wrote bare.gob (area 1da62c.gob)\n"},
      // Named after the first object, 10 km north of the reference point.
      {"lay2gob north.lay north.gob", "wrote north.gob (area 1dc62c.gob)\n"},
      // Named after the first layout's reference point.
      {"lays2gob north.lay hut.lay both.gob", "wrote both.gob (area 1da62c.gob)\n"},
      {"lay2gob pair.lay pair.gob", "wrote pair.gob (area 1da62c.gob)\n"},
      {"gob2lay pair.gob pair2.lay", "wrote pair2.lay\n"},
      // Output first.
      {"merge-gobs merged.gob pair.gob hut.gob", "wrote merged.gob (area 1da62c.gob)\n"},
      {"merge-layouts pair.lay hut.lay merged.lay", "wrote merged.lay\n"},
      {"empty-gob 000000.gob empty.gob", "wrote empty.gob (area 000000.gob)\n"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.args);
    Outcome r = tool(s.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, s.out);
    EXPECT_EQ(r.err, "");
  }
  // A gob with one area starts with 24 bytes of header, one entry of 32 and 8 zero bytes, 64 in
  // all. The record of "hut" follows: 2 bytes of length, 3 of name and 36 of values.
  EXPECT_EQ(tool.read("hut.gob").size(), 64u + 3 + 38);
  // A layout with only its header line gives a gob whose area is empty, not one with the 50 bytes
  // that empty-gob writes.
  EXPECT_EQ(tool.read("bare.gob").size(), 64u);
  // Two records of "hut" at 41 bytes each.
  EXPECT_EQ(tool("list both.gob").out, "1da62c.gob         64         82       2\n");
  // A layout comes back from its gob as it was written.
  EXPECT_EQ(tool.readText("pair2.lay"), kPairLayout);
  // The records of A and B take 39 bytes each and that of "hut" 41, together 119.
  EXPECT_EQ(tool("list merged.gob").out, "1da62c.gob         64        119       3\n");
  // Converts the same layout a second time, in a lambda called on the spot, and expects the same
  // bytes: nothing that changes between runs, such as a time, goes into the gob.
  EXPECT_EQ(tool.read("pair.gob"), [&] {
    tool("lay2gob pair.lay again.gob");
    return tool.read("again.gob");
  }());
  const std::string merged = tool.readText("merged.lay");
  // One header line and three objects: the header of the second layout is not copied in among
  // them.
  EXPECT_EQ(lineCount(merged), 4u);
  EXPECT_TRUE(contains(merged, "\nA,") && contains(merged, "\nB,") && contains(merged, "\nhut,"))
      << merged;
  // The objects of the first layout come first, so the order of the arguments shows in the result.
  EXPECT_LT(merged.find("\nB,"), merged.find("\nhut,"));
  EXPECT_EQ(tool.read("empty.gob"), vt::buildGob("000000.gob", kEmptyArea));
}

TEST(GsltoolLayout, LayoutsInAndOutOfArchives) {
  Tool tool;
  tool.text("pair.lay", kPairLayout);
  ASSERT_EQ(tool("lay2gob pair.lay pair.gob").status, 0);
  const Bytes pairGob = tool.read("pair.gob");
  // Drops the 64 bytes before the data of a one-area gob. What is left is the bare area, which
  // buildArchive can place in an archive under its name.
  const Bytes pairArea(pairGob.begin() + 64, pairGob.end());
  tool.write("a.gsl", vt::buildArchive({{"00a0b0.gob", {1, 2, 3}}, {"1da62c.gob", pairArea}}));

  Outcome r = tool("extract-layout 1da62c.gob a.gsl out.lay");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "wrote out.lay\n");
  EXPECT_EQ(tool.readText("out.lay"), kPairLayout);

  // An edited layout replaces the area of its name.
  tool.text("edited.lay", "V1.0,N35 0.0300,E139 0.0600\nhangar,-91.2,-55.6,90.0\n");
  r = tool("insert-layout a.gsl edited.lay");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "inserted edited.lay into a.gsl\n");
  EXPECT_EQ(r.err, "");
  // The data of two entries begins at 24 + 2 * 32 + 8 = 96. The new area has one record, 2 + 6 +
  // 36 = 44 bytes, in place of the two that were there, and the other area keeps its place and
  // size.
  EXPECT_EQ(tool("list a.gsl").out,
            "00a0b0.gob         96          3       0\n"
            "1da62c.gob        128         44       1\n");
  EXPECT_EQ(tool("check a.gsl").status, 0);
  ASSERT_EQ(tool("extract-layout 1da62c.gob a.gsl back.lay").status, 0);
  // One object: it is its own reference point.
  const std::string back = tool.readText("back.lay");
  // The header and one object. Its offsets read 0.0 where the inserted layout had -91.2 and -55.6,
  // because the header written now is the object's own position.
  EXPECT_EQ(lineCount(back), 2u);
  EXPECT_TRUE(contains(back, "\nhangar,0.0,0.0,90.0\n")) << back;
}

// Checks parts of a mission file rather than the whole text, then that the command working from an
// archive gives the same file as the two separate steps it stands for.
TEST(GsltoolMission, MissionsFromLayoutsAndAreas) {
  Tool tool;
  tool.text("hangar.lay", "V1.0,N35 0.0000,E139 0.0000\nhangar,0.0,0.0,90.0\n");
  ASSERT_EQ(tool("lay2gob hangar.lay hangar.gob").status, 0);
  const Bytes gob = tool.read("hangar.gob");
  // The area's bytes are taken from the gob, past its first 64, so that the archive and the layout
  // describe the same hangar.
  tool.write("a.gsl", vt::buildArchive({{"1da62c.gob", Bytes(gob.begin() + 64, gob.end())}}));

  Outcome r = tool("lay2mis hangar.lay m.mis 'Hangar test'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "wrote m.mis\n");
  EXPECT_EQ(r.err, "");
  const std::string mission = tool.readText("m.mis");
  // The parts are looked for one by one and in no order. The two waypoints lie 6 minutes of
  // latitude north and south of the layout's point at N35.
  for (const std::string part :
       {"[mission]\nversion=2.0\ntitle=Hangar test\n",
        "waypoint.0=1,0,N35* 6.000000',E139* 0.000000',+864,,,,263,,0,0,1\n"
        "waypoint.1=4096,0,N34* 54.000000',E139* 0.000000',+864,,,,263,,0,0,1\n",
        "[unit.1]\nid=9050\ntype_id=4500\nposition_lat=N35 0.000000\nposition_lon=E139 "
        "0.000000\nposition_alt=+0\nposition_pbh=0.0,0.0,90.000000\n\n",
        "[unit_type.1]\ntype_id=4500\nunit_family=4\nname=hangar\n\n"}) {
    EXPECT_TRUE(contains(mission, part)) << part;
  }

  // From the archive: the area's layout, then its mission.
  r = tool("extract-mission 1da62c.gob a.gsl area.mis 'Hangar test'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "wrote area.mis\n");
  ASSERT_EQ(tool("extract-layout 1da62c.gob a.gsl area.lay").status, 0);
  ASSERT_EQ(tool("lay2mis area.lay steps.mis 'Hangar test'").status, 0);
  // The layout goes through text in both cases. The comparison is with a mission made from the
  // extracted layout, not from hangar.lay, so what the conversion to text alters is altered on
  // both sides.
  EXPECT_EQ(tool.readText("area.mis"), tool.readText("steps.mis"));

  struct Head {
    std::string args;
    // Says whether a scenery_layer line is expected. The third row gives the layer as an empty
    // argument, which must have the same effect as leaving it out.
    bool layerLine;
  } heads[] = {{"extract-mission-head 1da62c.gob a.gsl head.mis 'Head title' layer7", true},
               {"extract-mission-head 1da62c.gob a.gsl head.mis 'Head title'", false},
               {"extract-mission-head 1da62c.gob a.gsl head.mis 'Head title' ''", false}};
  for (const auto& h : heads) {
    SCOPED_TRACE(h.args);
    // The three runs write the same head.mis. No --force is needed, since a mission file is
    // neither an archive nor a layout.
    r = tool(h.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "wrote head.mis\n");
    const std::string head = tool.readText("head.mis");
    EXPECT_EQ(contains(head,
                       "player_aircraft_name=%player_aircraft_name_string%\n"
                       "scenery_layer=layer7\ndate="),
              h.layerLine);
    // Looks for the key alone as well: without it, a line with an empty or wrong layer would pass
    // in the rows that expect none.
    EXPECT_EQ(contains(head, "scenery_layer="), h.layerLine);
    EXPECT_TRUE(contains(head, "title=%title_string%\n"));
    // Here the second waypoint is 0.6 minutes south of N35, not 6 as in the mission made from the
    // layout above.
    EXPECT_TRUE(contains(head, "waypoint.1=4096,0,N34* 59.400000',E139* 0.000000',"));
    EXPECT_TRUE(contains(head, "[strings]\n\"title_string\"=Head title\n"));
  }
}

TEST(GsltoolAreaName, NamesOfPositions) {
  Tool tool;
  struct Case {
    // The rows cover both signs, a leading plus and values just below zero: from 0 to -0.0001 each
    // half of the name goes from 000 to ffe. Arguments such as -33.9 begin like an option and
    // still have to be read as numbers.
    std::string args, name;
  } cases[] = {
      {"0 0", "000000.gob"},       {"35.0 139.0", "1da62c.gob"},      {"-33.9 151.2", "e346b8.gob"},
      {"51.5 -0.1", "2baffe.gob"}, {"-0.0001 -0.0001", "ffeffe.gob"}, {"+35 139", "1da62c.gob"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = tool("area-name " + c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.name + "\n");
    EXPECT_EQ(r.err, "");
  }
}

// --------------------------------------------------------------- failures

TEST(GsltoolFailure, FailedOperationsSayWhyAndChangeNothing) {
  // One folder for all the rows, which works only because no row may change a file: each is
  // checked against the archive as first written.
  Tool tool;
  const Bytes archive = vt::buildArchive({{"00a0b0.gob", kData0}, {"00a0b1.gob", kData1}});
  tool.write("cfs2.gsl", archive);
  tool.write("dup.gob", vt::buildGob("00a0b0.gob", kAddon1));
  tool.write("none.gsl", vt::buildArchive({}));
  tool.write("two.gsl", vt::buildArchive({{"00a0b7.gob", kData0}, {"00a0b8.gob", kData1}}));
  // A gob that lacks its last byte. Its fields still describe the full length, so it is refused as
  // damaged and not as something other than a gob.
  Bytes cut = vt::buildGob("00a0b7.gob", kAddon1);
  cut.pop_back();
  tool.write("cut.gob", cut);
  Bytes damaged = vt::buildArchive({{"00a0b0.gob", {1, 2, 3}}});
  // Offset 12 holds the number of areas. A directory of 1000 entries would end at 24 + 32 * 1000 =
  // 32024, far past the end of this small file.
  vt::setU32At(damaged, 12, 1000);
  tool.write("damaged.gsl", damaged);
  tool.text("twice.txt", "00a0b0.gob\n00a0b0.gob\n");
  tool.text("absent.txt", "00a0b9.gob\n");
  tool.text("hut.lay", kHutLayout);
  // Shared by the rows that ask for an area which cfs2.gsl does not hold: the message is the same
  // whichever command runs into it.
  const std::string notFound = "gsltool: error: area '00a0b9.gob' not found in 'cfs2.gsl'\n";
  auto noFile = [](const std::string& name) {
    return "gsltool: error: cannot open '" + name + "': no such file\n";
  };
  struct Case {
    std::string args, err;
  } cases[] = {
      {"extract 00a0b9.gob cfs2.gsl x.gob", notFound},
      {"remove 00a0b9.gob cfs2.gsl", notFound},
      // An area name that is also a file name is still an area name.
      {"extract cfs2.gsl cfs2.gsl x.gob",
       "gsltool: error: area 'cfs2.gsl' not found in 'cfs2.gsl'\n"},
      {"extract-layout 00a0b9.gob cfs2.gsl x.lay", notFound},
      {"extract-mission 00a0b9.gob cfs2.gsl x.mis T", notFound},
      {"extract-mission-head 00a0b9.gob cfs2.gsl x.mis T", notFound},
      {"extract-list absent.txt cfs2.gsl x.gsl", notFound},
      {"add dup.gob cfs2.gsl",
       "gsltool: error: area '00a0b0.gob' is already present in 'cfs2.gsl'\n"},
      {"add none.gsl cfs2.gsl", "gsltool: error: 'none.gsl' holds no area\n"},
      {"add two.gsl cfs2.gsl",
       "gsltool: error: 'two.gsl' holds more than one area; insertion takes a gob file of one "
       "(gsltool merge adds every area of an archive)\n"},
      {"add cut.gob cfs2.gsl",
       "gsltool: error: 'cut.gob' is damaged: its directory or areas are out of place "
       "(gsltool check shows where)\n"},
      {"add missing.gob cfs2.gsl", noFile("missing.gob")},
      {"merge damaged.gsl cfs2.gsl",
       "gsltool: error: 'damaged.gsl' is damaged: its directory or areas are out of place "
       "(gsltool check shows where)\n"},
      {"merge missing.gsl cfs2.gsl", noFile("missing.gsl")},
      {"split missing.gsl cfs2.gsl", noFile("missing.gsl")},
      {"split-list missing.txt cfs2.gsl", noFile("missing.txt")},
      {"extract-list twice.txt cfs2.gsl x.gsl",
       "gsltool: error: area '00a0b0.gob' is named twice in 'twice.txt'\n"},
      {"gob2lay missing.gob x.lay", noFile("missing.gob")},
      {"lay2gob missing.lay x.gob", noFile("missing.lay")},
      {"lays2gob hut.lay missing.lay x.gob", noFile("missing.lay")},
      {"merge-gobs x.gob missing.gob dup.gob", noFile("missing.gob")},
      {"merge-layouts hut.lay missing.lay x.lay", noFile("missing.lay")},
      {"insert-layout cfs2.gsl missing.lay", noFile("missing.lay")},
      {"lay2mis missing.lay x.mis T", noFile("missing.lay")},
      {"lay2gob hut.lay nofolder/x.gob",
       "gsltool: error: cannot create 'nofolder/x.gob': no folder 'nofolder'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = tool(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(tool.read("cfs2.gsl"), archive);
  }
  // A failed command leaves nothing behind: neither the emptied output of a
  // failed extraction nor the areas of a list extraction placed before the
  // name that failed; only the lock file of the archive the edits tried.
  EXPECT_EQ(tool.names(), (std::vector<std::string>{"absent.txt", "cfs2.gsl", "cfs2.gsl.lock",
                                                    "cut.gob", "damaged.gsl", "dup.gob", "hut.lay",
                                                    "none.gsl", "twice.txt", "two.gsl"}));
}

// ------------------------------------------------ safety of files on disk

namespace safety {

// The files of one folder and their bytes.
std::map<std::string, Bytes> snapshot(const Tool& tool) {
  // Reads every file of the folder into a map, so that one comparison finds a file that was added,
  // removed or altered.
  std::map<std::string, Bytes> files;
  for (const std::string& name : tool.names()) files[name] = tool.read(name);
  return files;
}

TEST(GsltoolSafety, AFailedCommandChangesNoFile) {
  Tool tool;
  tool.write("cfs2.gsl", vt::buildArchive({{"00a0b0.gob", kData0}, {"00a0b1.gob", kData1}}));
  tool.write("one.gob", vt::buildGob("00a0b1.gob", kData1));
  tool.text("area.lay", kHutLayout);
  tool.text("notes.txt", "my notes\n");
  tool.text("names.txt", "00a0b0.gob\n00a0b9.gob\n");
  static const char kNulLayout[] = "V1.0,N35 0.0000,E139 0.0000\nhut\0,0,0,0\n";
  // The string is built with an explicit length, since building it from the pointer alone would
  // stop at the NUL in the middle. The 1 taken off is the NUL that ends the literal.
  tool.write("with-nul.lay", vt::bytesOf(std::string(kNulLayout, sizeof kNulLayout - 1)));
  // Taken once before the loop, as each row must leave the folder in exactly this state for the
  // next.
  const std::map<std::string, Bytes> before = snapshot(tool);
  struct Case {
    std::string args, err;
  } cases[] = {
      // Archive and output swapped: the missing input is found first.
      {"extract 19663a.gob x.gob cfs2.gsl", "cannot open 'x.gob': no such file"},
      {"extract-list names.txt x.gsl cfs2.gsl", "cannot open 'x.gsl': no such file"},
      {"lay2gob cfs2.gsl area.lay", "'cfs2.gsl' is a GSL archive, not layout text"},
      {"lay2gob with-nul.lay x.gob", "'with-nul.lay' is not layout text: it holds NUL bytes"},
      {"insert-layout cfs2.gsl one.gob", "'one.gob' is a GSL archive, not layout text"},
      {"split-list one.gob cfs2.gsl", "'one.gob' is a GSL archive, not a list file"},
      {"add area.lay cfs2.gsl", "'area.lay' is not a gob file (no BSGIAB3 signature)"},
      {"merge notes.txt cfs2.gsl", "'notes.txt' is not a GSL archive (no BSGIAB3 signature)"},
      // Outputs that would replace an archive or a layout.
      {"lay2gob area.lay cfs2.gsl", "'cfs2.gsl' is a GSL archive; give --force to replace it"},
      {"extract 00a0b0.gob cfs2.gsl one.gob",
       "'one.gob' is a GSL archive; give --force to replace it"},
      {"gob2lay one.gob area.lay", "'area.lay' is a layout; give --force to replace it"},
      {"lay2mis area.lay . T", "cannot create '.': it is a folder"},
      // Failures inside the operation leave an existing output as it was.
      {"extract 00a0b9.gob cfs2.gsl notes.txt", "area '00a0b9.gob' not found in 'cfs2.gsl'"},
      {"extract-list names.txt cfs2.gsl notes.txt", "area '00a0b9.gob' not found in 'cfs2.gsl'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = tool(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "gsltool: error: " + c.err + "\n");
    // Compares the names too, so these commands must not leave a new output, a temporary file or a
    // lock file beside the archive.
    EXPECT_EQ(snapshot(tool), before);
  }

  // --force replaces what the user names.
  Outcome r = tool("lay2gob --force area.lay one.gob");
  // The same kind of command that was refused in the table above: one.gob is a GSL archive and is
  // replaced only because of --force.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "wrote one.gob (area 1da62c.gob)\n");
  r = tool("gob2lay --force one.gob area.lay");
  EXPECT_EQ(r.status, 0) << r.err;
  // Written anew: the reference point comes back as 34 degrees 60 minutes.
  EXPECT_EQ(tool.readText("area.lay"), "V1.0,N34 60.0000,E139 0.0000\nhut,0.0,0.0,90.0\n");
  // A file that is neither archive nor layout is an ordinary output.
  r = tool("extract 00a0b0.gob cfs2.gsl notes.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  // notes.txt was left alone when the extraction failed above, and is replaced without --force
  // when it succeeds.
  EXPECT_EQ(tool.read("notes.txt"), vt::buildGob("00a0b0.gob", kData0));
  EXPECT_EQ(tool.read("cfs2.gsl"), before.at("cfs2.gsl"));
  // The three commands wrote over files that existed, so the folder must hold as many as before.
  EXPECT_EQ(tool.names().size(), before.size());
}

// The files are the same when they are one file on disk, whatever their names: the rows use the
// same path twice, a symbolic link and a hard link. For merge-gobs the refusal stands in spite of
// --force.
TEST(GsltoolSafety, TheSameFileIsNeverBothSides) {
  Tool tool;
  const Bytes archive =
      vt::buildArchive({{"00a0b0.gob", kData0}, {"00a0b1.gob", kData1}, {"00a0b2.gob", kData2}});
  tool.write("cfs2.gsl", archive);
  tool.write("g.gob", vt::buildGob("00a0b1.gob", kData1));
  tool.text("names.txt", "00a0b0.gob\n");
  // Makes both links with one shell command. It is fatal when it fails, since the rows with a link
  // would then report a missing file instead.
  ASSERT_EQ(std::system(("ln -s cfs2.gsl '" + tool.file("link.gsl") + "' && ln '" +
                         tool.file("cfs2.gsl") + "' '" + tool.file("hard.gsl") + "'")
                            .c_str()),
            0);
  struct Case {
    std::string args, err;
  } cases[] = {
      {"split cfs2.gsl cfs2.gsl", "SOURCE 'cfs2.gsl' and DESTINATION 'cfs2.gsl' are the same file"},
      {"merge cfs2.gsl cfs2.gsl", "SOURCE 'cfs2.gsl' and DESTINATION 'cfs2.gsl' are the same file"},
      {"split link.gsl cfs2.gsl", "SOURCE 'link.gsl' and DESTINATION 'cfs2.gsl' are the same file"},
      {"merge hard.gsl cfs2.gsl", "SOURCE 'hard.gsl' and DESTINATION 'cfs2.gsl' are the same file"},
      {"add cfs2.gsl link.gsl", "GOB 'cfs2.gsl' and ARCHIVE 'link.gsl' are the same file"},
      {"extract-list names.txt cfs2.gsl hard.gsl",
       "SOURCE 'cfs2.gsl' and OUTPUT 'hard.gsl' are the same file"},
      {"merge-gobs --force g.gob g.gob g.gob", "OUTPUT 'g.gob' and GOB1 'g.gob' are the same file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = tool(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "gsltool: error: " + c.err + "\n");
    // link.gsl and hard.gsl lead to the same bytes, so reading this one name covers what a command
    // could have done through any of the three.
    EXPECT_EQ(tool.read("cfs2.gsl"), archive);
  }
  // Two inputs may be one file.
  EXPECT_EQ(tool("merge-gobs out.gob g.gob g.gob").status, 0);
}

// A text file with an archive's ending is refused by its content, with the same message whether it
// is to be listed, extracted from or used as the source of a split.
TEST(GsltoolSafety, AFileThatIsNoArchiveIsNamedSo) {
  Tool tool;
  tool.text("readme.gsl", "Install this scenery with Varnel.\n");
  tool.write("cfs2.gsl", vt::buildArchive({{"00a0b0.gob", kData0}}));
  const std::string err =
      "gsltool: error: 'readme.gsl' is not a GSL archive (no BSGIAB3 signature)\n";
  for (const std::string args :
       {"list readme.gsl", "list --json readme.gsl", "extract 00a0b0.gob readme.gsl x.gob",
        "split readme.gsl cfs2.gsl"}) {
    SCOPED_TRACE(args);
    Outcome r = tool(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
  }
}

// Covers both sides of the limit: with 25 problems the first 20 are shown and the rest only
// counted, with exactly 20 there is no such line.
TEST(GsltoolSafety, CheckStopsAfterTwentyProblems) {
  Tool tool;
  std::vector<vt::Area> areas;
  for (int i = 0; i < 25; ++i)
    areas.push_back({vt::areaName(static_cast<unsigned>(i)), {static_cast<std::uint8_t>(i)}});
  Bytes archive = vt::buildArchive(areas);
  // Each entry's second length differs from its first: one problem each.
  for (int i = 0; i < 25; ++i) vt::setU32At(archive, 24 + 32 * i + 8, 2);
  tool.write("a.gsl", archive);
  Outcome r = tool("check a.gsl");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  // Twenty problems, the line that says how many more there are, and the summary, which still
  // counts all 25.
  EXPECT_EQ(lineCount(r.out), 22u) << r.out;
  // Entry 19 is the twentieth and last one shown. It begins at 24 + 32 * 19 = 632 and is named
  // after its number in hexadecimal, 13.
  EXPECT_TRUE(contains(r.out,
                       "a.gsl: entry 19 (000013.gob) at offset 632: the length fields "
                       "differ: dataSize 1, dataSize2 2\n"
                       "a.gsl: \u2026 and 5 more\n"
                       "a.gsl: 25 problems\n"))
      << r.out;
  // Twenty problems are shown whole.
  for (int i = 20; i < 25; ++i) vt::setU32At(archive, 24 + 32 * i + 8, 1);
  tool.write("a.gsl", archive);
  r = tool("check a.gsl");
  // Twenty problems and the summary. The last five areas got their true length of 1 back just
  // above.
  EXPECT_EQ(lineCount(r.out), 21u) << r.out;
  EXPECT_FALSE(contains(r.out, "more"));
}

// ------------------------------------------------------- layout warnings

const std::string kTypos =
    "V1.0,N3O 0.0000,E139 0.0000\n"
    "hangar,abc,0.0,90.0\n"
    "tower,1.5.5,2.0,0.0\n"
    ",1.0,1.0,1.0\n"
    "mast,3.0,3.0,3.0\n";

const std::string kTypoWarnings =
    "typos.lay:1: latitude degrees '3O' is not a number; read as 3\n"
    "typos.lay:2: east offset 'abc' is not a number; read as 0\n"
    "typos.lay:3: east offset '1.5.5' is not a number; read as 1.5\n"
    "typos.lay:4: the object has no name; a gob area ends there, so this object and the 1 after "
    "it are lost\n";

// Turns those lines into what the other commands print on standard error, with the prefix before
// each line. As in the check test, the last line must end with a newline, or the loop would start
// again from 0.
std::string asWarnings(const std::string& lines) {
  std::string out;
  std::size_t at = 0;
  while (at < lines.size()) {
    const std::size_t end = lines.find('\n', at);
    out += "gsltool: warning: " + lines.substr(at, end + 1 - at);
    at = end + 1;
  }
  return out;
}

// The commands still do their work and exit with 0: a warning alone stops nothing. The latitude
// read as 3 instead of 35 shows in the area that lay2gob names, 02862c.gob.
TEST(GsltoolLayoutWarnings, EveryCommandThatReadsLayoutsWarns) {
  Tool tool;
  tool.text("typos.lay", kTypos);
  tool.text("hut.lay", kHutLayout);
  tool.write("cfs2.gsl", vt::buildArchive({{"00a0b0.gob", kData0}}));
  struct Case {
    std::string args, out;
  } cases[] = {
      {"lay2gob typos.lay t.gob", "wrote t.gob (area 02862c.gob)\n"},
      {"lays2gob hut.lay typos.lay both.gob", "wrote both.gob (area 1da62c.gob)\n"},
      {"merge-layouts hut.lay typos.lay both.lay", "wrote both.lay\n"},
      {"insert-layout cfs2.gsl typos.lay", "inserted typos.lay into cfs2.gsl\n"},
      {"lay2mis typos.lay t.mis T", "wrote t.mis\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = tool(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    // Looks for the warnings as a part of the text, since a command may add some of its own, as
    // lays2gob does below about the two areas.
    EXPECT_TRUE(contains(r.err, asWarnings(kTypoWarnings))) << r.err;
  }
  // The two layouts lie in different areas.
  EXPECT_TRUE(contains(tool("lays2gob hut.lay typos.lay again.gob").err,
                       "gsltool: warning: typos.lay: its reference point lies in area 02862c.gob, "
                       "but its objects join area 1da62c.gob of hut.lay\n"));
  // A layout the readers take whole gives no warning.
  Outcome r = tool("lay2gob hut.lay hut.gob");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// With --strict the same warnings are printed in full, followed by an error that counts them, and
// the command ends before it writes.
TEST(GsltoolLayoutWarnings, StrictMakesAWarningAFailure) {
  Tool tool;
  tool.text("typos.lay", kTypos);
  tool.text("hut.lay", kHutLayout);
  const Bytes archive = vt::buildArchive({{"00a0b0.gob", kData0}});
  tool.write("cfs2.gsl", archive);
  for (const std::string args :
       {"lay2gob --strict typos.lay t.gob", "insert-layout --strict cfs2.gsl typos.lay",
        "lay2mis --strict typos.lay m.mis T"}) {
    SCOPED_TRACE(args);
    Outcome r = tool(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, asWarnings(kTypoWarnings) +
                         "gsltool: error: 4 warnings and --strict: nothing written\n");
  }
  EXPECT_EQ(tool.read("cfs2.gsl"), archive);
  // The three files that the test made and no others: neither an output nor a lock file was
  // created.
  EXPECT_EQ(tool.names(), (std::vector<std::string>{"cfs2.gsl", "hut.lay", "typos.lay"}));
  // --strict alone changes nothing for a layout that gives no warning.
  Outcome r = tool("lay2gob --strict hut.lay hut.gob");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(GsltoolLayoutWarnings, TheObjectLimitCountsBothLayouts) {
  Tool tool;
  std::string many = "V1.0,N35 0.0000,E139 0.0000\n";
  for (int i = 0; i < 300; ++i) many += "hut" + std::to_string(i) + ",1.0,2.0,3.0\n";
  tool.text("a.lay", many);
  tool.text("b.lay", many);
  Outcome r = tool("lays2gob a.lay b.lay ab.gob");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "gsltool: warning: b.lay:202: past the limit of 500 objects: this line and the 99 "
            "after it are not read\n");
  // From character 32 on there is only the column of object counts, 8 wide, and the line end.
  EXPECT_EQ(tool("list ab.gob").out.substr(32), "     500\n");
}

// Here the warnings are the result of the command, so they go to standard output without the
// prefix, and a layout that has any makes the exit status 1. As with check, a file that cannot be
// read does not keep the others from being checked.
TEST(GsltoolLayoutWarnings, CheckLayoutPrintsTheWarnings) {
  Tool tool;
  tool.text("typos.lay", kTypos);
  tool.text("hut.lay", kHutLayout);
  tool.write("cfs2.gsl", vt::buildArchive({}));
  expectRuns(tool, {
                       {"check-layout hut.lay", 0, "hut.lay: ok, 1 object\n", ""},
                       {"check-layout typos.lay hut.lay", 1,
                        kTypoWarnings + "typos.lay: 4 warnings\nhut.lay: ok, 1 object\n", ""},
                       {"check-layout missing.lay hut.lay", 1, "hut.lay: ok, 1 object\n",
                        "gsltool: error: cannot open 'missing.lay': no such file\n"},
                       {"check-layout cfs2.gsl", 1, "",
                        "gsltool: error: 'cfs2.gsl' is a GSL archive, not layout text\n"},
                   });
}

// Records whose altitude, pitch and bank are not 0 (every byte 0x11).
TEST(GsltoolLayoutWarnings, RoundTripsThatLoseFieldsAreNamed) {
  // Layout text holds a name, two offsets and one angle for each object. The test covers both
  // directions: reading an area whose records have more than that, and writing a layout over such
  // an area.
  Tool tool;
  tool.text("pair.lay", kPairLayout);
  ASSERT_EQ(tool("lay2gob pair.lay pair.gob").status, 0);
  const Bytes pairGob = tool.read("pair.gob");
  tool.write("a.gsl",
             vt::buildArchive({{"00a0b0.gob", records({"hut", "hangar"})},
                               {"1da62c.gob", records({"tower"})},
                               {"1da62d.gob", Bytes(pairGob.begin() + 64, pairGob.end())}}));
  tool.write("tilted.gob", vt::buildGob("00a0b0.gob", records({"hut", "hangar"})));
  // The part that both kinds of warning share. What follows it differs: layout text cannot keep
  // the values, or an insertion replaces them with 0.
  const std::string lost = "an altitude, pitch or bank other than 0; ";
  Outcome r = tool("extract-layout 00a0b0.gob a.gsl out.lay");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "wrote out.lay\n");
  EXPECT_EQ(r.err, "gsltool: warning: area 00a0b0.gob of 'a.gsl': 2 objects have " + lost +
                       "layout text keeps none of them\n");
  r = tool("gob2lay tilted.gob out2.lay");
  EXPECT_EQ(r.err, "gsltool: warning: area 00a0b0.gob of 'tilted.gob': 2 objects have " + lost +
                       "layout text keeps none of them\n");
  // An area written from a layout has none.
  EXPECT_EQ(tool("extract-layout 1da62d.gob a.gsl pair2.lay").err, "");
  // Inserting over an area that has some says so; the layout goes to 1da62c.gob.
  r = tool("insert-layout a.gsl pair.lay");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "gsltool: warning: area 1da62c.gob of 'a.gsl': 1 object has " + lost +
                       "the layout's objects replace them with 0\n");
  // The same insertion again gives no warning, because the area now holds the objects that the
  // first one wrote, with 0 in those fields.
  r = tool("insert-layout a.gsl pair.lay");
  EXPECT_EQ(r.err, "");
  r = tool("extract-layout --strict 00a0b0.gob a.gsl strict.lay");
  EXPECT_EQ(r.status, 1);
  // The loss is a warning like any other, so with --strict the layout is not written at all.
  EXPECT_FALSE(vt::fileExists(tool.file("strict.lay")));
}

}  // namespace safety

}  // namespace
