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

// The folder that holds the files of the targets, on the in-memory
// platform that the library is built with here; the library's work folder
// is placed inside it.
const std::string& folder();
std::string file(const std::string& name);

// One execution's file system: fresh, holding folder() and nothing else,
// and emptied again at the end of the execution, so that nothing allocated
// by it outlives it (the fuzzer looks for leaks when an execution allocates
// more than it frees).
class Run {
 public:
  Run();
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
};

// Names of the files that lie in folder() besides the work folder.
std::vector<std::string> filesLeft();

// The files of the in-memory platform, as the tests' helpers give those on
// disk: a missing file reads as empty.
Bytes readFile(const std::string& path);
// The same in place, without a copy: valid until the files change.
const Bytes& fileBytes(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);
void removeFile(const std::string& path);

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
// An archive's damage and well-formedness, each worked out once, and
// whether it is editable: well-formed, and every empty area starts where an
// area may start, not in the header or directory and not inside another
// area's data. (The damage rule refuses the others, so every well-formed
// archive is editable.)
struct Shape {
  bool damaged = false;
  bool wellFormed = false;
  bool editable = false;
};
Shape shapeOf(const Bytes& archive);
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

namespace vf::ledger {

// The world of the ledger targets, on the in-memory platform: the archive
// /fuzz/arch/cfs2.gsl with its add-on files beside it (a.gsl, b.gsl and
// c.gsl, sharing area names with the stock archive and each other), and a
// folder of bystanders (/fuzz/other) that no operation may touch.
const std::string& archive();
const std::string& ledgerDir();
const Areas& stock();
// The add-ons by file name.
const std::map<std::string, Areas>& addons();
// Bytes of an archive holding these areas, in name order.
Bytes archiveOf(const Areas& areas);
// A fresh file system holding the stock archive, the add-on files and the
// bystanders, and no ledger.
void freshWorld();
// The bystanders and every file outside the archive's folder are as
// freshWorld() left them (what it prints when not), and that folder holds only the archive, its
// lock, its ledger folder and the add-ons. With addonFiles, the add-on files must hold those bytes
// instead.
bool othersUntouched(const std::map<std::string, Bytes>* addonFiles = nullptr);

// Installs or uninstalls through the ledger (add-on file names), as the
// programs do: open for writing, plan, apply. "" when it worked.
std::string run(bool install, const std::vector<std::string>& addonNames);
// "" when the archive holds exactly the tops of the stacks and the store
// every layer below them; else what is wrong.
std::string fault();

// The areas of the ledger's store; none when it is missing or damaged.
Areas storeAreas();

// The files of a ledger folder as one input: each file is "=>NAME\n", its
// bytes, "\n". "@archive" names the archive itself.
using Files = std::vector<std::pair<std::string, Bytes>>;
Files splitFiles(const Bytes& input);
Bytes joinFiles(const Files& files);
// The files of the ledger folder as they are now.
Files ledgerFiles();

}  // namespace vf::ledger
