// memory.h - the controls of the in-memory platform (platform_memory.cpp),
// the platform layer that the fuzz targets and some tests are built with in
// place of the POSIX half. Files, folders, links, locks and process ids
// live in this process's memory; the library above cannot tell the
// difference. Nothing shipped is built with it.
//
// Paths are POSIX paths ("/" delimited); a relative path is taken from "/".
// A fresh file system holds "/" and "/tmp" and nothing else.
//
// Power loss: every folder keeps its entries as they were at the last
// commit, and every file its contents at its last sync. A folder's sync
// commits every change of names made before it (creations, renames,
// removals, in the order made), as ext4's journal does; a file's sync makes
// its contents durable. powerCut() throws away what was not durable, in
// one of the ways such a machine may come back: changes of names keep a
// prefix of their order since the last commit, and each file keeps its
// synced contents with none, all or a leading part of the later writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel::platform::memory {

using Bytes = std::vector<std::uint8_t>;

// Empties the file system (back to "/" and "/tmp"), drops every lock, open
// file and power-cut setting, and makes the process id 1000 again with no
// other process running. Frees everything: nothing is allocated again until
// the file system is used.
void reset();

// Direct access for fixtures and checks; these never count as file
// operations of the fault switch or as sync points, and what they write is
// durable at once.
std::optional<Bytes> readFile(const std::string& path);
// A file's contents where they lie, for checks that only read them: null
// when it is no file; valid until the next operation on the file system.
const Bytes* fileBytes(const std::string& path);
bool writeFile(const std::string& path, const Bytes& bytes);
// Creates a folder and any missing folders above it.
bool makeFolders(const std::string& path);
// Removes a file, link or folder with everything in it.
bool removeAll(const std::string& path);
bool exists(const std::string& path);
// Names in a folder, sorted; empty when it is no folder.
std::vector<std::string> names(const std::string& folder);
// Permission bits (as chmod takes them); a missing path is an error.
bool setMode(const std::string& path, unsigned mode);
std::optional<unsigned> modeOf(const std::string& path);
// A symbolic link at `path` that holds `target`.
bool makeLink(const std::string& path, const std::string& target);

// Process ids: this process appears as `pid` from now on; its earlier id
// is gone (its part files are left-overs). Other ids run only while
// setProcessAlive says so.
void becomeProcess(long pid);
void setProcessAlive(long pid, bool alive);

// ------------------------------------------------------------ power loss

// The moments where durability is decided: a file's sync and a folder's
// sync (after a rename). Counted from reset() or the last armPowerCut().
int syncPoints();
// The power goes off right before sync point `n` (1 = the first) takes
// effect: what was durable then is what powerCut() keeps. n == 0 disarms.
// The process itself goes on; the operation runs to its end.
void armPowerCut(int n);
// True when the armed moment was reached.
bool powerWentOff();

enum class Survival {
  Nothing,     // only what was durable
  Everything,  // all writes and renames made (a crash of the process alone)
  Some,        // a prefix of the changes of names, a part of each file's late writes
};
// Replaces the file system with what survives the power cut (at the armed
// moment when it was reached, else now); `seed` chooses for Survival::Some.
// Locks go, and the processes before it are gone (becomeProcess to a new
// id).
void powerCut(Survival survival, unsigned seed = 0);

}  // namespace varnel::platform::memory
