// ledger_model.h - what the tests of the install ledger share: archives and
// add-ons of given areas, installs and uninstalls as the programs make
// them, the check that the archive holds the tops of the stacks, a model of
// the stacks kept by the test alone, and the random sequences of installs
// and uninstalls checked against it. They work on whatever platform the
// test is built with (real files, or the in-memory platform).
#pragma once

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "varnel/ledger.h"

namespace vt {

using Areas = std::map<std::string, Bytes>;

Areas areasOfFile(const std::string& path);
// An archive of these areas, in name order.
Bytes stockArchive(const Areas& areas);
void writeAddon(const std::string& path, const Areas& areas);

struct LedgerOutcome {
  bool ok = false;
  std::string error;
  varnel::ledger::Plan plan;
};
// Opens the ledger for writing, plans and applies.
LedgerOutcome ledgerRun(const std::string& archive, bool install,
                        const std::vector<std::string>& addons);

// Opens the ledger and closes it again: true when it could be opened, else
// `status` says why.
bool opensLedger(const std::string& archive, varnel::ledger::Access access, varnel::Status& status);
// What verify finds; none when it fails, with `status` saying why.
std::vector<varnel::ledger::Difference> differences(varnel::ledger::Ledger& ledger,
                                                    varnel::Status& status);
// What layoutDifference finds; "" when it fails, with `status` saying why.
std::string layoutDifference(varnel::ledger::Ledger& ledger, varnel::Status& status);

// The ledger as the library reads it: "" when the archive holds exactly the
// tops of the stacks and the store every layer below them.
std::string ledgerFault(const std::string& archive);

// Turns the directory of an archive end for end (each entry keeps its
// offset), so that it is no longer in name order.
void reverseDirectory(Bytes& archive);

// A model of the stacks, kept by the test alone.
class StackModel {
 public:
  explicit StackModel(const Areas& stock);
  void install(const std::string& addon, const Areas& areas);
  void uninstall(const std::string& addon);
  Areas tops() const;
  const std::vector<std::string>& order() const { return order_; }

 private:
  long position(const std::string& owner) const;
  void prune();
  std::map<std::string, std::vector<std::pair<std::string, Bytes>>> stacks_;
  std::vector<std::string> order_;
};

// Random installs, uninstalls and reinstalls of changed files of five
// add-ons whose names overlap each other's and the stock archive's, in
// `rounds` rounds of `steps` steps, each round on a stock archive of its own
// in a fresh folder; every other round (the first one when foreignFirst)
// the stock archive is laid out as other tools may leave one. After every
// step the archive holds the model's tops and the ledger verifies, and with
// nothing installed it is the stock file byte for byte; at the end of a
// round, uninstalling everything gives back the stock file. Adds the steps
// made to `steps` done.
void randomLedgerSequences(std::mt19937& rng, int rounds, int stepsPerRound, bool foreignFirst,
                           int& stepsDone);

}  // namespace vt
