// fuzz_support.h - what the fuzz targets and the seed generator share: a
// private folder for their files, the fixed archive and gob that the inputs
// are edited with, the rule that tells a damaged archive, and the check that
// ends a run when a promise of the library is broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vf {

using vt::Bytes;
using Areas = std::map<std::string, Bytes>;

// A private folder (on a memory file system where there is one) that holds
// the files of one fuzzing process; the library's work folder is placed
// inside it, so runs never meet. Removed at exit.
const std::string& folder();
std::string file(const std::string& name);

// Names of the files that lie in folder() besides the work folder.
std::vector<std::string> filesLeft();

// Prints what was broken and aborts, which the fuzzer reports as a finding.
void check(bool ok, const char* what);

Bytes bytesOf(const std::uint8_t* data, std::size_t size);

// Damaged, as the library must refuse it: the directory or dataEnd runs past
// the end of the file; or an area is not aligned, starts before the data
// region, runs past the end of the file or past dataEnd by either length
// field, has a dataSize2 past its alignment bytes, or starts inside another
// area (an empty one may share another's start, not lie inside it).
bool damaged(const Bytes& archive);
// Keeps every invariant of the editing operations and is not damaged.
bool wellFormed(const Bytes& archive);
// Well-formed, and every empty area starts where an area may start: not in
// the header or directory and not inside another area's data. (The damage
// rule refuses the others, so every well-formed archive is editable.)
bool editable(const Bytes& archive);
// The name of entry 0 as the library reads it (up to its first NUL), or
// `fallback` when the directory holds no entry inside the file.
std::string firstAreaName(const Bytes& archive, const std::string& fallback);

// A text file split as every reader of lists and layouts splits it: pieces
// of at most `maxChars` characters, each ending after its line feed; a CR LF
// pair reads as a line feed alone.
std::vector<std::string> textPieces(const Bytes& text, std::size_t maxChars = 254);

// The archive and gob that every input meets: area names as the simulator
// uses them, data region in an order other than the directory's.
const std::vector<std::string>& fixedNames();
Bytes fixedArchive();
// A gob whose name the fixed archive does not hold.
Bytes fixedGob();
inline constexpr const char* kFixedGobName = "2baffe.gob";

}  // namespace vf
