// test_support.cpp - helpers shared by the tests.
#include "support/test_support.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#if defined(VARNEL_MEMORY_PLATFORM)
#include "platform_memory.h"
#endif
#if !defined(_WIN32)
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include "platform.h"  // the lock a LockHolder holds
#endif

namespace fs = std::filesystem;

namespace vt {

namespace {
const std::uint8_t kMagic[8] = {'B', 'S', 'G', 'I', 'A', 'B', '3', 0};

void put32(Bytes& b, std::size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

std::uint32_t u32At(const Bytes& b, std::size_t o) {
  return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (static_cast<std::uint32_t>(b[o + 3]) << 24);
}

void setU32At(Bytes& b, std::size_t offset, std::uint32_t value) {
  put32(b, offset, value);
}

void setU32s(Bytes& b, std::initializer_list<U32Field> fields) {
  for (const U32Field& f : fields) put32(b, f.offset, f.value);
}

Bytes withU32s(Bytes b, std::initializer_list<U32Field> fields) {
  setU32s(b, fields);
  return b;
}

Bytes buildArchive(std::vector<Area> areas, bool trimLastPadding) {
  const std::size_t n = areas.size();
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::strcmp(areas[a].name.c_str(), areas[b].name.c_str()) < 0;
  });
  Bytes out(32 * (n + 1), 0);
  std::vector<std::uint32_t> offsets(n);
  for (std::size_t i = 0; i < n; ++i) {
    offsets[i] = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), areas[i].data.begin(), areas[i].data.end());
    bool last = i + 1 == n;
    if (!(last && trimLastPadding)) out.resize((out.size() + 31) & ~std::size_t{31}, 0);
  }
  std::memcpy(out.data(), kMagic, 8);
  put32(out, 8, 100);
  put32(out, 12, static_cast<std::uint32_t>(n));
  put32(out, 16, static_cast<std::uint32_t>(out.size()));
  put32(out, 20, 0x0A00);
  for (std::size_t slot = 0; slot < n; ++slot) {
    const std::size_t i = order[slot];
    const std::size_t e = 24 + 32 * slot;
    put32(out, e, offsets[i]);
    put32(out, e + 4, static_cast<std::uint32_t>(areas[i].data.size()));
    put32(out, e + 8, static_cast<std::uint32_t>(areas[i].data.size()));
    std::memcpy(out.data() + e + 12, areas[i].name.data(),
                std::min<std::size_t>(20, areas[i].name.size()));
  }
  return out;
}

Bytes buildGob(const std::string& name, const Bytes& data) {
  Bytes out(64, 0);
  std::memcpy(out.data(), kMagic, 8);
  put32(out, 8, 100);
  put32(out, 12, 1);
  put32(out, 16, static_cast<std::uint32_t>(64 + data.size()));
  put32(out, 20, 0x0A00);
  put32(out, 24, 64);
  put32(out, 28, static_cast<std::uint32_t>(data.size()));
  put32(out, 32, static_cast<std::uint32_t>(data.size()));
  std::memcpy(out.data() + 36, name.data(), std::min<std::size_t>(20, name.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

std::string areaName(unsigned number) {
  char name[16];
  std::snprintf(name, sizeof name, "%06x.gob", number & 0xFFFFFFu);
  return name;
}

Bytes patternBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng() % 255 + 1);  // never zero
  return b;
}

Parsed parse(const Bytes& a) {
  Parsed p{};
  if (a.size() < 24) return p;
  p.reserved1 = u32At(a, 8);
  p.areaCount = u32At(a, 12);
  p.dataEnd = u32At(a, 16);
  p.reserved2 = u32At(a, 20);
  p.entries.reserve(std::min<std::size_t>(p.areaCount, (a.size() - 24) / 32));
  for (std::uint32_t i = 0; i < p.areaCount && 24 + 32 * (i + 1) <= a.size(); ++i) {
    const std::size_t e = 24 + 32 * i;
    ParsedEntry pe{u32At(a, e), u32At(a, e + 4), u32At(a, e + 8), {}};
    const char* name = reinterpret_cast<const char*>(a.data() + e + 12);
    pe.name.assign(name, strnlen(name, 20));
    p.entries.push_back(pe);
  }
  return p;
}

std::map<std::string, Bytes> areasOf(const Bytes& a) {
  std::map<std::string, Bytes> out;
  for (const auto& e : parse(a).entries) {
    // Bytes past the end of the file read as zero.
    Bytes data(e.dataSize, 0);
    const std::size_t start = std::min<std::size_t>(e.dataOffset, a.size());
    const std::size_t n = std::min<std::size_t>(e.dataSize, a.size() - start);
    std::copy(a.begin() + static_cast<std::ptrdiff_t>(start),
              a.begin() + static_cast<std::ptrdiff_t>(start + n), data.begin());
    out[e.name] = std::move(data);
  }
  return out;
}

std::string invariantFault(const Bytes& a) {
  if (a.size() < 32) return "shorter than an empty archive";
  if (std::memcmp(a.data(), kMagic, 8) != 0) return "bad magic";
  Parsed p = parse(a);
  if (p.entries.size() != p.areaCount) return "directory runs past the end";
  if (p.dataEnd != a.size())
    return "dataEnd " + std::to_string(p.dataEnd) + " != length " + std::to_string(a.size());
  const std::size_t dirEnd = 24 + 32 * p.areaCount;
  for (std::size_t i = dirEnd; i < dirEnd + 8; ++i)
    if (a[i] != 0) return "non-zero byte after the directory";
  for (std::size_t i = 1; i < p.entries.size(); ++i)
    if (std::strcmp(p.entries[i - 1].name.c_str(), p.entries[i].name.c_str()) >= 0)
      return "directory not sorted or not unique at entry " + std::to_string(i);
  // An empty area holds no bytes; where it points does not matter.
  std::vector<ParsedEntry> byOffset;
  for (const auto& e : p.entries) {
    if (e.dataSize != e.dataSize2) return "length fields differ for " + e.name;
    if (e.dataSize > 0) byOffset.push_back(e);
  }
  std::sort(byOffset.begin(), byOffset.end(),
            [](const ParsedEntry& x, const ParsedEntry& y) { return x.dataOffset < y.dataOffset; });
  std::size_t expect = dirEnd + 8;
  for (const auto& e : byOffset) {
    if (e.dataSize != e.dataSize2) return "length fields differ for " + e.name;
    if (e.dataOffset % 32 != 0) return "unaligned area " + e.name;
    if (e.dataOffset != expect) return "area " + e.name + " not packed";
    expect = e.dataOffset + ((e.dataSize + 31) & ~31u);
  }
  if (!byOffset.empty()) {
    const auto& last = byOffset.back();
    if (a.size() < last.dataOffset + last.dataSize || a.size() > expect) return "bad file end";
  } else if (a.size() != dirEnd + 8) {
    return "bytes after an empty directory";
  }
  return "";
}

Area writerArea(int writer, int i) {
  return {"c" + std::to_string(writer) + "-" + std::to_string(i),
          patternBytes(static_cast<std::size_t>(100 + i), static_cast<unsigned>(writer * 100 + i))};
}

std::string twoWritersFault(const Bytes& archive, int perWriter) {
  const std::string fault = invariantFault(archive);
  if (!fault.empty()) return fault;
  const auto areas = areasOf(archive);
  if (areas.size() != 1u + 2u * static_cast<std::size_t>(perWriter))
    return std::to_string(areas.size()) + " areas";
  for (int writer = 0; writer < 2; ++writer)
    for (int i = 0; i < perWriter; ++i) {
      const Area a = writerArea(writer, i);
      const auto it = areas.find(a.name);
      if (it == areas.end()) return a.name + " missing";
      if (it->second != a.data) return a.name + " holds other bytes";
    }
  return "";
}

#if defined(VARNEL_MEMORY_PLATFORM)
// Built with the in-memory platform: the files of the tests are the
// library's, in memory.

Bytes readFile(const std::string& path) {
  auto bytes = varnel::platform::memory::readFile(path);
  return bytes ? std::move(*bytes) : Bytes{};
}

void writeFile(const std::string& path, const Bytes& bytes) {
  varnel::platform::memory::writeFile(path, bytes);
}

void writeText(const std::string& path, const std::string& text) {
  writeFile(path, bytesOf(text));
}

std::string readText(const std::string& path) {
  Bytes b = readFile(path);
  return std::string(b.begin(), b.end());
}

bool fileExists(const std::string& path) {
  return varnel::platform::memory::exists(path);
}

TempDir::TempDir() {
  const char* base = std::getenv("TEMP");
  std::string root = base && *base ? base : "/tmp";
  static std::mt19937_64 rng(std::random_device{}());
  path_ = root + "/vt-" + std::to_string(rng());
  varnel::platform::memory::makeFolders(path_);
}

TempDir::~TempDir() {
  varnel::platform::memory::removeAll(path_);
}

std::vector<std::string> TempDir::names() const {
  return varnel::platform::memory::names(path_);
}

#else

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void writeText(const std::string& path, const std::string& text) {
  writeFile(path, bytesOf(text));
}

std::string readText(const std::string& path) {
  Bytes b = readFile(path);
  return std::string(b.begin(), b.end());
}

bool fileExists(const std::string& path) {
  return fs::exists(fs::symlink_status(path));
}

TempDir::TempDir() {
  const char* base = std::getenv("TEMP");
  std::string root = base && *base ? base : fs::temp_directory_path().string();
  static std::mt19937_64 rng(std::random_device{}());
  path_ = root + "/vt-" + std::to_string(rng());
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::vector<std::string> TempDir::names() const {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

#endif

namespace {

// Sets TEMP, or removes it for nothing: an empty TEMP names no folder.
void setTemp(const std::optional<std::string>& value) {
#if defined(_WIN32)
  ::_putenv_s("TEMP", value ? value->c_str() : "");
#else
  if (value)
    ::setenv("TEMP", value->c_str(), 1);
  else
    ::unsetenv("TEMP");
#endif
}

}  // namespace

PrivateWorkFolder::PrivateWorkFolder() {
  if (const char* saved = std::getenv("TEMP")) saved_ = saved;
  setTemp(root_.path());
}

PrivateWorkFolder::~PrivateWorkFolder() {
  setTemp(saved_);
}

std::string PrivateWorkFolder::path() const {
#if defined(_WIN32)
  return root_.path();
#else
  return root_.path() + "/varnel-" + std::to_string(::getuid());
#endif
}

std::vector<std::string> PrivateWorkFolder::names() const {
#if defined(VARNEL_MEMORY_PLATFORM)
  return varnel::platform::memory::names(path());
#endif
  std::vector<std::string> out;
  if (!fs::is_directory(path())) return out;
  for (const auto& e : fs::directory_iterator(path())) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

int runCommand(const std::string& command, std::string& out) {
  out.clear();
#if defined(_WIN32)
  FILE* p = _popen(command.c_str(), "rb");
#else
  FILE* p = popen(command.c_str(), "r");
#endif
  if (!p) return -1;
  std::array<char, 4096> buf;
  std::size_t got;
  while ((got = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), got);
#if defined(_WIN32)
  return _pclose(p);  // the exit code itself
#else
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

std::string builtProgram(const std::string& relative) {
  const char* dir = std::getenv("VARNEL_BUILD_DIR");
  return std::string(dir ? dir : VARNEL_BUILD_DIR) + "/" + relative;
}

ProgramFolder::ProgramFolder(std::string program, std::string leading)
    : program_(std::move(program)), leading_(std::move(leading)) {}

ProgramRun ProgramFolder::operator()(const std::string& args) const {
  ProgramRun r;
  const std::string errFile = scratch_.file("stderr");
  r.status =
      runCommand("cd '" + dir_.path() + "' && '" + builtProgram(program_) + "' " +
                     (leading_.empty() ? "" : leading_ + " ") + args + " 2>'" + errFile + "'",
                 r.out);
  r.err = vt::readText(errFile);
  return r;
}

#if !defined(_WIN32)
Ending killAfter(int pid, long delayMicros, const std::function<bool()>& ready) {
  int status = 0;
  bool ended = false;
  if (ready) {
    while (!ready() && !ended) {
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }
  if (!ended) {
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicros));
    ::kill(pid, SIGKILL);
    if (::waitpid(pid, &status, 0) != pid) return Ending::Failed;
  }
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGKILL ? Ending::Killed : Ending::Failed;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Ending::Finished : Ending::Failed;
}

LockHolder::LockHolder(const std::string& lockFile, long holdMillis) {
  int ready[2], release[2];
  if (::pipe(ready) != 0) return;
  if (::pipe(release) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    varnel::platform::InterProcessLock lock;
    const char took = lock.lock(lockFile) ? 'y' : 'n';
    if (::write(ready[1], &took, 1) != 1) ::_exit(1);
    struct pollfd until = {release[0], POLLIN, 0};
    ::poll(&until, 1, holdMillis > 0 ? static_cast<int>(holdMillis) : -1);
    ::_exit(0);  // the lock goes with the process
  }
  ::close(ready[1]);
  ::close(release[0]);
  releaseFd_ = release[1];
  char took = 'n';
  struct pollfd answer = {ready[0], POLLIN, 0};
  if (pid_ > 0 && ::poll(&answer, 1, 60000) == 1 && ::read(ready[0], &took, 1) == 1)
    holds_ = took == 'y';
  ::close(ready[0]);
}

LockHolder::~LockHolder() {
  release();
}

void LockHolder::release() {
  if (releaseFd_ >= 0) ::close(releaseFd_);
  releaseFd_ = -1;
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}
#endif

}  // namespace vt
