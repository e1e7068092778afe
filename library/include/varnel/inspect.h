// varnel/inspect.h - reading archives without changing them: every problem
// of an archive's structure with its place (the same rules that decide
// which archives the library refuses as damaged), the areas with their
// object counts, area counts and names, and the area name of a position.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varnel/status.h"

namespace varnel {

// The name field of a directory entry holds this many characters and a
// terminating NUL.
inline constexpr std::size_t kLongestAreaName = 19;

// The rules of an archive's structure. Each rule either damages an archive
// (the library refuses to read or edit it, since an edit would lose or
// misplace bytes of an area or make a file that it then refuses), is listed
// by the structure check, or both: see effectOf(). Every damage is listed.
enum class Rule {
  ShortFile,             // shorter than the header
  Magic,                 // the first eight bytes are not the signature
  DirectoryPastEnd,      // the directory runs past the end of the file
  DataEndShort,          // dataEnd lies before the end of the file
  DataEndPastFile,       // dataEnd lies past the end of the file
  DataEndInDirectory,    // dataEnd lies inside the header or directory
  LengthFieldsDiffer,    // dataSize and dataSize2 of an entry differ
  NameRepeats,           // an entry repeats the name of an earlier one
  NameOutOfOrder,        // an entry's name sorts before the one before it
  NameEmpty,             // an entry's name field starts with its terminating NUL
  NameUnterminated,      // an entry's name fills all 20 bytes with no terminating NUL
  GapCut,                // the file ends inside the gap after the directory
  GapNotZero,            // the gap after the directory holds other bytes
  OffsetUnaligned,       // an area does not start at a multiple of 32
  AreaBeforeData,        // an area (an empty one too) starts before the end of the gap
  AreaPastFileEnd,       // an area runs past the end of the file (either length)
  AreaStartsPastFile,    // an empty area starts past the end of the file
  AreaPastDataEnd,       // an area runs past dataEnd (either length)
  SecondLengthPastRoom,  // dataSize2 reaches past the area's alignment bytes
  AreaOverlap,           // an area starts inside the bytes of one before it in the file
  EmptyAreaInside,       // an empty area lies inside the bytes of another area
  UnusedBytes,           // unused bytes lie before an area
  TrailingBytes,         // bytes follow the end of the data
};

struct RuleEffect {
  bool damages = false;  // the library refuses an archive that breaks the rule
  bool listed = false;   // the structure check lists it
};
RuleEffect effectOf(Rule rule);

// One problem found, with its place.
struct Finding {
  Rule rule = Rule::ShortFile;
  std::uint64_t offset = 0;            // of the header field, entry or bytes at fault
  std::optional<std::uint32_t> entry;  // the directory entry concerned, if any
  std::string entryLabel;              // "entry 3 (00a0b1.gob)", or empty
  std::string text;
};

struct Inspection {
  std::uint32_t areaCount = 0;    // as the header claims
  std::vector<Finding> findings;  // in file order; at one offset, as found
  bool damaged() const;
  // The findings that the structure check lists.
  std::vector<Finding> listed() const;
};

// Reads an archive and reports every problem it finds. It trusts no count
// or offset from the file: only directory entries that lie wholly inside
// the file are read, and nothing is allocated from a claimed size. Nullopt
// when the file cannot be opened or read.
std::optional<Inspection> inspectArchive(const std::string& path);

// One area as a listing shows it.
struct AreaSummary {
  std::string name;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  // The object records counted as the layout operations see them, which
  // read the gob file that extraction writes (the dataSize2 bytes at
  // dataOffset). Unlike a layout,
  // the count is not cut at 500 objects.
  std::uint64_t objects = 0;
};

// The areas of an archive in directory order. Refuses exactly the archives
// that the operations refuse.
Status listAreas(const std::string& path, std::vector<AreaSummary>& out);

// The area count of an archive's header (0 when it cannot be opened).
std::uint32_t gslAreaCount(const std::string& path);
// The 20-byte name of entry `index`, up to its first NUL. Leaves nameOut as
// it was when the file cannot be opened.
void gslAreaName(std::uint32_t index, const std::string& path, std::string& nameOut);
void gslFirstAreaName(const std::string& path, std::string& nameOut);

// The area name "%6.6x.gob" of a position in degrees.
std::string AreaFileName(double lat, double lon);

// An 8-bit area name for a line of text: printable ASCII stays, a backslash
// and every other byte (space included) becomes \xNN, so a name is always
// one whitespace-free field.
std::string printableName(std::string_view name);

}  // namespace varnel
