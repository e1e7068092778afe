#include "support/map_fixtures.h"

#include "varnel/ledger.h"

namespace vt {

Bytes hutRecords(int count) {
  Bytes b;
  for (int i = 0; i < count; ++i) {
    b.insert(b.end(), {3, 0, 'h', 'u', 't'});
    b.insert(b.end(), 36, 0x11);
  }
  return b;
}

void writeThreeTiles(const TempDir& dir) {
  writeFile(dir.file("cfs2.gsl"),
            buildArchive({{"1da62c.gob", hutRecords(2)}, {"1da62e.gob", hutRecords(1)}}));
  writeFile(dir.file("harbour.gsl"),
            buildArchive({{"1da62e.gob", hutRecords(3)}, {"1dc62c.gob", hutRecords(1)}}));
}

void writeOverlappingAddons(const TempDir& dir) {
  writeFile(dir.file("cfs2.gsl"),
            buildArchive({{"1da62c.gob", hutRecords(2)}, {"1da62e.gob", hutRecords(1)}}));
  writeFile(dir.file("a.gsl"),
            buildArchive({{"1da62e.gob", hutRecords(3)}, {"1dc62c.gob", hutRecords(1)}}));
  writeFile(dir.file("b.gsl"),
            buildArchive({{"1da62e.gob", hutRecords(4)}, {"1dc62e.gob", hutRecords(5)}}));
  writeFile(dir.file("c.gsl"), buildArchive({{"1da62c.gob", hutRecords(6)}}));
}

void writeDateLineTiles(const TempDir& dir) {
  writeFile(dir.file("cfs2.gsl"), buildArchive({{"f1c7fc.gob", hutRecords(2)},
                                                {"f1c7fe.gob", hutRecords(1)},
                                                {"f1c800.gob", hutRecords(3)},
                                                {"f1c802.gob", hutRecords(1)}}));
  writeFile(dir.file("taveuni.gsl"), buildArchive({{"f1c7fe.gob", hutRecords(4)},
                                                   {"f1e7fe.gob", hutRecords(2)},
                                                   {"f1e800.gob", hutRecords(5)}}));
}

std::string installEach(const std::string& archive, const std::vector<std::string>& addons) {
  namespace lg = varnel::ledger;
  for (const std::string& addon : addons) {
    varnel::Status status;
    std::unique_ptr<lg::Ledger> ledger;
    status = lg::Ledger::open(archive, lg::Access::Write, ledger);
    if (!ledger) return varnel::describe(status);
    lg::Plan plan;
    status = lg::planInstall(*ledger, {addon}, plan);
    if (status) status = lg::apply(*ledger, plan);
    if (!status) return addon + ": " + varnel::describe(status);
  }
  return {};
}

int shoresDrawn(const std::string& svg) {
  const std::size_t begin = svg.find("<g fill=\"none\" stroke=\"#3b5b7b\"");
  if (begin == std::string::npos) return 0;
  const std::size_t end = svg.find("</g>", begin);
  int paths = 0;
  for (std::size_t at = svg.find("<path", begin); at < end; at = svg.find("<path", at + 1)) ++paths;
  return paths;
}

}  // namespace vt
