// mainwindow_test.cpp - the main window driven as a user drives it, on a
// temporary folder holding real archives built from bytes.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commandline.h"
#include "mainwindow.h"
#include "modal.h"
#include "support/addon_fixtures.h"
#include "support/map_fixtures.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The add-on fixtures, by short names.
constexpr auto area = &vt::addonArea;
// The second argument picks the bytes: one name with two different numbers gives two different
// contents. Where content matters, the tests use 3 for the default archive's own areas, 7 for
// add-ons, and 8 or 9 for bytes that must differ from an add-on's.
constexpr auto dataOf = &vt::addonData;
// Builds a whole archive from area names, with the contents dataOf gives for the same number. That
// is why an area installed from archiveOf(names, 7) can be checked against dataOf(name, 7).
constexpr auto archiveOf = &vt::addonArchive;

// The custom archives of the table rows, in list order, with their areas.
const std::vector<std::pair<std::string, std::vector<std::string>>> kCustoms = {
    {"a.gsl", {area("00a1"), area("00a2")}},
    {"b.gsl", {area("00b1")}},
    {"c.gsl", {area("00c1"), area("00c2"), area("00c3")}},
};

// Reads the file from disk on each call, so it can be used in the middle of a run to see what the
// archive holds at that moment. The set drops the order of the areas, so comparisons depend on the
// names alone.
std::set<std::string> namesIn(const std::string& path) {
  std::set<std::string> out;
  for (const auto& [name, data] : vt::areasOf(vt::readFile(path))) out.insert(name);
  return out;
}

// The texts come in row order, so comparing the result with a list checks the sorting as well as
// which entries are there.
QStringList itemsOf(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// Walks the rows from the top, so the result rises by row number whatever order the rows were
// clicked in. Expected lists must be written the same way, as {0, 2, 3}.
QList<int> selectedRows(const QListWidget* list) {
  QList<int> out;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->isSelected()) out << i;
  return out;
}

// Whether each of the window's five buttons is enabled.
std::map<QString, bool> buttonStates(const QWidget& form) {
  std::map<QString, bool> out;
  // The lookup result is used without a null check, so the form passed in must have all five
  // buttons under these object names.
  for (const char* name : {"Button1", "Button2", "Button3", "Button4", "Button5"})
    out[name] = form.findChild<QPushButton*>(name)->isEnabled();
  return out;
}

// MainWindow::folder() is compared with this string as it stands, so the trailing slash is part of
// the form the window is given and gives back.
QString folderOf(const vt::TempDir& dir) {
  return QString::fromStdString(dir.path() + "/");
}

// What the closing message box showed.
struct Closing {
  QString text;
  QString title;
  // Starts as NoIcon, so a box that was not read cannot pass for the Information or Warning one a
  // test expects.
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  // The parent of the box, kept only to compare with the address of the form; nothing is owned
  // through it.
  QWidget* owner = nullptr;
  // The five buttons' states at the moment the box was read, before OK is pressed and the command
  // goes on to enable them again.
  std::map<QString, bool> enabledWhileShown;
  // Stays false when no message box was read. Tests that expect silence check it, and a Closing
  // used a second time must be reset first or the old true remains.
  bool seen = false;
};

// Reads the closing message box into `closing` and presses its OK button.
void readAndClose(QMessageBox& box, Closing& closing, const MainWindow& form) {
  // Set before anything else, so that an observer running during the box, such as the paint filter
  // of buttonsStayDisabledUntilTheMessageCloses, already sees the run as over.
  closing.seen = true;
  closing.text = box.text();
  closing.title = box.windowTitle();
  closing.icon = box.icon();
  closing.buttons = box.standardButtons();
  closing.owner = box.parentWidget();
  closing.enabledWhileShown = buttonStates(form);
  // The click comes last: it ends the box, and the command that opened it goes on, so the texts
  // and button states have to be copied out before.
  QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
}

// Arms a person who reads the next message box and presses its OK button.
void answerMessageBox(Closing& closing, MainWindow& form) {
  // Call this before the click that opens the box: that click does not return until the box is
  // closed, so nothing after it could answer. The lambda keeps references, so `closing` and `form`
  // must live until the box has been handled.
  vt::onNextModal([&closing, &form](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    // A failed QVERIFY returns from this lambda only. The failure is recorded, the test itself
    // goes on, and `closing.seen` stays false.
    QVERIFY(box != nullptr);
    // The box is read and clicked only once it is on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(box));
    readAndClose(*box, closing, form);
  });
}

// What the confirmation before an Add showed.
struct Question {
  QString text;
  // The text behind the box's details button, where the areas of the plan are listed one by one.
  QString details;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  // Stays false if the first box was already the closing message, which is how a test tells that
  // nobody was asked.
  bool seen = false;
};

// Arms a person who answers the next message box if it asks a question (Yes
// or No), and then reads and closes the closing message, if one comes.
void answerQuestionThenClose(Question& question, bool yes, Closing& closing, MainWindow& form) {
  // One handler serves both courses, so a test need not know beforehand whether a question comes:
  // it arms this once and looks at `question.seen` afterwards. `yes` is copied; the other captures
  // are references that must outlive the click.
  vt::onNextModal([&question, yes, &closing, &form](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    QVERIFY(box != nullptr);
    // The Yes button tells the two kinds of box apart, since the closing message has only OK.
    if (box->button(QMessageBox::Yes) == nullptr) {
      // No question: this is the closing message.
      readAndClose(*box, closing, form);
      return;
    }
    question.seen = true;
    question.text = box->text();
    question.details = box->detailedText();
    question.icon = box->icon();
    question.buttons = box->standardButtons();
    // The closing message opens while the click on Yes is still being handled, so its reader must
    // be armed before that click. After No nothing is armed, as no closing message is expected.
    if (yes) answerMessageBox(closing, form);
    QTest::mouseClick(box->button(yes ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
  });
}

// The files of a folder, the ledger's folder left out.
std::vector<std::string> filesOf(const vt::TempDir& dir) {
  std::vector<std::string> names;
  // The size test must come first: for "a.gsl" with its 5 characters, size() - 7 would wrap round
  // to a huge position and compare would throw. "cfs2.gsl.ledger" has 15 characters, is compared
  // from position 8 and is left out, while "cfs2.gsl.lock" stays in.
  for (const std::string& n : dir.names())
    if (n.size() < 7 || n.compare(n.size() - 7, 7, ".ledger") != 0) names.push_back(n);
  // Sorted so that two listings of the folder can be compared as vectors.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and calls a slot named X_data
// first to fill the table for X. The window tests make their own temporary folder and MainWindow,
// so files do not carry over from one to the next. The remembered folder does, since it lives in
// the settings; startedFromTheMenu therefore sets it itself before each case.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // The remembered folder goes to a settings file of the test's own.
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  void formLayout_data();
  void formLayout();
  void formSettings();
  void listsCustomArchives_data();
  void listsCustomArchives();
  void refreshRereadsTheFolder();
  void extendedSelection();
  void addAndRemove_data();
  void addAndRemove();
  void addAsksBeforeReplacing_data();
  void addAsksBeforeReplacing();
  void removeRestoresWhatWasReplaced();
  void installedAddonsAreMarked();
  void linksToTheDefaultArchiveAreNotListed();
  void buttonsStayDisabledUntilTheMessageCloses();
  void buttonsDisabledInOrder();
  void fileDeletedBeforeAdd();
  void waitingForAnotherProgramShowsABusyBoxThatCancels();
  void exitClosesTheWindow();
  void resizingGrowsTheList();
  void everyEntryStateIsShown();
  void missingArchiveOffersAnotherFolder();
  void aLedgerThatCannotBeUsedIsExplained();
  void checkAgainstLedgerOffersToTakeTheArchive();
  void putOnTopShowsTheAddonAgain();
  void commandLine_data();
  void commandLine();
  void startedFromTheMenu();
};

void MainWindowTest::formLayout_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("parent");
  // Relative to the parent, as QWidget::geometry() gives it: Button1 at (24, 240) in GroupBox1,
  // itself at (16, 8), lies at (40, 248) in the window.
  QTest::addColumn<QRect>("geometry");
  // Empty for the list and the progress bar; formLayout compares captions only for buttons, labels
  // and group boxes.
  QTest::addColumn<QString>("caption");
  QTest::newRow("Label1") << "Label1"
                          << "MainWindow" << QRect(224, 96, 121, 41)
                          << "Add selected gobs to the default GSL";
  QTest::newRow("Label2") << "Label2"
                          << "MainWindow" << QRect(224, 200, 121, 41)
                          << "Remove selected gobs from the default GSL";
  QTest::newRow("GroupBox1") << "GroupBox1"
                             << "MainWindow" << QRect(16, 8, 193, 273) << "Available Custom Gobs";
  QTest::newRow("ListBox1") << "ListBox1"
                            << "GroupBox1" << QRect(24, 24, 145, 201) << "";
  QTest::newRow("Button1") << "Button1"
                           << "GroupBox1" << QRect(24, 240, 145, 25) << "Refresh List";
  QTest::newRow("Button2") << "Button2"
                           << "MainWindow" << QRect(288, 256, 65, 25) << "Exit";
  QTest::newRow("Button3") << "Button3"
                           << "MainWindow" << QRect(216, 56, 137, 25) << "Add";
  QTest::newRow("Button4") << "Button4"
                           << "MainWindow" << QRect(216, 160, 137, 25) << "Remove";
  QTest::newRow("ProgressBar1") << "ProgressBar1"
                                << "MainWindow" << QRect(216, 16, 137, 9) << "";
  QTest::newRow("Button5") << "Button5"
                           << "MainWindow" << QRect(216, 256, 65, 25) << "About";
}

void MainWindowTest::formLayout() {
  QFETCH(QString, name);
  QFETCH(QString, parent);
  QFETCH(QRect, geometry);
  QFETCH(QString, caption);
  vt::TempDir dir;
  // The window is not shown here, so the constructor alone must have put the widgets in place. The
  // folder is empty, and the list must keep its full rectangle even with no default archive.
  MainWindow form(folderOf(dir));
  auto* w = form.findChild<QWidget*>(name);
  QVERIFY(w != nullptr);
  QCOMPARE(w->parentWidget()->objectName(), parent);
  QCOMPARE(w->geometry(), geometry);
  // The casts choose the checks by the widget's real type. A widget that is none of the three,
  // like the list, has been checked for its parent and geometry only.
  if (auto* b = qobject_cast<QAbstractButton*>(w)) QCOMPARE(b->text(), caption);
  if (auto* l = qobject_cast<QLabel*>(w)) {
    QCOMPARE(l->text(), caption);
    QVERIFY(l->wordWrap());
    // The mask leaves only the horizontal bits, so the vertical alignment of the labels is not
    // fixed by this test.
    QCOMPARE(l->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  }
  if (auto* g = qobject_cast<QGroupBox*>(w)) QCOMPARE(g->title(), caption);
}

void MainWindowTest::formSettings() {
  vt::TempDir dir;
  MainWindow form(folderOf(dir));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  // The title shows the folder in use.
  QCOMPARE(form.windowTitle(),
           QString::fromUtf8("Varnel \u2014 ") +
               QDir::toNativeSeparators(QDir(QString::fromStdString(dir.path())).absolutePath()));
  // It opens at the laid-out size, which is also its smallest; it grows.
  QCOMPARE(form.size(), QSize(364, 287));
  QCOMPARE(form.minimumSize(), QSize(364, 287));
  // A window of fixed size would have its maximum equal to its minimum of 364 by 287 and fail
  // here.
  QVERIFY(form.maximumWidth() > 364 && form.maximumHeight() > 287);
  QCOMPARE(form.folder(), folderOf(dir));

  auto* list = form.findChild<QListWidget*>("ListBox1");
  QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  // The window puts the entries in order itself, in the way listsCustomArchives checks, so the
  // widget's own sorting has to stay off.
  QVERIFY(!list->isSortingEnabled());
  auto* bar = form.findChild<QProgressBar*>("ProgressBar1");
  // The range before any run. A command then sets the maximum to the number of entries in the
  // list, as addAndRemove checks.
  QCOMPARE(bar->minimum(), 0);
  QCOMPARE(bar->maximum(), 100);
  QCOMPARE(bar->value(), 0);

  // Tab order: the list, Refresh List, Exit, Add, Remove, About; with no
  // default archive in the folder, the offer of another folder comes
  // right after the list.
  QStringList chain;
  QWidget* w = list;
  // The focus chain is a ring, so the walk starts at the list and ends when it is back there. The
  // test comes after the step because the start is also the end: a plain while loop would not run
  // once.
  do {
    // The chain also holds widgets that Tab passes over, such as labels and the group box; only
    // those with the TabFocus bit count for the order.
    if (w->focusPolicy() & Qt::TabFocus) chain << w->objectName();
    w = w->nextInFocusChain();
  } while (w != list);
  QCOMPARE(chain, QStringList({"ListBox1", "ChooseFolder", "Button1", "Button2", "Button3",
                               "Button4", "Button5"}));
}

void MainWindowTest::listsCustomArchives_data() {
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<QStringList>("folders");
  QTest::addColumn<QStringList>("expected");
  // What each name proves: ".hidden.gsl" is listed although hidden, "c.Gsl" shows that the
  // extension matches in any case, "CFS2.GSL" is left out as the default archive, "d.gsl.bak" and
  // "e.gs" do not end in .gsl, and x.gsl is a folder rather than a file.
  QTest::newRow("mixed folder") << QStringList{"b.gsl",    "A.GSL",     ".hidden.gsl", "c.Gsl",
                                               "CFS2.GSL", "notes.txt", "d.gsl.bak",   "e.gs"}
                                << QStringList{"x.gsl"}
                                << QStringList{".hidden.gsl", "A.GSL", "b.gsl", "c.Gsl"};
  QTest::newRow("only the default archive")
      << QStringList{"cfs2.gsl"} << QStringList{} << QStringList{};
  QTest::newRow("default archive in mixed case")
      << QStringList{"Cfs2.Gsl", "zz.gsl"} << QStringList{"sub.GSL"} << QStringList{"zz.gsl"};
  QTest::newRow("empty folder") << QStringList{} << QStringList{} << QStringList{};
  // The expected order is that of the names in upper case. '_' (95) comes after 'B' (66), so
  // _x.gsl is last; compared in lower case it would come before 'a' (97) and be first. alpha.gsl
  // precedes ALPHA2.gsl because '.' (46) is below '2' (50).
  QTest::newRow("sorted without regard to case")
      << QStringList{"Beta.gsl", "alpha.gsl", "ALPHA2.gsl", "_x.gsl"} << QStringList{}
      << QStringList{"alpha.gsl", "ALPHA2.gsl", "Beta.gsl", "_x.gsl"};
}

void MainWindowTest::listsCustomArchives() {
  QFETCH(QStringList, files);
  QFETCH(QStringList, folders);
  QFETCH(QStringList, expected);
  vt::TempDir dir;
  for (const auto& f : files)
    vt::writeFile(dir.file(f.toStdString()), archiveOf({area("0001")}, 1));
  // Folders whose names end like an archive's; the list must look at what an entry is and not only
  // at its name.
  for (const auto& f : folders) fs::create_directory(dir.file(f.toStdString()));
  MainWindow form(folderOf(dir));
  QCOMPARE(itemsOf(form.findChild<QListWidget*>("ListBox1")), expected);
}

void MainWindowTest::refreshRereadsTheFolder() {
  vt::TempDir dir;
  vt::writeFile(dir.file("b.gsl"), archiveOf({area("00b1")}, 1));
  MainWindow form(folderOf(dir));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto* list = form.findChild<QListWidget*>("ListBox1");
  // Selected so that the later check has a selection for Refresh to drop.
  list->item(0)->setSelected(true);

  // The list changes only when asked.
  vt::writeFile(dir.file("a.gsl"), archiveOf({area("00a1")}, 1));
  // Beside the archive, what an edit killed while it wrote leaves (no
  // process has that id), and what this running process is writing.
  const std::string dead = "cfs2.gsl.2147483000-1.varnel-part";
  // The number after the archive's name is the writer's process id. With this process's own id the
  // part file belongs to a writer that is still alive, so it has to survive the clearing.
  const std::string running =
      "cfs2.gsl." + std::to_string(QCoreApplication::applicationPid()) + "-1.varnel-part";
  vt::writeText(dir.file(dead), "half written");
  vt::writeText(dir.file(running), "being written");
  QCOMPARE(itemsOf(list), QStringList{"b.gsl"});
  QTest::mouseClick(form.findChild<QPushButton*>("Button1"), Qt::LeftButton);
  QCOMPARE(itemsOf(list), QStringList({"a.gsl", "b.gsl"}));
  // Refresh builds the list anew and leaves nothing selected, unlike Add and Remove, which keep
  // the selection. Code that refreshes and then runs a command must select again.
  QVERIFY(selectedRows(list).isEmpty());
  // Listing the folder cleared the dead writer's part file only.
  QVERIFY(!vt::fileExists(dir.file(dead)));
  QVERIFY(vt::fileExists(dir.file(running)));
}

void MainWindowTest::extendedSelection() {
  vt::TempDir dir;
  for (const char* n : {"a.gsl", "b.gsl", "c.gsl", "d.gsl"})
    vt::writeFile(dir.file(n), archiveOf({area("0001")}, 1));
  MainWindow form(folderOf(dir));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto* list = form.findChild<QListWidget*>("ListBox1");
  // The click goes to the viewport because visualItemRect gives its rectangle in the viewport's
  // coordinates, not in those of the list around it.
  auto click = [list](int row, Qt::KeyboardModifiers mods) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, mods,
                      list->visualItemRect(list->item(row)).center());
  };
  // A plain click also sets the anchor: the Shift click on row 2 then selects from row 0 to row 2.
  click(0, Qt::NoModifier);
  QCOMPARE(selectedRows(list), QList<int>({0}));
  click(2, Qt::ShiftModifier);
  QCOMPARE(selectedRows(list), QList<int>({0, 1, 2}));
  // Control toggles one row and leaves the others, so this click takes row 1 out of the range and
  // the next one adds row 3.
  click(1, Qt::ControlModifier);
  QCOMPARE(selectedRows(list), QList<int>({0, 2}));
  click(3, Qt::ControlModifier);
  QCOMPARE(selectedRows(list), QList<int>({0, 2, 3}));
  // A plain click replaces the whole selection, here {0, 2, 3} by {1}.
  click(1, Qt::NoModifier);
  QCOMPARE(selectedRows(list), QList<int>({1}));
}

void MainWindowTest::addAndRemove_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<bool>("withCustoms");
  QTest::addColumn<QString>("destinationName");  // empty: no default archive
  QTest::addColumn<QStringList>("destination");
  // Whether the default archive holds the custom archives' areas with their
  // bytes, as merging them once did; otherwise other bytes of those names.
  QTest::addColumn<bool>("merged");
  QTest::addColumn<QList<int>>("selected");
  QTest::addColumn<bool>("confirm");  // a confirmation comes first and is answered Yes
  // The first two counts speak of the selected files and the areas in them, even where nothing
  // could be done. What really changed stands in the part after "In cfs2.gsl:", which is missing
  // when the archive was left alone. FOLDER is replaced by the test's own folder.
  QTest::addColumn<QString>("message");
  // The names of the areas expected in the default archive afterwards, in any order, as the test
  // sorts them.
  QTest::addColumn<QStringList>("after");

  // The two base areas are in none of the custom archives, so they must come through each row
  // unchanged in name.
  const QString base1 = QString::fromStdString(area("0b01"));
  const QString base2 = QString::fromStdString(area("0b02"));
  auto q = [](const char* tag) { return QString::fromStdString(area(tag)); };

  // Rows 0 and 2 are a.gsl with 2 areas and c.gsl with 3: 2 files, 5 areas. b.gsl between them is
  // not selected, so 00b1 must not turn up.
  QTest::newRow("add two, skipping one")
      << "Add" << true << "cfs2.gsl" << QStringList{base1, base2} << false << QList<int>{0, 2}
      << false << "2 gob files processed\n\n5 gob areas inserted\n\nIn cfs2.gsl:\n5 areas added"
      << QStringList{base1, base2, q("00a1"), q("00a2"), q("00c1"), q("00c2"), q("00c3")};
  // The archive already holds 00a1 with other bytes, so of a.gsl's two areas 00a2 is added and
  // 00a1 is replaced. Covering a stock area is what makes Add ask first.
  QTest::newRow("add replacing an area")
      << "Add" << true << "cfs2.gsl" << QStringList{base1, q("00a1")} << false << QList<int>{0}
      << true
      << "1 gob files processed\n\n2 gob areas inserted\n\nIn cfs2.gsl:\n1 area added\n1 area "
         "replaced (kept for when the add-on goes)"
      << QStringList{base1, q("00a1"), q("00a2")};
  // The message names the archive as it is spelled on disk, CFS2.GSL, and the add-on goes into
  // that file instead of a new cfs2.gsl beside it.
  QTest::newRow("add into an upper-case default archive")
      << "Add" << true << "CFS2.GSL" << QStringList{base1} << false << QList<int>{1} << false
      << "1 gob files processed\n\n1 gob areas inserted\n\nIn CFS2.GSL:\n1 area added"
      << QStringList{base1, q("00b1")};
  // An empty selection is not refused: the run goes over the list, changes nothing and still ends
  // with the closing message.
  QTest::newRow("add with nothing selected")
      << "Add" << true << "cfs2.gsl" << QStringList{base1} << false << QList<int>{} << false
      << "0 gob files processed\n\n0 gob areas inserted" << QStringList{base1};
  QTest::newRow("add with an empty list")
      << "Add" << false << "cfs2.gsl" << QStringList{base1} << false << QList<int>{} << false
      << "0 gob files processed\n\n0 gob areas inserted" << QStringList{base1};
  // The area is counted because b.gsl itself could be read; the last line says why it went
  // nowhere. No default archive is created.
  QTest::newRow("add without a default archive")
      << "Add" << true << "" << QStringList{} << false << QList<int>{1} << false
      << "1 gob files processed\n\n1 gob areas inserted\n\ncfs2.gsl is missing from FOLDER"
      << QStringList{};
  // Here `merged` gives the areas the very bytes of a.gsl and c.gsl, so both count as installed
  // without ever having been added by this program.
  QTest::newRow("remove two, skipping one")
      << "Remove" << true << "cfs2.gsl"
      << QStringList{base1, q("00a1"), q("00a2"), q("00b1"), q("00c1"), q("00c2"), q("00c3")}
      << true << QList<int>{0, 2} << true  // their stock content was never known
      << "2 gob files processed\n\n5 gob areas removed\n\nIn cfs2.gsl:\n5 areas removed"
      << QStringList{base1, q("00b1")};
  // The archive holds only 00c2 of c.gsl's three areas, which is not enough for it to count as
  // installed. Nothing is taken out, yet the count above still gives all 3 areas of the file.
  QTest::newRow("remove one only partly held")
      << "Remove" << true << "cfs2.gsl" << QStringList{q("00b1"), q("00c2")} << true
      << QList<int>{2} << false
      << "1 gob files processed\n\n3 gob areas removed\n\nNot processed:\nc.gsl: not installed"
      << QStringList{q("00b1"), q("00c2")};
  // The names of a.gsl and b.gsl are all there but with other bytes, so neither counts as
  // installed. Matching by name alone would delete areas that belong to the archive.
  QTest::newRow("remove ones never installed")
      << "Remove" << true << "cfs2.gsl" << QStringList{base1, q("00a1"), q("00a2"), q("00b1")}
      << false << QList<int>{0, 1} << false
      << "2 gob files processed\n\n3 gob areas removed\n\nNot processed:\na.gsl: not "
         "installed\nb.gsl: not installed"
      << QStringList{base1, q("00a1"), q("00a2"), q("00b1")};
  QTest::newRow("remove without a default archive")
      << "Remove" << true << "" << QStringList{} << false << QList<int>{0, 2} << false
      << "2 gob files processed\n\n5 gob areas removed\n\ncfs2.gsl is missing from FOLDER"
      << QStringList{};
}

void MainWindowTest::addAndRemove() {
  QFETCH(QString, command);
  QFETCH(bool, withCustoms);
  QFETCH(QString, destinationName);
  QFETCH(QStringList, destination);
  QFETCH(bool, merged);
  QFETCH(QList<int>, selected);
  QFETCH(bool, confirm);
  QFETCH(QString, message);
  QFETCH(QStringList, after);

  vt::TempDir dir;
  // The names of all custom areas together, needed below to tell them from the base areas.
  std::set<std::string> customNames;
  for (const auto& [file, names] : kCustoms) customNames.insert(names.begin(), names.end());
  if (withCustoms) {
    for (const auto& [file, names] : kCustoms) vt::writeFile(dir.file(file), archiveOf(names, 7));
  }
  std::vector<vt::Area> destAreas;
  for (const auto& n : destination) {
    const std::string name = n.toStdString();
    // In a merged row 00a1 gets content 7, the same as in a.gsl, while 0b01 is no custom area and
    // keeps 3. In the other rows everything gets 3, so a shared name never means shared bytes.
    destAreas.push_back({name, dataOf(name, merged && customNames.count(name) ? 7 : 3)});
  }
  // With an empty name there is no default archive, and each later use of this path is either
  // guarded or comes after the early return.
  const std::string destPath = dir.file(destinationName.toStdString());
  if (!destinationName.isEmpty()) vt::writeFile(destPath, vt::buildArchive(destAreas));
  const vt::Bytes destBefore = destinationName.isEmpty() ? vt::Bytes{} : vt::readFile(destPath);
  // Taken before the window is built, because building it already reads the ledger and leaves the
  // lock file. The lock's name is added to this list further down.
  std::vector<std::string> filesBefore = filesOf(dir);

  MainWindow form(folderOf(dir));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto* list = form.findChild<QListWidget*>("ListBox1");
  auto* bar = form.findChild<QProgressBar*>("ProgressBar1");
  const QStringList items = itemsOf(list);
  // Rows are set directly, without clicks, so a table row can choose them freely; they must exist
  // in the list, which is why the empty list goes with an empty selection.
  for (int row : selected) list->item(row)->setSelected(true);

  Closing closing;
  Question question;
  // Answers Yes if asked. In rows without a confirmation the first box is the closing message, and
  // `question.seen` stays false.
  answerQuestionThenClose(question, true, closing, form);
  QTest::mouseClick(form.findChild<QPushButton*>(command == "Add" ? "Button3" : "Button4"),
                    Qt::LeftButton);

  // Checks both directions: a missing question fails as well as one that was not called for.
  QCOMPARE(question.seen, confirm);
  QVERIFY(closing.seen);
  // The folder of a missing default archive is the folder in use.
  message.replace(
      QStringLiteral("FOLDER"),
      QDir::toNativeSeparators(QDir(QString::fromStdString(dir.path())).absolutePath()));
  QCOMPARE(closing.text, message);
  QCOMPARE(closing.title, QString("Varnel"));
  QCOMPARE(closing.icon, QMessageBox::Information);
  QCOMPARE(closing.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

  // The bar runs over the whole list, selected or not, and stays full.
  QCOMPARE(bar->maximum(), items.size());
  // With three entries the bar ends at 3 of 3 even if only one was selected.
  QCOMPARE(bar->value(), items.size());
  // The list and its selection are as they were.
  QCOMPARE(itemsOf(list), items);
  QCOMPARE(selectedRows(list), selected);

  // Nothing but the default archive (and its ledger) changed in the folder;
  // reading its ledger for the list, as every edit, leaves its lock file
  // beside it.
  if (!destinationName.isEmpty()) filesBefore.push_back(destinationName.toStdString() + ".lock");
  // The lock's name was put at the end, so the list is sorted again to match what filesOf returns.
  std::sort(filesBefore.begin(), filesBefore.end());
  // Anything left behind by the run, such as a part file or a new archive, would show here as an
  // extra name.
  QCOMPARE(filesOf(dir), filesBefore);
  if (destinationName.isEmpty()) return;

  const auto areas = vt::areasOf(vt::readFile(destPath));
  QStringList names;
  for (const auto& [name, data] : areas) names << QString::fromStdString(name);
  // The areas read back come in order of name, so the expected names are sorted the same way
  // before the comparison.
  std::sort(after.begin(), after.end());
  QCOMPARE(names, after);
  // An empty string means that no fault was found in the archive's structure; otherwise the text
  // of the fault appears in the failure.
  QCOMPARE(vt::invariantFault(vt::readFile(destPath)), std::string());
  // Without a line on what changed in it, the archive is byte for byte as it was.
  if (!message.contains("\n\nIn ")) QVERIFY(vt::readFile(destPath) == destBefore);

  // An inserted area carries the data of its source.
  if (command == "Add") {
    // Uses a list row as an index into kCustoms. This holds because a.gsl, b.gsl and c.gsl are
    // sorted alike in both and the default archive is not listed.
    for (int row : selected) {
      for (const auto& name : kCustoms[row].second) QVERIFY(areas.at(name) == dataOf(name, 7));
    }
  }
}

void MainWindowTest::addAsksBeforeReplacing_data() {
  QTest::addColumn<bool>("yes");
  QTest::newRow("Yes installs") << true;
  QTest::newRow("No changes nothing") << false;
}

// An Add that would put areas over stock ones, or over another add-on's,
// lists them and asks first.
void MainWindowTest::addAsksBeforeReplacing() {
  QFETCH(bool, yes);
  vt::TempDir dir;
  for (const auto& [file, names] : kCustoms) vt::writeFile(dir.file(file), archiveOf(names, 7));
  // a2.gsl holds one area of a.gsl's, with other bytes.
  vt::writeFile(dir.file("a2.gsl"), archiveOf({area("00a2")}, 9));
  const std::string destPath = dir.file("cfs2.gsl");
  // Of the custom areas only 00c1 is in the stock archive, with content 3, so c.gsl will replace
  // one stock area and bring two new ones.
  vt::writeFile(destPath, archiveOf({area("0b01"), area("00c1")}, 3));
  MainWindow form(folderOf(dir));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto* list = form.findChild<QListWidget*>("ListBox1");
  // a2.gsl sorts between a.gsl and b.gsl, which moves c.gsl to row 3 instead of the row 2 it has
  // in the other tests.
  QCOMPARE(itemsOf(list), QStringList({"a.gsl", "a2.gsl", "b.gsl", "c.gsl"}));

  // a.gsl first, alone: nothing of it is replaced, so nobody is asked.
  list->item(0)->setSelected(true);
  Closing closing;
  Question question;
  answerQuestionThenClose(question, true, closing, form);
  QTest::mouseClick(form.findChild<QPushButton*>("Button3"), Qt::LeftButton);
  QVERIFY(!question.seen);
  QCOMPARE(closing.text,
           QString("1 gob files processed\n\n2 gob areas inserted\n\nIn cfs2.gsl:\n2 areas added"));

  // Add keeps the selection, so a.gsl would otherwise be installed again along with the next two.
  list->clearSelection();
  list->item(1)->setSelected(true);
  list->item(3)->setSelected(true);
  // Taken after the first Add, so after No the archive must still be the one with a.gsl installed,
  // byte for byte.
  const vt::Bytes before = vt::readFile(destPath);
  // Both records are reset, or `seen` from the first Add would make the check for silence after No
  // fail.
  closing = Closing{};
  question = Question{};
  answerQuestionThenClose(question, yes, closing, form);
  QTest::mouseClick(form.findChild<QPushButton*>("Button3"), Qt::LeftButton);
  QVERIFY(question.seen);
  QCOMPARE(question.icon, QMessageBox::Question);
  QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
  // a2.gsl's only area, 00a2, is at this point a.gsl's; c.gsl brings 00c2 and 00c3 as new and
  // covers the stock 00c1. The order of the lines is the order of installing.
  QCOMPARE(question.text,
           QString("Adding 2 add-ons to cfs2.gsl, in the order of the list, top first (a later "
                   "one goes over an earlier one):\n"
                   "\na2.gsl: replaces 1 area of a.gsl"
                   "\nc.gsl: 2 new areas; replaces 1 stock area"
                   "\n\nWhat is replaced or hidden is kept, and comes back when the add-on on "
                   "top is removed."
                   "\n\nAdd anyway?"));
  // Every area of the plan in the details, the folder left out.
  for (const char* tag : {"00a2", "00c1", "00c2", "00c3"})
    QVERIFY2(question.details.contains(QString::fromStdString(area(tag))),
             qPrintable(question.details));
  QVERIFY(!question.details.contains(QString::fromStdString(dir.path())));
  // The buttons come back after either answer, although after No there was no closing message to
  // wait for.
  for (const auto& [name, enabled] : buttonStates(form)) QVERIFY(enabled);
  if (!yes) {
    QVERIFY(!closing.seen);
    QVERIFY(vt::readFile(destPath) == before);
    return;
  }
  // a2.gsl has 1 area and c.gsl 3, which makes 4 inserted: 00c2 and 00c3 added, 00a2 and 00c1
  // replaced.
  QCOMPARE(closing.text, QString("2 gob files processed\n\n4 gob areas inserted\n\nIn "
                                 "cfs2.gsl:\n2 areas added\n2 areas replaced (kept for when "
                                 "the add-on goes)"));
  const auto areas = vt::areasOf(vt::readFile(destPath));
  // Content 9 is a2.gsl's; a 7 here would mean that a.gsl's area was still on top.
  QVERIFY(areas.at(area("00a2")) == dataOf(area("00a2"), 9));
  QVERIFY(areas.at(area("00c1")) == dataOf(area("00c1"), 7));
}

// Remove gives back what Add replaced, and says how many areas came back.
void MainWindowTest::removeRestoresWhatWasReplaced() {
  vt::TempDir dir;
  for (const auto& [file, names] : kCustoms) vt::writeFile(dir.file(file), archiveOf(names, 7));
  const std::string destPath = dir.file("cfs2.gsl");
  // 00c1 and 00c2 are stock and 00c3 is not, so adding c.gsl replaces two areas and adds one, and
  // removing it must undo both kinds of change.
  const vt::Bytes stock = archiveOf({area("0b01"), area("00c1"), area("00c2")}, 3);
  vt::writeFile(destPath, stock);
  MainWindow form(folderOf(dir));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto* list = form.findChild<QListWidget*>("ListBox1");
  list->item(2)->setSelected(true);
  Closing closing;
  Question question;
  answerQuestionThenClose(question, true, closing, form);
  QTest::mouseClick(form.findChild<QPushButton*>("Button3"), Qt::LeftButton);
  QCOMPARE(closing.text, QString("1 gob files processed\n\n3 gob areas inserted\n\nIn "
                                 "cfs2.gsl:\n1 area added\n2 areas replaced (kept for when the "
                                 "add-on goes)"));

  closing = Closing{};
  // No question is expected: Add kept the stock content, so Remove has something to put back. In
  // the addAndRemove row where the stock was never known, Remove asks.
  answerMessageBox(closing, form);
  // The selection from the Add still stands, so c.gsl is the one removed.
  QTest::mouseClick(form.findChild<QPushButton*>("Button4"), Qt::LeftButton);
  // Of the three areas, one leaves the archive and two give way to the stock.
  QCOMPARE(closing.text, QString("1 gob files processed\n\n3 gob areas removed\n\nIn "
                                 "cfs2.gsl:\n1 area removed\n2 areas restored"));
  // Compares names and contents of the areas, not the bytes of the file, so the archive may be
  // laid out differently from the stock one.
  QVERIFY(vt::areasOf(vt::readFile(destPath)) == vt::areasOf(stock));
}

// Installed add-ons carry an icon and a tooltip: when, how many areas they
// own, how many of those later add-ons hide.
void MainWindowTest::installedAddonsAreMarked() {
  vt::TempDir dir;
  for (const auto& [file, names] : kCustoms) vt::writeFile(dir.file(file), archiveOf(names, 7));
  vt::writeFile(dir.file("a2.gsl"), archiveOf({area("00a2")}, 9));
  // c.gsl was merged the old way: it is found installed.
  std::vector<vt::Area> dest = {{area("0b01"), dataOf(area("0b01"), 3)}};
  // All three areas of c.gsl with its own content 7, which is what makes it count as installed.
  for (const auto& n : kCustoms[2].second) dest.push_back({n, dataOf(n, 7)});
  vt::writeFile(dir.file("cfs2.gsl"), vt::buildArchive(dest));

  MainWindow form(folderOf(dir));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto* list = form.findChild<QListWidget*>("ListBox1");
  // Reads the list anew on each call, so the same lambda serves before and after the commands.
  auto marked = [&] {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
      if (!list->item(i)->icon().isNull()) out << list->item(i)->text();
    return out;
  };
  QCOMPARE(marked(), QStringList{"c.gsl"});
  QVERIFY(list->item(3)->toolTip().startsWith("c.gsl\nFound installed "));
  QVERIFY(list->item(3)->toolTip().endsWith("\n3 areas owned, 0 hidden by later add-ons"));
  QCOMPARE(list->item(3)->data(MainWindow::StateRole).toString(), QString("found installed"));
  // An entry without a state still has a tooltip, but no icon and an empty StateRole.
  QCOMPARE(list->item(0)->toolTip(), QString("a.gsl\nNot installed"));
  QCOMPARE(list->item(0)->data(MainWindow::StateRole).toString(), QString());

  list->item(0)->setSelected(true);
  list->item(1)->setSelected(true);
  Closing closing;
  Question question;
  // The test does not depend on whether a question comes here: the handler deals with both
  // courses, and only the closing message is required.
  answerQuestionThenClose(question, true, closing, form);
  QTest::mouseClick(form.findChild<QPushButton*>("Button3"), Qt::LeftButton);
  QVERIFY(closing.seen);
  // Marked at once; a.gsl's 0000a2.gob is hidden under a2.gsl's.
  QCOMPARE(marked(), QStringList({"a.gsl", "a2.gsl", "c.gsl"}));
  // The time of installing cannot be known beforehand, so the tooltip is matched by its form.
  // [0-9:]{8} stands for hh:mm:ss, and the anchors allow nothing before or after the three lines.
  const QString tip = list->item(0)->toolTip();
  QVERIFY2(
      QRegularExpression("^a.gsl\nInstalled [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z\n2 areas owned, "
                         "1 hidden by later add-ons$")
          .match(tip)
          .hasMatch(),
      qPrintable(tip));

  // Refresh keeps the marks; Remove takes them away.
  QTest::mouseClick(form.findChild<QPushButton*>("Button1"), Qt::LeftButton);
  QCOMPARE(marked(), QStringList({"a.gsl", "a2.gsl", "c.gsl"}));
  // Refresh has cleared the selection, so a2.gsl alone is selected and a.gsl stays installed.
  list->item(1)->setSelected(true);
  closing = Closing{};
  answerMessageBox(closing, form);
  QTest::mouseClick(form.findChild<QPushButton*>("Button4"), Qt::LeftButton);
  QCOMPARE(marked(), QStringList({"a.gsl", "c.gsl"}));
  // With a2.gsl gone nothing lies over a.gsl's 00a2, so the hidden count goes from 1 back to 0.
  QVERIFY(list->item(0)->toolTip().endsWith("\n2 areas owned, 0 hidden by later add-ons"));
}

void MainWindowTest::linksToTheDefaultArchiveAreNotListed() {
  vt::TempDir dir;
  vt::writeFile(dir.file("cfs2.gsl"), archiveOf({area("0b01")}, 3));
  vt::writeFile(dir.file("a.gsl"), archiveOf({area("00a1")}, 7));
  vt::writeFile(dir.file("b.gsl"), archiveOf({area("0b01"), area("00b1")}, 7));
  const vt::Bytes archive = vt::readFile(dir.file("cfs2.gsl"));
  // The target is relative and is resolved from the folder of the link, so it points at the
  // cfs2.gsl beside it.
  fs::create_symlink("cfs2.gsl", dir.file("link.gsl"));
  // A hard link has no target to follow: it is the same file under a second name, so the list must
  // compare the files themselves to leave it out.
  fs::create_hard_link(dir.file("cfs2.gsl"), dir.file("Hard.GSL"));
  MainWindow form(folderOf(dir));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto* list = form.findChild<QListWidget*>("ListBox1");
  QCOMPARE(itemsOf(list), QStringList({"a.gsl", "b.gsl"}));

  // b.gsl becomes the default archive after the list was made: it is
  // neither installed over itself nor taken out of itself.
  fs::remove(dir.file("b.gsl"));
  // The list is not refreshed after this, so row 1 still stands for b.gsl, whose name now leads to
  // the default archive.
  fs::create_hard_link(dir.file("cfs2.gsl"), dir.file("b.gsl"));
  for (const char* button : {"Button3", "Button4"}) {
    list->clearSelection();
    list->item(1)->setSelected(true);
    Closing closing;
    answerMessageBox(closing, form);
    QTest::mouseClick(form.findChild<QPushButton*>(button), Qt::LeftButton);
    // The count is 1, not 2: b.gsl is now the archive with its single area 0b01, no longer the
    // file with two areas that was there when the list was made.
    QCOMPARE(closing.text, QString("1 gob files processed\n\n1 gob areas %1\n\nNot "
                                   "processed:\nb.gsl: the same file as cfs2.gsl")
                               .arg(button == std::string("Button3") ? "inserted" : "removed"));
    QCOMPARE(vt::readFile(dir.file("cfs2.gsl")), archive);
  }
}

void MainWindowTest::buttonsStayDisabledUntilTheMessageCloses() {
  vt::TempDir dir;
  for (const auto& [file, names] : kCustoms) vt::writeFile(dir.file(file), archiveOf(names, 7));
  const std::string destPath = dir.file("cfs2.gsl");
  vt::writeFile(destPath, archiveOf({area("0b01")}, 3));

  MainWindow form(folderOf(dir));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QApplication::setActiveWindow(&form);
  auto* list = form.findChild<QListWidget*>("ListBox1");
  list->item(0)->setSelected(true);
  list->item(2)->setSelected(true);

  // Each time the bar is painted during the run: the buttons' states and the
  // areas of the default archive at that moment.
  struct Seen {
    std::map<QString, bool> enabled;
    std::set<std::string> areas;
  };
  // Keyed by the bar's value. The bar may be painted more than once at one value, so all snapshots
  // are kept and each must hold.
  std::map<int, std::vector<Seen>> paints;
  Closing closing;
  auto* bar = form.findChild<QProgressBar*>("ProgressBar1");
  struct Filter : QObject {
    std::function<void()> onPaint;
    // Returning false lets the event go on to the bar, so it is still painted while being watched.
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) onPaint();
      return false;
    }
  } filter;
  filter.onPaint = [&] {
    // Paints after the message was read belong to the end of the run, when the buttons are being
    // enabled again, and would spoil the comparison.
    if (closing.seen) return;
    Seen s;
    s.enabled = buttonStates(form);
    // Reads the archive from disk within the paint, which shows whether it was written before the
    // last entry was read.
    s.areas = namesIn(destPath);
    paints[bar->value()].push_back(s);
  };
  // Installed only after the window is up: a paint at the starting value 0 would add a fourth key
  // to `paints`.
  bar->installEventFilter(&filter);
  answerMessageBox(closing, form);
  QTest::mouseClick(form.findChild<QPushButton*>("Button3"), Qt::LeftButton);
  bar->removeEventFilter(&filter);

  // About is left enabled during a run; the other four could start a second command, reread the
  // list or close the window under the running one.
  const std::map<QString, bool> running = {{"Button1", false},
                                           {"Button2", false},
                                           {"Button3", false},
                                           {"Button4", false},
                                           {"Button5", true}};
  // Every position was shown, each before its item's call.
  const std::set<std::string> base = {area("0b01")};
  // The files are read item by item; the archive is written once, after.
  const std::map<int, std::set<std::string>> areasAt = {{1, base}, {2, base}, {3, base}};
  // Three entries give the values 1, 2 and 3; b.gsl has its step too, though it is not selected.
  QCOMPARE(paints.size(), std::size_t(3));
  for (const auto& [value, seen] : paints) {
    for (const Seen& s : seen) {
      QCOMPARE(s.enabled, running);
      QVERIFY(s.areas == areasAt.at(value));
    }
  }
  // The buttons are still off while the closing message is up, so the run ends for the user only
  // with OK.
  QCOMPARE(closing.enabledWhileShown, running);
  QCOMPARE(closing.owner, static_cast<QWidget*>(&form));
  for (const auto& [name, enabled] : buttonStates(form)) QVERIFY(enabled);
  // The stock area, 2 of a.gsl and 3 of c.gsl: 1 + 2 + 3 = 6.
  QCOMPARE(namesIn(destPath).size(), std::size_t(6));
}

void MainWindowTest::buttonsDisabledInOrder() {
  vt::TempDir dir;
  MainWindow form(folderOf(dir));
  QStringList order;
  struct Filter : QObject {
    QStringList* order;
    bool eventFilter(QObject* o, QEvent* e) override {
      // Qt sends EnabledChange to a widget when its state really changes, so the names come in the
      // order in which the widgets were switched.
      if (e->type() == QEvent::EnabledChange) *order << o->objectName();
      return false;
    }
  } filter;
  filter.order = &order;
  // The filter goes on all descendants, including Button1 inside the group box, so a widget
  // disabled by mistake would also show up in the order.
  for (auto* w : form.findChildren<QWidget*>()) w->installEventFilter(&filter);

  form.setCommandButtonsEnabled(false);
  // The comparison is with the whole list, so it fixes both the order and that nothing besides
  // these four was switched.
  QCOMPARE(order, QStringList({"Button4", "Button3", "Button2", "Button1"}));
  QVERIFY(form.findChild<QWidget*>("Button5")->isEnabled());
  QVERIFY(form.findChild<QWidget*>("ListBox1")->isEnabled());
  QVERIFY(form.findChild<QWidget*>("ProgressBar1")->isEnabled());
  order.clear();
  form.setCommandButtonsEnabled(true);
  QCOMPARE(order, QStringList({"Button4", "Button3", "Button2", "Button1"}));
  for (auto* w : form.findChildren<QWidget*>()) w->removeEventFilter(&filter);
}

void MainWindowTest::fileDeletedBeforeAdd() {
  vt::TempDir dir;
  for (const auto& [file, names] : kCustoms) vt::writeFile(dir.file(file), archiveOf(names, 7));
  vt::writeFile(dir.file("cfs2.gsl"), archiveOf({area("0b01")}, 3));
  MainWindow form(folderOf(dir));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto* list = form.findChild<QListWidget*>("ListBox1");
  for (int i = 0; i < 3; ++i) list->item(i)->setSelected(true);
  // Deleted after the list was made, so the entry is still there and selected when Add comes to
  // it.
  fs::remove(dir.file("b.gsl"));

  Closing closing;
  answerMessageBox(closing, form);
  QTest::mouseClick(form.findChild<QPushButton*>("Button3"), Qt::LeftButton);
  // The three selected files are all counted, but b.gsl could not be read and adds no areas: 2 of
  // a.gsl and 3 of c.gsl make 5. One file that is gone does not stop the others.
  QCOMPARE(closing.text,
           QString("3 gob files processed\n\n5 gob areas inserted\n\nIn cfs2.gsl:\n5 areas "
                   "added\n\nNot processed:\nb.gsl: the file is gone"));
  // Add does not reread the folder, so the entry of the deleted file stays until Refresh.
  QCOMPARE(itemsOf(list), QStringList({"a.gsl", "b.gsl", "c.gsl"}));
  QCOMPARE(namesIn(dir.file("cfs2.gsl")).size(), std::size_t(6));
}

// Another program holds the archive's lock: Add shows a busy box over a
// window that goes on drawing itself; Cancel ends the wait with nothing
// changed, and the closing message says why.
void MainWindowTest::waitingForAnotherProgramShowsABusyBoxThatCancels() {
  vt::TempDir dir;
  vt::writeFile(dir.file("a.gsl"), archiveOf(kCustoms[0].second, 7));
  vt::writeFile(dir.file("cfs2.gsl"), archiveOf({area("0b01")}, 3));
  const vt::Bytes before = vt::readFile(dir.file("cfs2.gsl"));
  MainWindow form(folderOf(dir));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.findChild<QListWidget*>("ListBox1")->item(0)->setSelected(true);
  // Taken only after the window is built, because building it reads the ledger under the same lock
  // and would have to wait.
  vt::LockHolder other(dir.file("cfs2.gsl.lock"));
  // Without the lock really held, Add would simply go through and no busy box would come.
  QVERIFY(other.holds());

  QString label;
  bool busyCursor = false;
  int paintsWhileWaiting = 0;
  Closing closing;
  struct PaintCounter : QObject {
    int* count;
    explicit PaintCounter(int* c) : count(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++*count;
      return false;
    }
  } counter(&paintsWhileWaiting);
  // The order in this handler matters: look at the box, let the window draw, arm the reader of the
  // closing message, cancel, and then release the lock.
  vt::onNextModal([&](QWidget* modal) {
    auto* busy = qobject_cast<QProgressDialog*>(modal);
    QVERIFY(busy != nullptr);
    label = busy->labelText();
    busyCursor = QApplication::overrideCursor() != nullptr &&
                 QApplication::overrideCursor()->shape() == Qt::BusyCursor;
    // The window is drawn while the box waits.
    form.findChild<QListWidget*>("ListBox1")->viewport()->installEventFilter(&counter);
    form.findChild<QListWidget*>("ListBox1")->viewport()->update();
    // update() only asks for a paint; the event loop has to run for it to arrive. If the wait
    // blocked the window, no paint would be counted in this time.
    QTest::qWait(300);
    // The closing message follows the cancelled wait, so its reader is armed before Cancel is
    // pressed.
    answerMessageBox(closing, form);
    // The push button found in the busy box is its Cancel button.
    QTest::mouseClick(busy->findChild<QPushButton*>(), Qt::LeftButton);
    // Let go, so that the list read after the command does not wait.
    other.release();
  });
  QTest::mouseClick(form.findChild<QPushButton*>("Button3"), Qt::LeftButton);
  QCOMPARE(label,
           QString("Waiting for another program that is using the archive 'cfs2.gsl'.\n\nNothing "
                   "is changed until it is done. Varnel stops waiting after 30 seconds, or when "
                   "you press Cancel."));
  QVERIFY(busyCursor);
  QVERIFY(paintsWhileWaiting > 0);
  // The busy cursor must be taken back however the wait ends, or it would stay over the whole
  // application.
  QVERIFY(QApplication::overrideCursor() == nullptr);
  // The first lines count a.gsl's 2 areas as in any run; that nothing was done is told by the part
  // after "Not processed:".
  QCOMPARE(closing.text,
           QString("1 gob files processed\n\n%1 gob areas inserted\n\nNot processed:\na.gsl: "
                   "because of cfs2.gsl: stopped waiting: another program is using the archive "
                   "'cfs2.gsl' (it holds its lock); nothing was changed")
               .arg(kCustoms[0].second.size()));
  QCOMPARE(vt::readFile(dir.file("cfs2.gsl")), before);
}

void MainWindowTest::exitClosesTheWindow() {
  vt::TempDir dir;
  MainWindow form(folderOf(dir));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QTest::mouseClick(form.findChild<QPushButton*>("Button2"), Qt::LeftButton);
  QVERIFY(!form.isVisible());
}

void MainWindowTest::resizingGrowsTheList() {
  vt::TempDir dir;
  MainWindow form(folderOf(dir));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  // 200 wider and 100 higher than the laid-out size. The group box, the list and Refresh List take
  // the extra width, the right-hand column moves by 200 without growing, and the bottom row moves
  // down by 100.
  form.resize(364 + 200, 287 + 100);
  auto geometry = [&form](const char* name) { return form.findChild<QWidget*>(name)->geometry(); };
  QCOMPARE(geometry("GroupBox1"), QRect(16, 8, 193 + 200, 273 + 100));
  // The list's corner stays at (24, 24) because it is measured within the group box, which itself
  // stays where it was.
  QCOMPARE(geometry("ListBox1"), QRect(24, 24, 145 + 200, 201 + 100));
  QCOMPARE(geometry("Button1"), QRect(24, 240 + 100, 145 + 200, 25));
  QCOMPARE(geometry("Button3"), QRect(216 + 200, 56, 137, 25));
  QCOMPARE(geometry("Button4"), QRect(216 + 200, 160, 137, 25));
  QCOMPARE(geometry("ProgressBar1"), QRect(216 + 200, 16, 137, 9));
  QCOMPARE(geometry("Label1"), QRect(224 + 200, 96, 121, 41));
  QCOMPARE(geometry("Button2"), QRect(288 + 200, 256 + 100, 65, 25));
  QCOMPARE(geometry("Button5"), QRect(216 + 200, 256 + 100, 65, 25));
  // Back at its smallest, everything is where the layout puts it.
  form.resize(100, 100);
  // A request for 100 by 100 is held at the minimum size of 364 by 287.
  QCOMPARE(form.size(), QSize(364, 287));
  QCOMPARE(geometry("ListBox1"), QRect(24, 24, 145, 201));
  QCOMPARE(geometry("Button2"), QRect(288, 256, 65, 25));
}

// Every state an entry can be in, each with its word, an icon and its full
// name in the tooltip; the add-on whose file is gone is removed from the
// archive and then from the list.
void MainWindowTest::everyEntryStateIsShown() {
  vt::TempDir dir;
  const vt::Bytes stock = archiveOf({area("0b01"), area("0b02")}, 3);
  // c.gsl was merged before there was a ledger: found installed.
  std::vector<vt::Area> dest = {{area("0b01"), dataOf(area("0b01"), 3)},
                                {area("0b02"), dataOf(area("0b02"), 3)}};
  // With all of c.gsl's areas and bytes in the archive, c.gsl is found installed without having
  // been added through the ledger.
  for (const auto& n : kCustoms[2].second) dest.push_back({n, dataOf(n, 7)});
  vt::writeFile(dir.file("c.gsl"), archiveOf(kCustoms[2].second, 7));
  vt::writeFile(dir.file("cfs2.gsl"), vt::buildArchive(dest));
  vt::writeFile(dir.file("a.gsl"), archiveOf(kCustoms[0].second, 7));
  vt::writeFile(dir.file("b.gsl"), archiveOf(kCustoms[1].second, 7));
  const std::string longName = "Midway_Atoll_Eastern_Island_1942_v2.gsl";
  // 0b02 is also a stock area and 00d1 is new, so removing this add-on later must restore one area
  // and delete the other.
  vt::writeFile(dir.file(longName), archiveOf({area("0b02"), area("00d1")}, 7));
  // A backup the player took before installing through the ledger.
  const vt::Bytes backup = vt::readFile(dir.file("cfs2.gsl"));
  // Installs in the order given and returns an empty text if all went well; otherwise the text is
  // shown by the next check.
  const std::string failed = vt::installEach(
      dir.file("cfs2.gsl"), {dir.file("a.gsl"), dir.file("b.gsl"), dir.file(longName)});
  QVERIFY2(failed.empty(), failed.c_str());
  // The archive has b.gsl's area with content 7 from the install; the file now holds 8, which
  // makes the entry "update available".
  vt::writeFile(dir.file("b.gsl"), archiveOf(kCustoms[1].second, 8));  // changed since
  fs::remove(dir.file(longName));                                      // deleted by the player
  // The copy is of the archive as it was before the three installs, so it no longer equals
  // cfs2.gsl byte for byte and must be recognized all the same.
  vt::writeFile(dir.file("cfs2_backup.gsl"), backup);
  vt::writeFile(dir.file("new.gsl"), archiveOf({area("00e1")}, 7));

  MainWindow form(folderOf(dir));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto* list = form.findChild<QListWidget*>("ListBox1");
  // In the sorted order of the list. The file under the long name is deleted, and its entry is
  // there only because the add-on is still installed.
  const QStringList names = {
      "a.gsl", "b.gsl", "c.gsl", "cfs2_backup.gsl", QString::fromStdString(longName), "new.gsl"};
  QCOMPARE(itemsOf(list), names);
  // Runs parallel to `names`: words[i] is the state of row i. The empty word of new.gsl means no
  // state, and then there must be no icon either.
  const QStringList words = {"installed",           "update available", "found installed",
                             "copy of the archive", "file missing",     ""};
  for (int i = 0; i < list->count(); ++i) {
    QCOMPARE(list->item(i)->data(MainWindow::StateRole).toString(), words[i]);
    QCOMPARE(list->item(i)->icon().isNull(), words[i].isEmpty());
    QVERIFY(list->item(i)->toolTip().startsWith(names[i] + "\n"));
  }
  QVERIFY(
      list->item(1)->toolTip().endsWith("\nThe file has changed since it was installed: Add "
                                        "updates it"));
  // Every name starts in one column: the entry without a state leaves the
  // icon's room empty rather than starting its name where icons stand.
  {
    const QImage image = list->viewport()->grab().toImage();
    // Goes through the row's rectangle column by column from the left and returns the first x with
    // a pixel in the darker half of the lightness range (below 128 of 255), or -1 if there is
    // none.
    auto firstInk = [&image, list](int row) {
      const QRect r = list->visualItemRect(list->item(row));
      for (int x = r.left(); x <= r.right(); ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
          if (image.pixelColor(x, y).lightness() < 128) return x;
      return -1;
    };
    // Row 0 has an icon, so its first dark column is the icon's. Row 5 has none, so its first is
    // the name's, which must start at least 12 pixels further right.
    const int icon = firstInk(0), name = firstInk(5);
    QVERIFY2(icon >= 0 && name >= icon + 12, qPrintable(QString("%1 %2").arg(icon).arg(name)));
  }

  // The add-on whose file is gone is removed: its areas go, the stock
  // area it covered comes back, and it leaves the list.
  list->item(4)->setSelected(true);
  Closing closing;
  answerMessageBox(closing, form);
  QTest::mouseClick(form.findChild<QPushButton*>("Button4"), Qt::LeftButton);
  // The file is gone, so no areas can be counted from it and the second line says 0. What was done
  // to the archive is 00d1 removed and 0b02 given back to the stock.
  QCOMPARE(closing.text, QString("1 gob files processed\n\n0 gob areas removed\n\nIn "
                                 "cfs2.gsl:\n1 area removed\n1 area restored"));
  QCOMPARE(itemsOf(list), QStringList({"a.gsl", "b.gsl", "c.gsl", "cfs2_backup.gsl", "new.gsl"}));
  const auto areas = vt::areasOf(vt::readFile(dir.file("cfs2.gsl")));
  QVERIFY(areas.count(area("00d1")) == 0);
  // Content 3 is the stock's; 7 would be that of the removed add-on.
  QVERIFY(areas.at(area("0b02")) == dataOf(area("0b02"), 3));

  // The copy of the archive is not added over it.
  list->clearSelection();
  // The removed entry stood at row 4, below this one, so cfs2_backup.gsl is still row 3.
  list->item(3)->setSelected(true);
  const vt::Bytes before = vt::readFile(dir.file("cfs2.gsl"));
  closing = Closing{};
  answerMessageBox(closing, form);
  QTest::mouseClick(form.findChild<QPushButton*>("Button3"), Qt::LeftButton);
  QVERIFY2(closing.text.endsWith("\n\nNot processed:\ncfs2_backup.gsl: a copy of cfs2.gsl, not "
                                 "an add-on"),
           qPrintable(closing.text));
  QCOMPARE(vt::readFile(dir.file("cfs2.gsl")), before);
}

// Without a default archive the list says so and offers a folder picker;
// the folder chosen is used at once and remembered.
void MainWindowTest::missingArchiveOffersAnotherFolder() {
  // One folder without a default archive to start in and one with it to choose.
  vt::TempDir empty, gsl;
  vt::writeFile(gsl.file("cfs2.gsl"), archiveOf({area("0b01")}, 3));
  vt::writeFile(gsl.file("a.gsl"), archiveOf({area("00a1")}, 7));
  MainWindow form(folderOf(empty));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto* notice = form.findChild<QWidget*>("MissingArchive");
  QVERIFY(notice->isVisible());
  auto* text = notice->findChild<QLabel*>();
  QCOMPARE(text->text(),
           "cfs2.gsl is missing from\n" +
               QDir::toNativeSeparators(QDir(QString::fromStdString(empty.path())).absolutePath()));

  const QString chosen = QDir(QString::fromStdString(gsl.path())).absolutePath();
  // Plays the user in the folder dialog and must be armed before the click on ChooseFolder, which
  // returns only when the dialog is closed.
  vt::onNextModal([&chosen](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
    dialog->setDirectory(chosen);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object. It is
    // a slot, which makes that possible.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  QTest::mouseClick(notice->findChild<QPushButton*>("ChooseFolder"), Qt::LeftButton);
  // The dialog gives the folder without a slash at the end; the window adds it, as the rest of its
  // code builds on that form.
  QCOMPARE(form.folder(), chosen + "/");
  QVERIFY(!notice->isVisible());
  QCOMPARE(itemsOf(form.findChild<QListWidget*>("ListBox1")), QStringList{"a.gsl"});
  QVERIFY(form.windowTitle().endsWith(chosen));
  QCOMPARE(MainWindow::rememberedFolder(), chosen + "/");
}

// A ledger that cannot be used: a line under the list says that no add-on
// is marked installed, "Why?" gives the ledger's reason, and Add names it
// for every file; once the ledger is usable again the line goes.
void MainWindowTest::aLedgerThatCannotBeUsedIsExplained() {
  vt::TempDir dir;
  vt::writeFile(dir.file("cfs2.gsl"), archiveOf({area("0b01")}, 3));
  vt::writeFile(dir.file("a.gsl"), archiveOf({area("00a1")}, 7));
  fs::create_directory(dir.file("cfs2.gsl.ledger"));
  // JSON cut off inside the list of add-ons, so it cannot be parsed and the ledger counts as
  // unreadable rather than empty.
  vt::writeText(dir.file("cfs2.gsl.ledger/ledger.json"), "{\"format\": 1, \"addons\": [");
  const vt::Bytes archive = vt::readFile(dir.file("cfs2.gsl"));
  MainWindow form(folderOf(dir));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto* line = form.findChild<QLabel*>("LedgerProblem");
  auto* list = form.findChild<QListWidget*>("ListBox1");
  QVERIFY(line->isVisible());
  QVERIFY(line->text().startsWith("No add-on is marked installed: the ledger cannot be used."));
  QVERIFY2(line->toolTip().contains("'ledger.json' is not a ledger this program can read"),
           qPrintable(line->toolTip()));
  // The list makes room for the line; neither covers the other.
  QVERIFY(list->geometry().bottom() < line->geometry().top());
  QVERIFY(line->geometry().bottom() < form.findChild<QWidget*>("Button1")->geometry().top() + 8);

  Closing why;
  // Armed before the signal, because the handler of the link shows its box and returns only once
  // the box is closed.
  answerMessageBox(why, form);
  // Stands in for a click on the "Why?" link in the label, so the test need not find the link's
  // place on the screen.
  emit line->linkActivated(QStringLiteral("why"));
  QVERIFY(why.seen);
  QCOMPARE(why.icon, QMessageBox::Warning);
  // The box and the tooltip give the same text, so the reason can be read either way.
  QCOMPARE(why.text, line->toolTip());
  QVERIFY(why.text.contains("'gsltool repair'"));

  list->item(0)->setSelected(true);
  Closing closing;
  answerMessageBox(closing, form);
  QTest::mouseClick(form.findChild<QPushButton*>("Button3"), Qt::LeftButton);
  QVERIFY2(closing.text.contains("Not processed:\na.gsl: because of cfs2.gsl: the ledger of "
                                 "'cfs2.gsl' cannot be read: 'ledger.json' is not a ledger"),
           qPrintable(closing.text));
  // Without a readable ledger nothing could be kept or given back later, so Add must leave the
  // archive byte for byte alone.
  QCOMPARE(vt::readFile(dir.file("cfs2.gsl")), archive);
  QVERIFY(line->isVisible());

  // The damaged ledger set aside: Refresh finds the archive's own ledger.
  fs::rename(dir.file("cfs2.gsl.ledger"), dir.file("aside.ledger"));
  QTest::mouseClick(form.findChild<QPushButton*>("Button1"), Qt::LeftButton);
  QVERIFY(!line->isVisible());
  // The list takes back the room it gave to the line, down to the rectangle of the layout.
  QCOMPARE(list->geometry(), QRect(24, 24, 145, 201));
}

void MainWindowTest::checkAgainstLedgerOffersToTakeTheArchive() {
  vt::TempDir dir;
  vt::writeFile(dir.file("cfs2.gsl"), archiveOf({area("0b01")}, 3));
  vt::writeFile(dir.file("a.gsl"), archiveOf({area("00a1")}, 7));
  // Installed through the ledger, which now records 00a1 as a.gsl's with content 7.
  const std::string failed = vt::installEach(dir.file("cfs2.gsl"), {dir.file("a.gsl")});
  QVERIFY2(failed.empty(), failed.c_str());
  // Another program puts other bytes into a.gsl's area.
  vt::writeFile(dir.file("cfs2.gsl"), vt::buildArchive({{area("0b01"), dataOf(area("0b01"), 3)},
                                                        {area("00a1"), dataOf(area("00a1"), 9)}}));
  MainWindow form(folderOf(dir));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto* action = form.findChild<QAction*>("CheckAgainstLedger");
  QVERIFY(action != nullptr);
  QCOMPARE(action->text(), QString("Check against ledger"));

  QString found, told;
  // Handles two boxes in a row: the report, and the message after its TakeAsItStands button is
  // pressed.
  vt::onNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    QVERIFY(box != nullptr);
    found = box->text();
    // Close is the default, so pressing Enter leaves the ledger as it is; taking the archive needs
    // a click of its own.
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::Close));
    // Armed inside the first handler and before the click below, since that click opens the second
    // box.
    vt::onNextModal([&](QWidget* second) {
      auto* done = qobject_cast<QMessageBox*>(second);
      QVERIFY(done != nullptr);
      told = done->text();
      QTest::mouseClick(done->button(QMessageBox::Ok), Qt::LeftButton);
    });
    // Found by object name because it is a button of the window's own, not one of QMessageBox's
    // standard ones.
    QTest::mouseClick(box->findChild<QPushButton*>("TakeAsItStands"), Qt::LeftButton);
  });
  action->trigger();
  // 0b01 was written back with its old content 3 and is not reported; only 00a1, now 9 instead of
  // 7, differs.
  QVERIFY2(found.startsWith("1 area of cfs2.gsl differs from what its ledger says (changed by "
                            "another program):\n\n0000a1.gob: other bytes than a.gsl\n"),
           qPrintable(found));
  QCOMPARE(told, QString("cfs2.gsl taken as it stands: 1 area changed in the ledger."));
  // Asked again, the archive and its ledger agree.
  vt::onNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    QVERIFY(box != nullptr);
    found = box->text();
    // With nothing to take over, the button is not offered at all.
    QVERIFY(box->findChild<QPushButton*>("TakeAsItStands") == nullptr);
    QTest::mouseClick(box->button(QMessageBox::Close), Qt::LeftButton);
  });
  action->trigger();
  // The two areas are the stock 0b01 and a.gsl's 00a1, whose content 9 the ledger has accepted.
  QCOMPARE(found, QString("cfs2.gsl agrees with its ledger: 2 areas."));
}

void MainWindowTest::putOnTopShowsTheAddonAgain() {
  vt::TempDir dir;
  vt::writeFile(dir.file("cfs2.gsl"), archiveOf({area("0b01")}, 3));
  vt::writeFile(dir.file("a.gsl"), archiveOf({area("00a1"), area("00a2")}, 7));
  vt::writeFile(dir.file("b.gsl"), archiveOf({area("00a1")}, 9));
  // b.gsl is installed last, so its 00a1 lies over a.gsl's: a.gsl owns two areas and has one
  // hidden.
  const std::string failed =
      vt::installEach(dir.file("cfs2.gsl"), {dir.file("a.gsl"), dir.file("b.gsl")});
  QVERIFY2(failed.empty(), failed.c_str());
  MainWindow form(folderOf(dir));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto* list = form.findChild<QListWidget*>("ListBox1");
  QVERIFY(list->item(0)->toolTip().endsWith("\n2 areas owned, 1 hidden by later add-ons"));
  // The action works on the selected add-on, so a row has to be selected before it is triggered.
  list->item(0)->setSelected(true);
  auto* action = form.findChild<QAction*>("PutOnTop");
  QVERIFY(action != nullptr);
  QCOMPARE(action->text(), QString("Put on top"));
  Closing closing;
  answerMessageBox(closing, form);
  action->trigger();
  // Only 00a1 is counted; a.gsl's 00a2 was visible all along.
  QCOMPARE(closing.text, QString("a.gsl: 1 area shows its content again"));
  QVERIFY(vt::areasOf(vt::readFile(dir.file("cfs2.gsl"))).at(area("00a1")) ==
          dataOf(area("00a1"), 7));
  // The list follows: a.gsl hides nothing of its own now, b.gsl is hidden.
  QVERIFY(list->item(0)->toolTip().endsWith("\n2 areas owned, 0 hidden by later add-ons"));
  QVERIFY(list->item(1)->toolTip().endsWith("\n1 areas owned, 1 hidden by later add-ons"));
}

void MainWindowTest::commandLine_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("status");  // -1: the window opens
  QTest::addColumn<QString>("folder");
  // Only a path below this folder that does not exist goes into the table, so it does no harm that
  // the folder ends with this function.
  vt::TempDir probe;  // only for a path that certainly is a folder
  const QString tmp = QDir(QString::fromStdString(probe.path())).absolutePath();
  QTest::newRow("no folder") << QStringList{"varnel"} << -1 << "";
  QTest::newRow("a folder") << QStringList{"varnel", QDir::tempPath()} << -1
                            << QDir(QDir::tempPath()).absolutePath() + "/";
  QTest::newRow("a folder with its delimiter") << QStringList{"varnel", QDir::tempPath() + "/"}
                                               << -1 << QDir(QDir::tempPath()).absolutePath() + "/";
  QTest::newRow("nothing there") << QStringList{"varnel", tmp + "/missing"} << 1 << "";
  // "Open with" on a file of the folder, as the desktop entry's %f passes
  // it; the folder lasts until the rows have run.
  static const vt::TempDir gsl;
  vt::writeFile(gsl.file("cfs2.gsl"), archiveOf({area("0b01")}, 3));
  const QString gslFolder = QDir(QString::fromStdString(gsl.path())).absolutePath();
  // A file as argument stands for the folder it is in, given with the delimiter at the end like a
  // folder named directly.
  QTest::newRow("a file: its folder") << QStringList{"varnel", gslFolder + "/cfs2.gsl"} << -1
                                      << QDir::toNativeSeparators(gslFolder + "/");
  QTest::newRow("two folders") << QStringList{"varnel", QDir::tempPath(), QDir::tempPath()} << 1
                               << "";
  QTest::newRow("unknown option") << QStringList{"varnel", "--frobnicate"} << 1 << "";
  QTest::newRow("version") << QStringList{"varnel", "--version"} << 0 << "";
  QTest::newRow("help") << QStringList{"varnel", "-h"} << 0 << "";
}

void MainWindowTest::commandLine() {
  QFETCH(QStringList, arguments);
  QFETCH(int, status);
  QFETCH(QString, folder);
  // A value readCommandLine would not produce, so the row "no folder" shows that it really clears
  // the string instead of leaving it.
  QString programFolder = "unchanged";
  const auto result = varnel::desktop::readCommandLine(arguments, programFolder);
  // No value means that the window is to open, and -1 stands for that in the table; 0 and 1 are
  // exit statuses that end the program before.
  QCOMPARE(result.value_or(-1), status);
  // The folder matters only when a window opens, so it is not compared for help, version or
  // errors.
  if (status == -1) QCOMPARE(programFolder, folder);
}

// Started from the desktop's menu: the entry hands the program no folder,
// so the window opens on the folder chosen last; with none, or one that is
// gone, it asks for one at once, works there and remembers it.
void MainWindowTest::startedFromTheMenu() {
  QFile entry(VARNEL_DESKTOP_ENTRY);
  QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
  QStringList exec;
  // mid(5) cuts off "Exec=" and leaves the program and its arguments, split at the spaces.
  for (const QString& line : QString::fromUtf8(entry.readAll()).split('\n'))
    if (line.startsWith("Exec=")) exec = line.mid(5).split(' ', Qt::SkipEmptyParts);
  // value(0) gives an empty string if no Exec line was found, so that case fails the comparison
  // instead of reading past the end.
  QCOMPARE(exec.value(0), QString("varnel"));
  // Only field codes follow, which a start from the menu leaves out.
  for (const QString& word : exec.mid(1))
    QVERIFY2(QStringList({"%f", "%F", "%u", "%U"}).contains(word), qPrintable(word));
  QString argument = "unchanged";
  QCOMPARE(varnel::desktop::readCommandLine({"varnel"}, argument), std::nullopt);
  QCOMPARE(argument, QString());
  // A condition of the cases below: the second expects the window to fall back to the program's
  // folder and to find no archive there.
  QVERIFY(!QFileInfo::exists(MainWindow::programFileFolder() + "cfs2.gsl"));

  vt::TempDir gsl, gone;
  vt::writeFile(gsl.file("cfs2.gsl"), archiveOf({area("0b01")}, 3));
  vt::writeFile(gsl.file("a.gsl"), archiveOf({area("00a1")}, 7));
  // Brings a path to the form the window is compared in: absolute, with native delimiters and one
  // at the end.
  auto native = [](const std::string& path) {
    return QDir::toNativeSeparators(QDir(QString::fromStdString(path)).absolutePath() + "/");
  };
  const QString gslFolder = native(gsl.path());
  // A folder that was not created inside one that exists, so the remembered path leads nowhere.
  const QString goneFolder = native(gone.path() + "/gone");
  struct Case {
    const char* what;
    QString remembered;
    // Whether the folder dialog is expected; checked in both directions after the window is up.
    bool asks;
    QString answer;  // the folder picked; empty: the question is cancelled
    QString folder;  // where the window works then
  };
  const Case cases[] = {
      {"nothing remembered", QString(), true, gslFolder, gslFolder},
      {"a remembered folder that is gone", goneFolder, true, QString(),
       MainWindow::programFileFolder()},
      {"the folder chosen last", gslFolder, false, QString(), gslFolder},
  };
  for (const Case& c : cases) {
    QSettings settings("varnel", "varnel");
    if (c.remembered.isEmpty())
      settings.remove("folder");
    else
      settings.setValue("folder", c.remembered);
    // Writes the value out now, so that the window reads this case's folder and not that of the
    // case before.
    settings.sync();
    bool asked = false;
    // Answers the question if one comes, and only for as long as this case
    // runs.
    QTimer answer;
    // A repeating timer is used instead of onNextModal because the third case must have no dialog:
    // a handler left armed could catch a later one. The timer also fires while a modal dialog runs
    // its own event loop, and it ends with this pass of the loop.
    connect(&answer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      // The timer may fire before the dialog is shown or after it was closed, so only a visible
      // one is answered.
      if (dialog == nullptr || !dialog->isVisible()) return;
      asked = true;
      if (c.answer.isEmpty()) {
        QMetaObject::invokeMethod(dialog, "reject");
        return;
      }
      dialog->setDirectory(c.answer);
      QMetaObject::invokeMethod(dialog, "accept");
    });
    answer.start(10);
    const std::unique_ptr<MainWindow> form = MainWindow::atStart(QString());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // Leaves time for a question that comes after the window is shown, so that "does not ask" is
    // really tested.
    QTest::qWait(200);
    QVERIFY2(asked == c.asks, c.what);
    QCOMPARE(form->folder(), c.folder);
    // The line about the missing archive shows in the program's folder, which has no cfs2.gsl, and
    // not in the folder that holds one.
    QCOMPARE(form->findChild<QWidget*>("MissingArchive")->isVisible(), c.folder != gslFolder);
    // Only a folder picked in this case is checked here; after a cancelled question there is no
    // new choice to remember.
    if (c.asks && !c.answer.isEmpty()) QCOMPARE(MainWindow::rememberedFolder(), c.answer);
  }
}

// Creates the QApplication that the widgets need and runs the slots. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
