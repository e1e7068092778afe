// ledger_check.cpp - the archive checked against its ledger, in words.
#include "ledger_check.h"

#include "varnel/inspect.h"
#include "varnel/ledger.h"

namespace varnel::desktop {

namespace lg = varnel::ledger;

namespace {

std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

LedgerCheck checkAgainstLedger(const FolderView& view) {
  LedgerCheck check;
  const std::string archive = view.archiveName();
  if (!view.archiveFound) {
    check.text = archive + " is missing from the folder";
    return check;
  }
  std::unique_ptr<lg::Ledger> ledger;
  std::vector<lg::Difference> differences;
  Status status = lg::Ledger::open(view.archivePath, lg::Access::Read, ledger);
  if (status) status = lg::verify(*ledger, differences);
  if (!status) {
    check.text = "The check could not be made: " + varnel::describe(status);
    return check;
  }
  if (differences.empty()) {
    check.agrees = true;
    check.text = archive + " agrees with its ledger: " +
                 counted(ledger->state().areaCount(), "area", "areas") + ".";
    return check;
  }
  check.canAdopt = true;
  check.text = counted(differences.size(), "area of ", "areas of ") + archive +
               (differences.size() == 1 ? " differs" : " differ") +
               " from what its ledger says (changed by another program):\n";
  for (const lg::Difference& d : differences) {
    const std::string owner = d.owner.empty() ? "the stock content" : d.owner;
    check.text += "\n" + printableName(d.area) + ": ";
    if (d.expected.empty())
      check.text += "in the archive, unknown to the ledger";
    else if (d.found.empty())
      check.text += "missing from the archive (the ledger has " + owner + ")";
    else
      check.text += "other bytes than " + owner;
  }
  check.text +=
      "\n\nAdd and Remove leave these areas alone. Taking the archive as it stands makes its "
      "content there the stock content; the add-ons lose their layers in those areas. Or put "
      "back their content from a copy of the archive kept from before: 'gsltool restore AREA... "
      "--from FILE'.";
  return check;
}

std::string adoptArchive(const FolderView& view) {
  std::unique_ptr<lg::Ledger> ledger;
  std::vector<lg::Difference> differences;
  Status status = lg::Ledger::open(view.archivePath, lg::Access::Write, ledger);
  if (status) status = lg::verify(*ledger, differences);
  if (status) status = lg::adopt(*ledger);
  if (!status) return "The archive could not be taken as it stands: " + varnel::describe(status);
  return view.archiveName() + " taken as it stands: " +
         counted(differences.size(), "area changed in the ledger.", "areas changed in the ledger.");
}

}  // namespace varnel::desktop
