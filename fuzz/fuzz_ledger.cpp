// fuzz_ledger.cpp - the files of an archive's ledger folder from outside
// (the manifest, the journal, the stock table, the store, anything else;
// "@archive" stands for the archive itself), through opening for reading
// and for writing, status, verify, plans, their application and adoption.
// Whatever the files say: nothing outside the archive's folder and its
// ledger folder is written; every failure leaves the archive as it was; an
// operation that changes the archive leaves every area it changed at the
// top of its stack with every layer below in the store; adoption leaves a
// ledger that verifies.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "fuzz_support.h"
#include "platform_memory.h"
#include "varnel/ledger.h"

namespace {

namespace lg = varnel::ledger;
namespace vl = vf::ledger;
using vf::Areas;
using vf::Bytes;
using vf::check;

// The areas of `after` that differ from those of `before` (gone ones too).
std::vector<std::string> changedAreas(const Bytes& before, const Bytes& after) {
  const Areas a = vt::areasOf(before), b = vt::areasOf(after);
  std::vector<std::string> changed;
  for (const auto& [name, data] : b) {
    auto it = a.find(name);
    if (it == a.end() || it->second != data) changed.push_back(name);
  }
  for (const auto& [name, data] : a)
    if (b.count(name) == 0) changed.push_back(name);
  return changed;
}

// After an operation that changed the archive from `before`: each changed
// area is what its stack's top says, and the store holds the layers below.
void checkChangedAreas(const Bytes& before, const char* what) {
  const Bytes after = vf::readFile(vl::archive());
  if (after == before) return;
  check(!vf::damaged(before), "a damaged archive was changed");
  // An archive laid out by another tool keeps its layout; the damage rule
  // holds for every archive written.
  check(!vf::damaged(after), "the ledger left a damaged archive");
  const auto changed = changedAreas(before, after);
  varnel::Status status;
  std::unique_ptr<lg::Ledger> book;
  status = lg::Ledger::open(vl::archive(), lg::Access::Read, book);
  check(book != nullptr, "the ledger of a changed archive cannot be opened");
  std::vector<lg::Difference> differences;
  status = lg::verify(*book, differences);
  check(status.ok(), "the ledger of a changed archive cannot be verified");
  const Areas store = vl::storeAreas();
  for (const auto& area : changed) {
    // A kept layer whose bytes the input's store had damaged is named by
    // verify too; what the operation wrote is the top.
    for (const auto& d : differences)
      if (d.area == area && d.storeLacks.empty()) {
        std::fprintf(stderr, "%s: area %s\n", what, area.c_str());
        check(false, "the archive was changed to an area that is not the top of its stack");
      }
    const lg::Stack stack = book->state().stackOf(area);
    for (std::size_t i = 0; i + 1 < stack.layers.size(); ++i)
      if (store.count(stack.layers[i].digest.hex().substr(0, 19)) == 0) {
        std::fprintf(stderr, "%s: area %s\n", what, area.c_str());
        check(false, "the archive was changed while the store lacks a layer below it");
      }
  }
}

// One operation on a ledger open for writing; `before` is the archive then.
void checkOperation(bool ok, const Bytes& before, const char* what) {
  if (!ok) check(vf::readFile(vl::archive()) == before, "a failed operation changed the archive");
  checkChangedAreas(before, what);
  check(vl::othersUntouched(), "an operation wrote outside the archive's folder or its ledger");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vf::Run run;
  vl::freshWorld();
  check(varnel::platform::memory::makeFolders(vl::ledgerDir()), "no ledger folder");
  for (const auto& [name, bytes] : vl::splitFiles(vf::bytesOf(data, size))) {
    if (name == "@archive") {
      vf::writeFile(vl::archive(), bytes);
      continue;
    }
    // Only files of the ledger folder itself.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
      continue;
    vf::writeFile(vl::ledgerDir() + "/" + name, bytes);
  }
  const Bytes original = vf::readFile(vl::archive());

  // Reading changes nothing at all.
  {
    std::unique_ptr<lg::Ledger> book;
    if (lg::Ledger::open(vl::archive(), lg::Access::Read, book)) {
      (void)lg::status(*book);
      std::vector<lg::Difference> differences;
      (void)lg::verify(*book, differences);
      lg::Plan plan;
      if (lg::planInstall(*book, {"/fuzz/arch/c.gsl", "/fuzz/arch/a.gsl"}, plan))
        (void)lg::describe(plan);
      if (!book->state().addons.empty()) {
        lg::Plan undo;
        if (lg::planUninstall(*book, {book->state().addons.front().name}, undo))
          (void)lg::describe(undo);
      }
    }
    check(vf::readFile(vl::archive()) == original, "reading the ledger changed the archive");
    check(vl::othersUntouched(), "reading the ledger wrote outside its folder");
  }

  std::unique_ptr<lg::Ledger> book;
  (void)lg::Ledger::open(vl::archive(), lg::Access::Write, book);
  // Opening finishes or undoes an interrupted operation; the archive is
  // never written by it.
  check(vf::readFile(vl::archive()) == original, "opening the ledger changed the archive");
  check(vl::othersUntouched(), "opening the ledger wrote outside its folder");
  if (!book) return 0;

  // An add-on installed (or reinstalled), then the first one uninstalled.
  for (const bool install : {true, false}) {
    const Bytes before = vf::readFile(vl::archive());
    std::vector<std::string> names = {"/fuzz/arch/c.gsl", "/fuzz/arch/b.gsl"};
    if (!install) {
      if (book->state().addons.empty()) continue;
      names = {book->state().addons.front().name};
    }
    lg::Plan plan;
    bool ok =
        (install ? lg::planInstall(*book, names, plan) : lg::planUninstall(*book, names, plan))
            .ok();
    if (ok) ok = lg::apply(*book, plan).ok();
    checkOperation(ok, before, install ? "install" : "uninstall");
    if (!ok) break;
  }

  // Adoption takes the archive as it stands.
  {
    const Bytes before = vf::readFile(vl::archive());
    const bool ok = lg::adopt(*book).ok();
    check(vf::readFile(vl::archive()) == before, "adoption changed the archive");
    check(vl::othersUntouched(), "adoption wrote outside the archive's folder or its ledger");
    book.reset();
    if (ok) {
      // The store may still lack layers that the files given to it lacked;
      // the tops of the stacks are what the archive holds.
      varnel::Status readStatus;
      std::unique_ptr<lg::Ledger> again;
      readStatus = lg::Ledger::open(vl::archive(), lg::Access::Read, again);
      if (again == nullptr)
        std::fprintf(stderr, "after adoption: %s\n", varnel::describe(readStatus).c_str());
      check(again != nullptr, "the ledger cannot be opened after adoption");
      std::vector<lg::Difference> left;
      readStatus = lg::verify(*again, left);
      for (const auto& d : left)
        std::fprintf(stderr, "after adoption: %s expected '%s' found '%s'\n", d.area.c_str(),
                     d.expected.c_str(), d.found.c_str());
      if (!readStatus)
        std::fprintf(stderr, "after adoption: %s\n", varnel::describe(readStatus).c_str());
      check(left.empty() && readStatus.ok(), "the ledger does not verify after adoption");
    }
  }
  return 0;
}
