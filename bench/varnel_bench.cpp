// varnel_bench - times merge, split, add and remove on a synthetic default
// archive of about 64 MiB with 20,000 areas, and install and uninstall of
// the 500-area add-on through the archive's ledger, against one plain copy
// of that archive made in the same run; then install and uninstall of add-ons
// of 20,000 and 70,000 areas against a plain copy of what they write (the
// archive and the ledger's store). It reports each operation's peak memory.
// Every measurement runs in a child process of its own, so its peak
// resident size is its own; so does every ledger operation that only
// prepares one, since a child starts with what its parent holds.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/reference_editing.h"
#include "varnel/ledger.h"
#include "varnel/varnel.h"

namespace fs = std::filesystem;

namespace {

constexpr int kAreas = 20000;
constexpr std::uint64_t kTargetBytes = 64ull << 20;

struct AreaSpec {
  std::string name;
  std::uint32_t size;
  unsigned seed;
};

void put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::string areaName(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06x.gob", (i * 2) & 0xFFFFFF);
  return buf;
}

// Streams an archive to disk: sorted directory, data in the given order.
void writeArchive(const std::string& path, std::vector<AreaSpec> areas) {
  std::sort(areas.begin(), areas.end(),
            [](const AreaSpec& a, const AreaSpec& b) { return a.name < b.name; });
  const std::uint32_t n = static_cast<std::uint32_t>(areas.size());
  std::vector<std::uint32_t> offsets(n);
  std::uint64_t at = 32ull * (n + 1);
  for (std::uint32_t i = 0; i < n; ++i) {
    offsets[i] = static_cast<std::uint32_t>(at);
    at += (areas[i].size + 31) & ~31u;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  unsigned char head[24] = {'B', 'S', 'G', 'I', 'A', 'B', '3', 0};
  put32(head + 8, 100);
  put32(head + 12, n);
  put32(head + 16, static_cast<std::uint32_t>(at));
  put32(head + 20, 0x0A00);
  std::fwrite(head, 1, 24, f);
  for (std::uint32_t i = 0; i < n; ++i) {
    unsigned char e[32] = {};
    put32(e, offsets[i]);
    put32(e + 4, areas[i].size);
    put32(e + 8, areas[i].size);
    std::memcpy(e + 12, areas[i].name.data(), areas[i].name.size());
    std::fwrite(e, 1, 32, f);
  }
  unsigned char zeros[32] = {};
  std::fwrite(zeros, 1, 8, f);
  std::vector<unsigned char> data;
  for (const AreaSpec& a : areas) {
    data.assign((a.size + 31) & ~31u, 0);
    std::mt19937 rng(a.seed);
    for (std::uint32_t k = 0; k < a.size; ++k) data[k] = static_cast<unsigned char>(rng());
    std::fwrite(data.data(), 1, data.size(), f);
  }
  std::fclose(f);
}

// An add-on of about k areas: half of them replace areas of the default
// archive, half are new.
std::vector<AreaSpec> addonAreas(int k, std::mt19937& rng) {
  std::vector<AreaSpec> addon;
  for (int i = 0; i < k; ++i) {
    int index = (i % 2 == 0) ? static_cast<int>(rng() % kAreas) : kAreas + i;
    addon.push_back({areaName(index), 100 + static_cast<std::uint32_t>(rng() % 6000),
                     static_cast<unsigned>(rng())});
  }
  std::sort(addon.begin(), addon.end(), [](auto& a, auto& b) { return a.name < b.name; });
  addon.erase(
      std::unique(addon.begin(), addon.end(), [](auto& a, auto& b) { return a.name == b.name; }),
      addon.end());
  return addon;
}

void copyFile(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

struct Measure {
  double seconds = 0;
  long peakKiB = 0;
  int result = 0;
};

// Runs `op` in a child process; returns its wall time and peak memory.
Measure inChild(const std::function<int()>& op) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    auto t0 = std::chrono::steady_clock::now();
    int result = op();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (::write(fds[1], &s, sizeof s) != sizeof s) ::_exit(2);
    if (::write(fds[1], &result, sizeof result) != sizeof result) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  Measure m;
  if (::read(fds[0], &m.seconds, sizeof m.seconds) != sizeof m.seconds) std::abort();
  if (::read(fds[0], &m.result, sizeof m.result) != sizeof m.result) std::abort();
  ::close(fds[0]);
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  m.peakKiB = ru.ru_maxrss;
  return m;
}

// A plain copy of the archive as a user would make it: read, write, sync.
int plainCopy(const std::string& from, const std::string& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  FILE* out = std::fopen(to.c_str(), "wb");
  std::vector<char> buf(1 << 20);
  std::size_t got;
  while ((got = std::fread(buf.data(), 1, buf.size(), in)) > 0)
    std::fwrite(buf.data(), 1, got, out);
  std::fclose(in);
  std::fflush(out);
  ::fsync(::fileno(out));
  std::fclose(out);
  return 1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  bool withReference = true, onlyLedger = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-reference") == 0) withReference = false;
    if (std::strcmp(argv[i], "--only-ledger") == 0) onlyLedger = withReference = true;
  }
  const char* base = std::getenv("VARNEL_BENCH_DIR");
  const std::string dir = base ? base : (fs::temp_directory_path() / "varnel-bench").string();
  fs::create_directories(dir);
  const std::string original = dir + "/default.gsl", work = dir + "/cfs2.gsl",
                    copy = dir + "/copy.gsl";

  std::mt19937 rng(64);
  std::vector<AreaSpec> defaults;
  const std::uint32_t mean = static_cast<std::uint32_t>(kTargetBytes / kAreas);
  for (int i = 0; i < kAreas; ++i)
    defaults.push_back({areaName(i), mean / 2 + static_cast<std::uint32_t>(rng() % mean),
                        static_cast<unsigned>(rng())});
  writeArchive(original, defaults);
  const auto archiveBytes = fs::file_size(original);

  std::printf("default archive: %d areas, %.1f MiB\n\n", kAreas, archiveBytes / 1048576.0);
  std::printf("%-24s %10s %12s %8s %10s\n", "operation", "time (s)", "copy (s)", "ratio",
              "peak (MiB)");

  auto report = [&](const std::string& what, Measure m, double copySeconds) {
    std::printf("%-24s %10.3f %12.3f %8.2f %10.1f   (result %d)\n", what.c_str(), m.seconds,
                copySeconds, m.seconds / copySeconds, m.peakKiB / 1024.0, m.result);
    std::fflush(stdout);
  };
  // Each operation is measured five times, each next to its reference: a
  // plain copy of the default archive unless another is given.
  auto measureAgainst = [&](const std::string& what, const std::function<void()>& prepare,
                            const std::function<int()>& op, const std::function<int()>& reference) {
    std::vector<double> times, copies;
    Measure last;
    for (int rep = 0; rep < 5; ++rep) {
      // Dirty pages of earlier runs are written out first, so neither
      // measurement pays for another's write-back.
      ::sync();
      copies.push_back(inChild(reference).seconds);
      prepare();
      ::sync();
      last = inChild(op);
      times.push_back(last.seconds);
    }
    last.seconds = median(times);
    report(what, last, median(copies));
  };
  auto measure = [&](const std::string& what, const std::function<void()>& prepare,
                     const std::function<int()>& op) {
    measureAgainst(what, prepare, op, [&] { return plainCopy(original, copy); });
  };

  for (int k : {1, 50, 500}) {
    const std::vector<AreaSpec> addon = addonAreas(k, rng);
    const std::string addonPath = dir + "/addon" + std::to_string(k) + ".gsl";
    writeArchive(addonPath, addon);
    const std::string tag = " (" + std::to_string(k) + " area" + (k > 1 ? "s)" : ")");
    // With --only-ledger, the merge of the 500-area add-on stays as the
    // reference for install.
    if (onlyLedger && k != 500) continue;
    measure(
        "merge" + tag, [&] { copyFile(original, work); },
        [&] { return GSL_Merge(addonPath.c_str(), work.c_str()); });
    if (onlyLedger) continue;
    measure(
        "split" + tag,
        [&] {
          copyFile(original, work);
          GSL_Merge(addonPath.c_str(), work.c_str());
        },
        [&] { return GSL_Split(addonPath.c_str(), work.c_str()); });
  }
  if (!onlyLedger) {
    const std::string gob = dir + "/one.gob";
    writeArchive(gob, {{"fffffe.gob", 3000, 7}});
    measure(
        "add (1 area)", [&] { copyFile(original, work); },
        [&] { return GSL_AddGob(gob.c_str(), work.c_str()); });
    const std::string victim = areaName(kAreas / 2);
    measure(
        "remove (1 area)", [&] { copyFile(original, work); },
        [&] { return GSL_RemGob(victim.c_str(), work.c_str()); });
  }
  {
    // Install and uninstall through the ledger, in a folder of their own
    // (the ledger's first run looks at every add-on beside the archive).
    namespace lg = varnel::ledger;
    const std::string folder = dir + "/ledger";
    fs::create_directories(folder);
    const std::string archive = folder + "/cfs2.gsl", addon = folder + "/addon500.gsl";
    copyFile(dir + "/addon500.gsl", addon);
    // Installs or uninstalls the add-on at `path`; the number of steps done.
    auto runWith = [&](const std::string& path, bool install) {
      varnel::Status status;
      std::unique_ptr<lg::Ledger> ledger;
      status = lg::Ledger::open(archive, lg::Access::Write, ledger);
      if (!ledger) return 0;
      lg::Plan plan;
      status = install ? lg::planInstall(*ledger, {path}, plan)
                       : lg::planUninstall(*ledger, {fs::path(path).filename().string()}, plan);
      if (status) status = lg::apply(*ledger, plan);
      if (!status) return 0;
      return static_cast<int>(plan.steps.size());
    };
    auto run = [&](bool install) { return runWith(addon, install); };
    auto fresh = [&] {
      fs::remove_all(lg::ledgerFolder(archive));
      copyFile(original, archive);
    };
    measure("ledger made (adoption)", fresh, [&] {
      varnel::Status status;
      std::unique_ptr<lg::Ledger> ledger;
      status = lg::Ledger::open(archive, lg::Access::Write, ledger);
      return ledger ? static_cast<int>(ledger->state().areaCount()) : 0;
    });
    // The same ledger for every run: made once, copied back before each.
    fresh();
    {
      std::unique_ptr<lg::Ledger> made;
      (void)lg::Ledger::open(archive, lg::Access::Write, made);
    }
    const std::string saved = dir + "/ledger-saved";
    fs::remove_all(saved);
    fs::copy(lg::ledgerFolder(archive), saved);
    auto withLedger = [&] {
      copyFile(original, archive);
      fs::remove_all(lg::ledgerFolder(archive));
      fs::copy(saved, lg::ledgerFolder(archive));
    };
    measure("install (500 areas)", withLedger, [&] { return run(true); });
    measure(
        "uninstall (500 areas)",
        [&] {
          withLedger();
          inChild([&] { return run(true); });
        },
        [&] { return run(false); });

    // Large add-ons, about half of whose areas replace stock ones, against a
    // durable copy of what the operation writes: the archive and the store.
    for (int k : {20000, 70000}) {
      const std::string big = folder + "/addon" + std::to_string(k) + ".gsl";
      writeArchive(big, addonAreas(k, rng));
      auto runBig = [&](bool install) { return runWith(big, install); };
      // What each writes, copied durably in one child as a user would.
      auto writtenCopy = [&](const std::function<void()>& operation) {
        inChild([&] {
          operation();
          return 0;
        });
        const std::string store = lg::ledgerFolder(archive) + "/store.gsl";
        const std::string written = dir + "/written.gsl", storeCopy = dir + "/written-store.gsl";
        fs::copy_file(archive, written, fs::copy_options::overwrite_existing);
        fs::copy_file(store, storeCopy, fs::copy_options::overwrite_existing);
        return [=] { return plainCopy(written, copy) + plainCopy(storeCopy, copy + ".store"); };
      };
      const std::string tag = " (" + std::to_string(k) + " areas)";
      measureAgainst(
          "install" + tag, withLedger, [&] { return runBig(true); }, writtenCopy([&] {
            withLedger();
            runBig(true);
          }));
      measureAgainst(
          "uninstall" + tag,
          [&] {
            withLedger();
            inChild([&] { return runBig(true); });
          },
          [&] { return runBig(false); }, writtenCopy([&] {
            withLedger();
            runBig(true);
            runBig(false);
          }));
      fs::remove(big);
    }
  }
  if (withReference && !onlyLedger) {
    const std::string addonPath = dir + "/addon50.gsl";
    copyFile(original, work);
    double copySeconds = inChild([&] { return plainCopy(original, copy); }).seconds;
    Measure m = inChild([&] { return ref::merge(addonPath, work, dir + "/"); });
    report("merge (50), step by step", m, copySeconds);
  }
  fs::remove_all(dir);
  return 0;
}
