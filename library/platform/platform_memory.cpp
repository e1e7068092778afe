// platform_memory.cpp - the platform layer over memory, for the fuzz
// targets and the tests built with it (memory.h): it takes the place of the
// POSIX half, with the same behaviour as far as the library can see, and
// the fault switch in the same places. Never part of a shipped library or
// program.
//
// To add a function of platform.h here: take the lock (Guard), find the
// path with walk() (followLast as the system call would), act on the Node,
// and record every change of a folder's names with log() so that power
// loss can keep or drop it. A sync of a file or folder goes through
// syncPoint() first.
#if !defined(_WIN32)

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string_view>
#include <unordered_map>

#include "platform.h"
#include "platform_memory.h"

namespace varnel::platform {

namespace {

using memory::Bytes;

enum class Type { File, Folder, Link };

struct Node;
using NodePtr = std::shared_ptr<Node>;

// A folder's names, found by hash: every file operation walks its path a
// name at a time, and a hash with one comparison is far cheaper there than
// a tree's several (each one a memcmp that the sanitizers look at).
// Listings sort what they give out.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept {
    return std::hash<std::string_view>{}(name);
  }
};
// Compared here, byte by byte: the library's string comparisons are
// followed for coverage, and these are no news about the library.
struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    if (a.size() != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    for (std::size_t i = 0; i < a.size(); ++i)
      if (x[i] != y[i]) return false;
    return true;
  }
};
using Names = std::unordered_map<std::string, NodePtr, NameHash, NameEqual>;
using Entry = Names::value_type;

// The names of a folder in the order of their bytes, into `out`.
void sortInto(const Names& names, std::vector<const Entry*>& out) {
  out.clear();
  out.reserve(names.size());
  for (const auto& e : names) out.push_back(&e);
  std::sort(out.begin(), out.end(),
            [](const Entry* a, const Entry* b) { return a->first < b->first; });
}

std::vector<const Entry*> sorted(const Names& names) {
  std::vector<const Entry*> out;
  sortInto(names, out);
  return out;
}

// A folder's names now, with their order kept until a name comes or goes:
// every operation lists its folder to sweep it for part files, and a
// listing sorts the names only when they changed since the one before.
class Entries {
 public:
  Names::const_iterator find(std::string_view name) const { return names_.find(name); }
  Names::const_iterator end() const { return names_.end(); }
  std::size_t size() const { return names_.size(); }
  // The names in no order.
  const Names& all() const { return names_; }
  void set(const std::string& name, const NodePtr& node) {
    if (names_.insert_or_assign(name, node).second) ordered_ = false;
  }
  void erase(const std::string& name) {
    if (names_.erase(name) != 0) ordered_ = false;
  }
  Entries& operator=(const Names& names) {
    names_ = names;
    ordered_ = false;
    return *this;
  }
  // The names in the order of their bytes; valid until the next change.
  const std::vector<const Entry*>& inOrder() const {
    if (!ordered_) {
      // Sorted again into the same room: a folder's names change in most
      // operations, and its listing follows.
      sortInto(names_, order_);
      ordered_ = true;
    }
    return order_;
  }

 private:
  Names names_;
  mutable std::vector<const Entry*> order_;
  mutable bool ordered_ = false;
};

struct Node : std::enable_shared_from_this<Node> {
  Type type = Type::File;
  unsigned mode = 0644;
  Bytes data;                 // a file's contents
  Bytes synced;               // ... as of its last sync, unless syncedIsData
  bool syncedIsData = false;  // nothing written since the last sync
  std::string link;           // a link's target
  Entries entries;            // a folder's names now
  Names committed;            // ... as of the last commit
  bool locked = false;        // a lock file held by a handle of this process
};

// Before the contents change: the synced contents are kept apart from them
// again (a sync only marks the two as one, as most files are synced once
// and never written again).
void aboutToWrite(Node& n) {
  if (!n.syncedIsData) return;
  n.synced = n.data;
  n.syncedIsData = false;
}

// One change of a folder's names, or two that happen as one (a rename).
// Held in place: every operation makes several.
struct Change {
  struct Part {
    NodePtr folder;  // null: no such part
    std::string name;
    NodePtr node;  // null: the name goes
  };
  Part parts[2];
};

struct World {
  NodePtr root;
  std::vector<Change> pending;  // since the last commit, in order
};

struct OpenFile {
  NodePtr node;
  std::uint64_t pos = 0;
  bool writable = false;
  bool used = false;
};

std::mutex gMutex;
World gWorld;
std::vector<OpenFile> gOpen;
std::string gWorkPath;        // the open work folder, ending in '/'
long gPid = 1000;             // this process
std::set<long> gOthersAlive;  // other processes still running
int gSyncPoints = 0;
int gCutAt = 0;
std::optional<World> gCutImage;
constexpr unsigned kUmask = 022;
constexpr unsigned long kUid = 1000;

using Guard = std::lock_guard<std::mutex>;

NodePtr newFolder(unsigned mode) {
  auto n = std::make_shared<Node>();
  n->type = Type::Folder;
  n->mode = mode;
  return n;
}

void freshWorld() {
  gWorld = World{};
  gWorld.root = newFolder(0755);
  auto tmp = newFolder(01777);
  gWorld.root->entries.set("tmp", tmp);
  gWorld.root->committed["tmp"] = tmp;
}

// Made on first use, so that a reset allocates nothing (the fuzzer counts
// what each run allocates and frees).
World& world() {
  if (!gWorld.root) freshWorld();
  return gWorld;
}

// Where a path leads: the folder that holds its last name, that name, and
// what it names (null when nothing). `folder` is null when a folder on the
// way is missing. Found without allocating, as most file operations of a
// run look up a few paths.
struct Where {
  Node* folder = nullptr;
  Node* node = nullptr;
  std::string_view view;  // into the path looked up
  std::string owned;      // when the name came from a link's target
  bool isOwned = false;
  std::string_view name() const { return isOwned ? std::string_view(owned) : view; }
};

Where walk(std::string_view path, bool followLast, int depth = 0) {
  if (depth > 40) return {};
  constexpr std::size_t kDepth = 256;
  Node* stack[kDepth];
  std::size_t top = 0;
  stack[top++] = world().root.get();
  // Scanned a character at a time: paths are short, and this runs for
  // every file operation.
  const char* const p = path.data();
  const std::size_t n = path.size();
  std::size_t i = 0;
  for (;;) {
    while (i < n && p[i] == '/') ++i;
    if (i >= n) break;
    std::size_t j = i;
    while (j < n && p[j] != '/') ++j;
    const std::string_view part(p + i, j - i);
    std::size_t after = j;
    while (after < n && p[after] == '/') ++after;
    const bool last = after >= n;
    const bool up = j - i == 2 && p[i] == '.' && p[i + 1] == '.';
    if (up || (j - i == 1 && p[i] == '.')) {
      if (up && top > 1) --top;
      if (last) {
        Node* parent = top > 1 ? stack[top - 2] : stack[top - 1];
        return {parent, stack[top - 1], part, {}, false};
      }
      i = j;
      continue;
    }
    Node* folder = stack[top - 1];
    if (folder->type != Type::Folder) return {};
    auto it = folder->entries.find(part);
    Node* node = it == folder->entries.end() ? nullptr : it->second.get();
    if (node && node->type == Type::Link && (!last || followLast)) {
      // The link's target takes its place, relative to the link's folder.
      std::string next;
      if (node->link.empty() || node->link.front() != '/') next.assign(path.substr(0, i));
      next += node->link;
      next.append(path.substr(j));
      Where w = walk(next, followLast, depth + 1);
      if (!w.isOwned) {
        w.owned.assign(w.view);
        w.isOwned = true;
      }
      return w;
    }
    if (last) return {folder, node, part, {}, false};
    if (!node || top == kDepth) return {};
    stack[top++] = node;
    i = j;
  }
  // The root itself.
  Node* root = world().root.get();
  return {root, root, {}, {}, false};
}

Node* find(std::string_view path, bool follow = true) {
  return walk(path, follow).node;
}

// A node as a folder's names and open files hold it.
NodePtr held(Node* n) {
  return n ? n->shared_from_this() : nullptr;
}

void log(Change change) {
  for (const auto& part : change.parts) {
    if (!part.folder) continue;
    if (part.node)
      part.folder->entries.set(part.name, part.node);
    else
      part.folder->entries.erase(part.name);
  }
  world().pending.push_back(std::move(change));
}

void applyCommitted(const Change& change) {
  for (const auto& part : change.parts) {
    if (!part.folder) continue;
    if (part.node)
      part.folder->committed[part.name] = part.node;
    else
      part.folder->committed.erase(part.name);
  }
}

void commit() {
  for (const auto& c : world().pending) applyCommitted(c);
  world().pending.clear();
}

// A deep copy of the world, sharing nothing with it.
World copyWorld(const World& w) {
  std::map<const Node*, NodePtr> copies;
  std::function<NodePtr(const NodePtr&)> copy = [&](const NodePtr& n) -> NodePtr {
    if (!n) return nullptr;
    auto it = copies.find(n.get());
    if (it != copies.end()) return it->second;
    auto c = std::make_shared<Node>();
    copies[n.get()] = c;
    c->type = n->type;
    c->mode = n->mode;
    c->data = n->data;
    c->synced = n->synced;
    c->syncedIsData = n->syncedIsData;
    c->link = n->link;
    for (const auto* e : n->entries.inOrder()) c->entries.set(e->first, copy(e->second));
    for (const auto* e : sorted(n->committed)) c->committed[e->first] = copy(e->second);
    return c;
  };
  World out;
  out.root = copy(w.root);
  for (const auto& change : w.pending) {
    Change c;
    for (std::size_t i = 0; i < std::size(c.parts); ++i) {
      const Change::Part& p = change.parts[i];
      c.parts[i] = {copy(p.folder), p.name, copy(p.node)};
    }
    out.pending.push_back(std::move(c));
  }
  return out;
}

// Every durability decision passes here first.
void syncPoint() {
  ++gSyncPoints;
  if (gCutAt > 0 && gSyncPoints == gCutAt && !gCutImage) gCutImage = copyWorld(world());
}

OpenFile* openFile(int handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= gOpen.size() || !gOpen[handle].used)
    return nullptr;
  return &gOpen[handle];
}

int addOpen(const NodePtr& node, bool writable) {
  for (std::size_t i = 0; i < gOpen.size(); ++i) {
    if (!gOpen[i].used) {
      gOpen[i] = {node, 0, writable, true};
      return static_cast<int>(i);
    }
  }
  gOpen.push_back({node, 0, writable, true});
  return static_cast<int>(gOpen.size() - 1);
}

NodePtr newFile(unsigned mode) {
  auto n = std::make_shared<Node>();
  n->mode = mode & ~kUmask & 07777;
  return n;
}

bool inWorkFolder(const std::string& path) {
  return !gWorkPath.empty() && path.size() > gWorkPath.size() &&
         path.compare(0, gWorkPath.size(), gWorkPath) == 0 &&
         path.find('/', gWorkPath.size()) == std::string::npos;
}

std::string baseTempFolder() {
  for (const char* name : {"TEMP", "TMP", "XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      std::string base = v;
      while (base.size() > 1 && base.back() == '/') base.pop_back();
      return base;
    }
  }
  return "/tmp";
}

bool renameNode(const std::string& from, const std::string& to) {
  const Where a = walk(from, false), b = walk(to, false);
  if (!a.node || !b.folder || b.folder->type != Type::Folder || a.name().empty() ||
      b.name().empty())
    return false;
  if (a.node == b.node) return true;
  if (b.node && b.node->type == Type::Folder) return false;
  if (a.node->type == Type::Folder && b.node) return false;
  log({{{held(a.folder), std::string(a.name()), nullptr},
        {held(b.folder), std::string(b.name()), held(a.node)}}});
  return true;
}

void syncFolder() {
  syncPoint();
  commit();
}

}  // namespace

// ------------------------------------------------------------ files

std::optional<File> File::openRead(const std::string& path) {
  if (faultHit(FaultKind::Open)) return std::nullopt;
  Guard g(gMutex);
  Node* n = find(path);
  if (!n || n->type != Type::File) return std::nullopt;
  return File(addOpen(held(n), false));
}

std::optional<File> File::createWrite(const std::string& path) {
  if (faultHit(FaultKind::Open)) return std::nullopt;
  Guard g(gMutex);
  const bool work = inWorkFolder(path);
  const Where w = walk(path, !work);
  if (!w.folder || w.folder->type != Type::Folder || w.name().empty()) return std::nullopt;
  if (w.node) {
    if (w.node->type != Type::File) return std::nullopt;
    aboutToWrite(*w.node);
    w.node->data.clear();
    return File(addOpen(held(w.node), true));
  }
  NodePtr n = newFile(work ? 0600 : 0666);
  log({{{held(w.folder), std::string(w.name()), n}}});
  return File(addOpen(n, true));
}

std::optional<File> File::createNew(const std::string& path, unsigned mode) {
  if (faultHit(FaultKind::Open)) return std::nullopt;
  Guard g(gMutex);
  const Where w = walk(path, false);
  if (!w.folder || w.folder->type != Type::Folder || w.name().empty() || w.node)
    return std::nullopt;
  NodePtr n = newFile(inWorkFolder(path) ? 0600 : mode);
  log({{{held(w.folder), std::string(w.name()), n}}});
  return File(addOpen(n, true));
}

bool File::isOpen() const {
  return open_;
}

long long File::read(void* data, std::size_t n) {
  if (!open_) return -1;
  Guard g(gMutex);
  OpenFile* f = openFile(handle_);
  if (!f) return -1;
  const Bytes& d = f->node->data;
  if (f->pos >= d.size()) return 0;
  const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(n, d.size() - f->pos));
  std::memcpy(data, d.data() + f->pos, got);
  f->pos += got;
  return static_cast<long long>(got);
}

long long File::readAt(std::uint64_t offset, void* data, std::size_t n) {
  if (!open_) return -1;
  Guard g(gMutex);
  OpenFile* f = openFile(handle_);
  if (!f) return -1;
  const Bytes& d = f->node->data;
  if (offset >= d.size()) return 0;
  const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(n, d.size() - offset));
  std::memcpy(data, d.data() + offset, got);
  return static_cast<long long>(got);
}

bool File::writeAll(const void* data, std::size_t n) {
  if (!open_) return false;
  if (faultHit(FaultKind::Write)) return false;
  Guard g(gMutex);
  OpenFile* f = openFile(handle_);
  if (!f || !f->writable) return false;
  aboutToWrite(*f->node);
  Bytes& d = f->node->data;
  if (d.size() < f->pos + n) d.resize(static_cast<std::size_t>(f->pos + n));
  if (n > 0) std::memcpy(d.data() + f->pos, data, n);
  f->pos += n;
  return true;
}

bool File::seek(std::uint64_t offset) {
  if (!open_) return false;
  Guard g(gMutex);
  OpenFile* f = openFile(handle_);
  if (!f) return false;
  f->pos = offset;
  return true;
}

std::optional<std::uint64_t> File::size() {
  if (!open_) return std::nullopt;
  Guard g(gMutex);
  OpenFile* f = openFile(handle_);
  if (!f) return std::nullopt;
  return f->node->data.size();
}

bool File::sync() {
  if (!open_) return false;
  if (faultHit(FaultKind::Sync)) return false;
  Guard g(gMutex);
  OpenFile* f = openFile(handle_);
  if (!f) return false;
  syncPoint();
  f->node->syncedIsData = true;
  Bytes().swap(f->node->synced);
  return true;
}

void File::startWriteback(std::uint64_t, std::uint64_t) {}

bool File::takePermissionsOf(const std::string& target) {
  if (!open_) return false;
  Guard g(gMutex);
  OpenFile* f = openFile(handle_);
  if (!f) return false;
  Node* t = find(target);
  if (t) f->node->mode = t->mode & 07777;
  return true;
}

bool File::appendFrom(File& src, std::uint64_t srcOffset, std::uint64_t n) {
  if (!open_ || !src.open_) return false;
  if (n == 0) return true;
  if (faultHit(FaultKind::Write)) return false;
  Guard g(gMutex);
  OpenFile* to = openFile(handle_);
  OpenFile* from = openFile(src.handle_);
  if (!to || !from || !to->writable) return false;
  const Bytes& s = from->node->data;
  if (srcOffset > s.size() || s.size() - srcOffset < n) return false;  // source ended early
  aboutToWrite(*to->node);
  Bytes& d = to->node->data;
  // The file's end is where appending goes.
  const std::size_t at = d.size();
  if (&s == &d) {
    const Bytes copy(s.begin() + static_cast<std::ptrdiff_t>(srcOffset),
                     s.begin() + static_cast<std::ptrdiff_t>(srcOffset + n));
    d.insert(d.end(), copy.begin(), copy.end());
  } else {
    d.insert(d.end(), s.begin() + static_cast<std::ptrdiff_t>(srcOffset),
             s.begin() + static_cast<std::ptrdiff_t>(srcOffset + n));
  }
  to->pos = at + n;
  return true;
}

bool File::close() {
  if (!open_) return true;
  open_ = false;
  Guard g(gMutex);
  OpenFile* f = openFile(handle_);
  if (!f) return false;
  *f = OpenFile{};
  return true;
}

// ------------------------------------------------------------ the work folder

namespace {

std::string workFolderIn(const std::string& base) {
  static const std::string own = "/varnel-" + std::to_string(kUid) + "/";
  return base + own;
}

}  // namespace

std::string workFolder() {
  return workFolderIn(baseTempFolder());
}

WorkFolderCheck openWorkFolder() {
  closeWorkFolder();
  const std::string base = baseTempFolder();
  std::string folder = workFolderIn(base);
  Guard g(gMutex);
  Node* b = find(base);
  if (!b || b->type != Type::Folder) return {WorkFolderProblem::CannotCreate, std::move(folder)};
  if ((b->mode & 022) != 0 && (b->mode & 01000) == 0)
    return {WorkFolderProblem::SharedBase, base + "/"};
  const Where w = walk(std::string_view(folder).substr(0, folder.size() - 1), false);
  if (!w.folder) return {WorkFolderProblem::CannotCreate, std::move(folder)};
  Node* n = w.node;
  if (!n) {
    NodePtr made = newFolder(0700);
    n = made.get();
    log({{{held(w.folder), std::string(w.name()), std::move(made)}}});
  }
  if (n->type != Type::Folder || (n->mode & 077) != 0)
    return {WorkFolderProblem::NotPrivate, std::move(folder)};
  gWorkPath = folder;
  return {WorkFolderProblem::None, std::move(folder)};
}

void closeWorkFolder() {
  Guard g(gMutex);
  gWorkPath.clear();
}

// ------------------------------------------------------------ names

bool replaceFile(const std::string& replacement, const std::string& target) {
  if (faultHit(FaultKind::Rename)) return false;
  Guard g(gMutex);
  Node* t = find(target);
  if (t && t->type == Type::File && (t->mode & 0200) == 0) return false;
  if (!renameNode(replacement, target)) return false;
  syncFolder();
  return true;
}

HeldFolderProblem HeldFolder::open(const std::string& folder, const std::string& model,
                                   bool create) {
  close();
  Guard g(gMutex);
  Node* m = find(model);
  if (!m) return HeldFolderProblem::CannotCreate;
  std::string bare = folder;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  const Where w = walk(bare, false);
  if (!w.folder || w.folder->type != Type::Folder || w.name().empty())
    return create ? HeldFolderProblem::CannotCreate : HeldFolderProblem::Missing;
  if (!w.node) {
    if (!create) return HeldFolderProblem::Missing;
    // Search where reading is allowed, as the system's half makes it.
    unsigned mode = m->mode & 0777;
    mode |= (mode & 0444) >> 2;
    log({{{held(w.folder), std::string(w.name()), newFolder(mode)}}});
  } else if (w.node->type == Type::Link) {
    return HeldFolderProblem::Link;
  } else if (w.node->type != Type::Folder) {
    return HeldFolderProblem::NotAFolder;
  }
  // One user owns everything here, so no folder is a stranger's. Paths
  // are looked up afresh, so no handle is kept.
  handle_ = Handle{};
  open_ = true;
  path_ = bare + "/";
  return HeldFolderProblem::None;
}

void HeldFolder::close() {
  handle_ = Handle{};
  open_ = false;
  path_.clear();
}

std::string utcTimestamp() {
  std::time_t now = std::time(nullptr);
  struct tm t {};
  ::gmtime_r(&now, &t);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &t);
  return text;
}

std::string resolveLink(const std::string& path) {
  Guard g(gMutex);
  if (inWorkFolder(path)) return path;
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    Node* n = find(current, false);
    if (!n || n->type != Type::Link || n->link.empty()) return current;
    current = n->link.front() == '/' ? n->link : folderOf(current) + n->link;
  }
  return current;
}

bool isReadOnly(const std::string& path) {
  Guard g(gMutex);
  Node* n = find(path);
  return n && n->type == Type::File && (n->mode & 0200) == 0;
}

bool mayWriteInPlace(const std::string& path) {
  Guard g(gMutex);
  Node* n = find(path);
  return n && n->type == Type::File && (n->mode & 0200) != 0;
}

bool removeFile(const std::string& path) {
  if (faultHit(FaultKind::Remove)) return false;
  Guard g(gMutex);
  const Where w = walk(path, false);
  if (!w.node || w.node->type == Type::Folder) return false;
  log({{{held(w.folder), std::string(w.name()), nullptr}}});
  return true;
}

bool isRegularFile(const std::string& path) {
  Guard g(gMutex);
  Node* n = find(path);
  return n && n->type == Type::File;
}

bool isDirectory(const std::string& path) {
  Guard g(gMutex);
  Node* n = find(path);
  return n && n->type == Type::Folder;
}

bool sameFile(const std::string& a, const std::string& b) {
  Guard g(gMutex);
  Node* x = find(a);
  Node* y = find(b);
  return x && x == y;
}

bool namesIgnoreCase() {
  return false;
}

char pathDelimiter() {
  return '/';
}

std::string folderOf(const std::string& path) {
  std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string programFolder() {
  return {};  // no program file lies in memory
}

const char* newline() {
  return "\n";
}

std::vector<FolderEntry> listFolder(const std::string& folder) {
  return listFolderEnding(folder, {});
}

std::vector<FolderEntry> listFolderEnding(const std::string& folder, std::string_view suffix) {
  Guard g(gMutex);
  std::vector<FolderEntry> out;
  Node* n = find(folder.empty() ? "/" : folder);
  if (!n || n->type != Type::Folder) return out;
  auto add = [&](const Entry& e) {
    const NodePtr& child = e.second;
    bool dir = child->type == Type::Folder;
    if (child->type == Type::Link) {
      Node* t = find((folder.empty() || folder.back() == '/' ? folder : folder + "/") + e.first);
      dir = t && t->type == Type::Folder;
    }
    out.push_back({e.first, dir});
  };
  if (suffix.empty()) {
    out.reserve(n->entries.size());
    for (const auto* e : n->entries.inOrder()) add(*e);
    return out;
  }
  // A sweep for part files mostly finds none: the names are looked at where
  // they lie, and only those found are put in order.
  for (const auto& e : n->entries.all())
    if (e.first.ends_with(suffix)) add(e);
  std::sort(out.begin(), out.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return out;
}

// ------------------------------------------------------------ processes

bool processAlive(long pid) {
  Guard g(gMutex);
  return pid == gPid || gOthersAlive.count(pid) != 0;
}

long processId() {
  Guard g(gMutex);
  return gPid;
}

// ------------------------------------------------------------ locks

namespace {

// One process cannot wait for itself: a lock held here already stays Busy
// until another thread of it lets go.
LockAttempt lockNode(const std::string& path, const std::string& like, int& fd) {
  if (fd >= 0) return LockAttempt::Locked;
  Guard g(gMutex);
  const Where w = walk(path, false);
  if (!w.folder || w.folder->type != Type::Folder || w.name().empty()) return LockAttempt::Failed;
  NodePtr n = held(w.node);
  if (!n) {
    Node* model = like.empty() ? nullptr : find(like);
    n = newFile(model ? (model->mode & 0666) | 0600 : 0600);
    log({{{held(w.folder), std::string(w.name()), n}}});
  }
  if (n->type != Type::File) return LockAttempt::Failed;
  if (n->locked) return LockAttempt::Busy;
  fd = addOpen(n, false);
  n->locked = true;
  return LockAttempt::Locked;
}

}  // namespace

bool InterProcessLock::lock(const std::string& path, const std::string& like) {
  return lockNode(path, like, fd_) == LockAttempt::Locked;
}

LockAttempt InterProcessLock::tryLock(const std::string& path, const std::string& like) {
  return lockNode(path, like, fd_);
}

void InterProcessLock::unlock() {
  if (fd_ < 0) return;
  Guard g(gMutex);
  if (OpenFile* f = openFile(fd_)) {
    f->node->locked = false;
    *f = OpenFile{};
  }
  fd_ = -1;
}

// ------------------------------------------------------------ controls

namespace memory {

void reset() {
  Guard g(gMutex);
  gWorld = World{};
  std::vector<OpenFile>().swap(gOpen);
  std::string().swap(gWorkPath);
  gPid = 1000;
  gOthersAlive.clear();
  gSyncPoints = 0;
  gCutAt = 0;
  gCutImage.reset();
}

std::optional<Bytes> readFile(const std::string& path) {
  Guard g(gMutex);
  Node* n = find(path);
  if (!n || n->type != Type::File) return std::nullopt;
  return n->data;
}

const Bytes* fileBytes(const std::string& path) {
  Guard g(gMutex);
  Node* n = find(path);
  if (!n || n->type != Type::File) return nullptr;
  return &n->data;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  Guard g(gMutex);
  const Where w = walk(path, true);
  if (!w.folder || w.folder->type != Type::Folder || w.name().empty()) return false;
  NodePtr n = held(w.node);
  if (n && n->type != Type::File) return false;
  if (!n) {
    n = newFile(0666);
    w.folder->entries.set(std::string(w.name()), n);
    w.folder->committed[std::string(w.name())] = n;
  }
  n->data = bytes;
  n->syncedIsData = true;
  Bytes().swap(n->synced);
  return true;
}

bool makeFolders(const std::string& path) {
  Guard g(gMutex);
  std::string sofar;
  for (std::size_t i = 0; i < path.size();) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j == i) {
      ++i;
      continue;
    }
    sofar += "/" + path.substr(i, j - i);
    i = j;
    const Where w = walk(sofar, true);
    if (!w.folder) return false;
    if (w.node) {
      if (find(sofar)->type != Type::Folder) return false;
      continue;
    }
    NodePtr n = newFolder(0755);
    w.folder->entries.set(std::string(w.name()), n);
    w.folder->committed[std::string(w.name())] = n;
  }
  return true;
}

bool removeAll(const std::string& path) {
  Guard g(gMutex);
  const Where w = walk(path, false);
  if (!w.node || w.name().empty()) return false;
  w.folder->entries.erase(std::string(w.name()));
  w.folder->committed.erase(std::string(w.name()));
  return true;
}

bool exists(const std::string& path) {
  Guard g(gMutex);
  return walk(path, false).node != nullptr;
}

std::vector<std::string> names(const std::string& folder) {
  Guard g(gMutex);
  std::vector<std::string> out;
  Node* n = find(folder);
  if (!n || n->type != Type::Folder) return out;
  out.reserve(n->entries.size());
  for (const auto* e : n->entries.inOrder()) out.push_back(e->first);
  return out;
}

bool setMode(const std::string& path, unsigned mode) {
  Guard g(gMutex);
  Node* n = find(path);
  if (!n) return false;
  n->mode = mode & 07777;
  return true;
}

std::optional<unsigned> modeOf(const std::string& path) {
  Guard g(gMutex);
  Node* n = find(path);
  if (!n) return std::nullopt;
  return n->mode;
}

bool makeLink(const std::string& path, const std::string& target) {
  Guard g(gMutex);
  const Where w = walk(path, false);
  if (!w.folder || w.folder->type != Type::Folder || w.name().empty() || w.node) return false;
  auto n = std::make_shared<Node>();
  n->type = Type::Link;
  n->link = target;
  n->mode = 0777;
  w.folder->entries.set(std::string(w.name()), n);
  w.folder->committed[std::string(w.name())] = n;
  return true;
}

void becomeProcess(long pid) {
  Guard g(gMutex);
  gOthersAlive.erase(pid);
  gPid = pid;
}

void setProcessAlive(long pid, bool alive) {
  Guard g(gMutex);
  if (pid == gPid) return;
  if (alive)
    gOthersAlive.insert(pid);
  else
    gOthersAlive.erase(pid);
}

int syncPoints() {
  Guard g(gMutex);
  return gSyncPoints;
}

void armPowerCut(int n) {
  Guard g(gMutex);
  gSyncPoints = 0;
  gCutAt = n;
  gCutImage.reset();
}

bool powerWentOff() {
  Guard g(gMutex);
  return gCutImage.has_value();
}

void powerCut(Survival survival, unsigned seed) {
  Guard g(gMutex);
  World w = gCutImage ? std::move(*gCutImage) : copyWorld(world());
  gCutImage.reset();
  gCutAt = 0;
  std::mt19937 rng(seed);
  // Changes of names reach the disk in the order made.
  std::size_t keep = 0;
  if (survival == Survival::Everything) keep = w.pending.size();
  if (survival == Survival::Some) keep = rng() % (w.pending.size() + 1);
  for (std::size_t i = 0; i < keep; ++i) applyCommitted(w.pending[i]);
  w.pending.clear();
  // What the disk holds becomes what the folders hold; files keep their
  // synced contents and, maybe, some of what came after.
  std::set<const Node*> seen;
  std::function<void(const NodePtr&)> settle = [&](const NodePtr& n) {
    if (!seen.insert(n.get()).second) return;
    if (n->type == Type::Folder) {
      n->entries = n->committed;
      for (const auto* e : n->entries.inOrder()) settle(e->second);
      return;
    }
    if (n->type != Type::File) return;
    unsigned way = survival == Survival::Nothing      ? 0
                   : survival == Survival::Everything ? 1
                                                      : rng() % 3;
    if (n->syncedIsData) {
      // Nothing was written since the last sync.
    } else if (way == 0) {
      n->data = n->synced;
    } else if (way == 2 && n->data != n->synced) {
      // A leading part of the later writes reached the disk.
      const std::size_t cut = rng() % (n->data.size() + 1);
      Bytes mixed(n->data.begin(), n->data.begin() + static_cast<std::ptrdiff_t>(cut));
      if (n->synced.size() > cut)
        mixed.insert(mixed.end(), n->synced.begin() + static_cast<std::ptrdiff_t>(cut),
                     n->synced.end());
      n->data = std::move(mixed);
    }
    n->syncedIsData = true;
    Bytes().swap(n->synced);
  };
  settle(w.root);
  gWorld = std::move(w);
  gOpen.clear();
  gWorkPath.clear();
  // Every process of before is gone.
  gOthersAlive.clear();
  ++gPid;
  gSyncPoints = 0;
}

}  // namespace memory

}  // namespace varnel::platform

#endif  // !_WIN32
