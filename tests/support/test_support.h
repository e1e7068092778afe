// test_support.h - archives built from bytes, temporary folders and file
// helpers shared by the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vt {

using Bytes = std::vector<std::uint8_t>;

struct Area {
  std::string name;
  Bytes data;
};

// A well-formed archive: the directory sorted by name, the data region in
// the given order of `areas` (each area 32-aligned, the last one padded
// unless trimLastPadding), reserved words 100 and 0x0A00.
Bytes buildArchive(std::vector<Area> areas, bool trimLastPadding = false);
// A gob file: one area at offset 64.
Bytes buildGob(const std::string& name, const Bytes& data);
Bytes bytesOf(const std::string& text);
Bytes patternBytes(std::size_t n, unsigned seed);
// The area name of a map tile number: six hex digits and ".gob" (the
// number is cut to 24 bits).
std::string areaName(unsigned number);

std::uint32_t u32At(const Bytes& b, std::size_t offset);
void setU32At(Bytes& b, std::size_t offset, std::uint32_t value);
// A 32-bit field of an archive, and the value a test gives it.
struct U32Field {
  std::size_t offset;
  std::uint32_t value;
};
void setU32s(Bytes& b, std::initializer_list<U32Field> fields);
// A copy of `b` with `fields` set.
Bytes withU32s(Bytes b, std::initializer_list<U32Field> fields);

struct ParsedEntry {
  std::uint32_t dataOffset, dataSize, dataSize2;
  std::string name;
};
struct Parsed {
  std::uint32_t reserved1, areaCount, dataEnd, reserved2;
  std::vector<ParsedEntry> entries;
};
Parsed parse(const Bytes& archive);
// Area name -> data bytes (dataSize of them).
std::map<std::string, Bytes> areasOf(const Bytes& archive);
// "" when the archive keeps every invariant of the editing operations:
// magic, directory sorted and unique, eight zero bytes after it, areas
// 32-aligned and packed without overlap, dataEnd equal to the length, the
// two lengths equal; otherwise a description of the first fault.
std::string invariantFault(const Bytes& archive);

// The tests of two writers that insert areas into one archive at the same
// time: the i-th area of writer 0 or 1, and what is wrong with the archive
// once each has inserted `perWriter` over its one area of before ("" when
// it keeps every invariant and holds all of them).
Area writerArea(int writer, int i);
std::string twoWritersFault(const Bytes& archive, int perWriter);

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
void writeText(const std::string& path, const std::string& text);
std::string readText(const std::string& path);
bool fileExists(const std::string& path);

// A fresh folder under the test work area, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> names() const;

 private:
  std::string path_;
};

// Points the library's work folder into a folder of the test while it
// lives, so tests run beside it in other processes neither wait for its
// lock nor see or remove its work files. Child processes inherit it.
class PrivateWorkFolder {
 public:
  PrivateWorkFolder();
  ~PrivateWorkFolder();
  PrivateWorkFolder(const PrivateWorkFolder&) = delete;
  PrivateWorkFolder& operator=(const PrivateWorkFolder&) = delete;
  // On POSIX the library keeps its files in a private folder inside TEMP.
  std::string path() const;
  // The files in it, sorted.
  std::vector<std::string> names() const;

 private:
  TempDir root_;
  std::optional<std::string> saved_;  // TEMP before; nothing when it was unset
};

// Runs a command through the shell; returns its exit status and fills out
// with its standard output.
int runCommand(const std::string& command, std::string& out);
// Path of a built program (from VARNEL_BUILD_DIR).
std::string builtProgram(const std::string& relative);

// What one run of a built program gave.
struct ProgramRun {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// A folder to run one of the built programs in through the shell, and a
// second one for its standard error, so that the first holds only what the
// test and the program write.
class ProgramFolder {
 public:
  // `program` as builtProgram takes it; `leading` goes before the
  // arguments of every run (a subcommand, say).
  explicit ProgramFolder(std::string program, std::string leading = {});
  // Runs the program in the folder with `args`, shell words.
  ProgramRun operator()(const std::string& args) const;
  const TempDir& dir() const { return dir_; }
  std::string file(const std::string& name) const { return dir_.file(name); }
  // The files of the folder, and their contents.
  std::vector<std::string> names() const { return dir_.names(); }
  void write(const std::string& name, const Bytes& bytes) const { writeFile(file(name), bytes); }
  void text(const std::string& name, const std::string& t) const { writeText(file(name), t); }
  Bytes read(const std::string& name) const { return readFile(file(name)); }
  std::string readText(const std::string& name) const { return vt::readText(file(name)); }

 private:
  std::string program_;
  std::string leading_;
  TempDir dir_;
  TempDir scratch_;
};

// gsltool run in a folder of its own.
class Gsltool : public ProgramFolder {
 public:
  Gsltool() : ProgramFolder("gsltool/gsltool") {}
};

#if !defined(_WIN32)
// How a child process that a test kills ended.
enum class Ending { Killed, Finished, Failed };
// Kills child `pid` with SIGKILL `delayMicros` after `ready()` first holds
// (polled every 20 microseconds), or after now without `ready`, unless it
// ended first; then reaps it. Finished means it exited 0 before the kill;
// Failed, any other ending.
Ending killAfter(int pid, long delayMicros, const std::function<bool()>& ready = {});

// Another process that holds a lock file as our programs lock it (the
// archive's "<archive>.lock", or "varnel.lock" in the work folder), from
// the constructor's return until release() or the destructor, or until
// `holdMillis` have passed when that is above zero.
class LockHolder {
 public:
  explicit LockHolder(const std::string& lockFile, long holdMillis = 0);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  // False when the child could not take the lock.
  bool holds() const { return holds_; }
  // Lets go and waits for the child to end.
  void release();

 private:
  int pid_ = -1;
  int releaseFd_ = -1;
  bool holds_ = false;
};
#endif

}  // namespace vt
