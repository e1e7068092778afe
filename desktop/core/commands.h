// commands.h - Add and Remove as the desktop program runs them: one plan of
// the default archive's ledger for the selected entries, a question when
// the plan does more than add new areas or take them out again, then the
// plan applied and a closing message. A front-end shows the progress and
// the question through Frontend; the texts are made here.
#pragma once

#include <string>
#include <vector>

#include "folder_view.h"
#include "varnel/ledger.h"

namespace varnel::desktop {

enum class Command { Add, Remove };

// The question before a plan is applied: the plan summed up per add-on,
// and every step for a details area.
struct Question {
  std::string text;
  std::string details;
};

// What a front-end does while a command runs; waiting() and waited() are
// called while another program holds a lock that the command needs, and
// False from waiting() stops the wait with nothing changed.
class Frontend : public Waiter {
 public:
  // Called first with position 0 to give the maximum, the number of
  // entries; then once per entry, selected or not, before the entry is
  // looked at, with position 1 to maximum.
  virtual void progress(int position, int maximum) = 0;
  // Shows the question; true to go on. The front-end's default answer is No.
  virtual bool confirm(const Question& question) = 0;
};

// A selected entry that was not processed, and why.
struct NotProcessed {
  std::string name;
  std::string reason;
};

struct Outcome {
  bool cancelled = false;  // the question was answered No: nothing changed
  // The two counts of the closing message: the selected files, and the
  // areas those files hold (none for a file that cannot be read),
  // whatever happened to them.
  int files = 0;
  int areas = 0;
  bool applied = false;  // a plan was applied
  // What happened: the numbers of the plan applied.
  ledger::Counts counts;
  // In list order within each cause; a file the archive kept from being
  // processed names the archive in its reason.
  std::vector<NotProcessed> notProcessed;
  std::string archiveProblem;  // why the archive could not be changed, if so
  std::string message;         // the closing message
};

// Runs a command on the entries of a folder view whose indexes are in
// `selected`. The batch goes in list order, top first.
Outcome runCommand(const FolderView& view, Command command, const std::vector<bool>& selected,
                   Frontend& frontend);

// Puts the selected installed add-ons on top, in list order, so that every
// area each holds shows its content again (what covered it is kept below
// it). Returns the message for the user.
std::string putOnTop(const FolderView& view, const std::vector<bool>& selected);

// The question for a plan, or nothing (empty text) when nothing needs
// asking: an Add whose areas are all new (or unchanged), a Remove that
// leaves no area alone.
Question questionFor(const ledger::Plan& plan, const std::string& archiveName);
// The closing message of an outcome.
std::string closingMessage(const Outcome& outcome, Command command, const FolderView& view);

}  // namespace varnel::desktop
