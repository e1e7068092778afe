// ledger_check.h - "Check against ledger" of the desktop program: whether
// the default archive still holds what its ledger says, in words, and the
// way out when it does not (taking the archive as it stands).
#pragma once

#include <string>

#include "folder_view.h"

namespace varnel::desktop {

struct LedgerCheck {
  bool agrees = false;
  // One line per area that differs, or why the check could not be made.
  std::string text;
  // True when taking the archive as it stands would settle the differences.
  bool canAdopt = false;
};

LedgerCheck checkAgainstLedger(const FolderView& view);
// Takes the archive as it stands as the truth of its ledger. Returns the
// message for the user: what was done, or why it failed.
std::string adoptArchive(const FolderView& view);

}  // namespace varnel::desktop
