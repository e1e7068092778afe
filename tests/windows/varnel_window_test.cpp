// varnel_window_test.cpp - Varnel.exe's windows opened in this process and
// driven as a user drives them, by window messages: rows selected, buttons
// pressed, the question answered Yes or No (by key and by button), the
// closing message read; the archive and its ledger checked after each step.
// Runs under Wine with a display (xvfb-run in scripts/windows.sh).
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "about_box.h"
#include "about_dialog.h"
#include "folder_view.h"
#include "launch_button.h"
#include "main_window.h"
#include "picture_button.h"
#include "question_dialog.h"
#include "support/addon_fixtures.h"
#include "support/frame_model.h"
#include "support/test_support.h"
#include "window_text.h"

namespace fs = std::filesystem;
namespace vw = varnel::windows;
namespace core = varnel::desktop;

namespace {

// The add-on fixtures, by short names.
constexpr auto area = &vt::addonArea;
constexpr auto dataOf = &vt::addonData;
constexpr auto archiveOf = &vt::addonArchive;

// Where these tests remember a chosen folder, away from the user's own.
constexpr wchar_t kTestSettingsKey[] = L"Software\\Varnel\\WindowTest";

// A stock archive whose data end with the last area, unpadded, as the
// library writes one.
vt::Bytes stockOf(const std::vector<std::string>& names) {
  std::vector<vt::Area> areas;
  for (const auto& n : names) areas.push_back({n, dataOf(n, 3)});
  return vt::buildArchive(areas, true);
}

// The folder as the window takes it: backslashes, one at the end.
std::wstring folderOf(const vt::TempDir& dir) {
  std::wstring folder = vw::wide(dir.path());
  for (wchar_t& c : folder)
    if (c == L'/') c = L'\\';
  return folder + L"\\";
}

std::wstring className(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// A modal window as a person saw it before answering it.
struct Seen {
  std::wstring kind;  // "message" or "question"
  std::wstring text;
  std::wstring details;
  HWND owner = nullptr;
  int defaultButton = 0;
  int focused = 0;              // the control id that had the focus when it opened
  bool commandsEnabled = true;  // Add was enabled behind it
};

// A person at the screen: each modal window of this thread that opens is
// read and answered by the next answer in line. The answers run from a
// timer, inside the modal window's own message loop.
class Person {
 public:
  using Answer = std::function<void(HWND modal)>;
  explicit Person(const vw::MainWindow& window) : window_(window) {
    current_ = this;
    timer_ = SetTimer(nullptr, 0, 30, &Person::tick);
  }
  ~Person() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  void then(Answer answer) { answers_.push_back(std::move(answer)); }
  // Presses a button of the modal window, as a click does.
  static void press(HWND modal, int id) {
    PostMessageW(modal, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(modal, id)));
  }
  // A key pressed on the control that has the focus.
  static void key(WPARAM virtualKey) {
    PostMessageW(GetFocus(), WM_KEYDOWN, virtualKey, 0);
    PostMessageW(GetFocus(), WM_KEYUP, virtualKey, 0);
  }
  std::vector<Seen> seen;
  std::size_t pending() const { return answers_.size(); }

 private:
  static BOOL CALLBACK findModal(HWND w, LPARAM found) {
    const std::wstring cls = className(w);
    if (IsWindowVisible(w) &&
        (cls == L"#32770" || cls == vw::kQuestionClass || cls == vw::kAboutClass)) {
      *reinterpret_cast<HWND*>(found) = w;
      return FALSE;
    }
    return TRUE;
  }
  static BOOL CALLBACK longestStatic(HWND w, LPARAM text) {
    auto* longest = reinterpret_cast<std::wstring*>(text);
    if (className(w) == L"Static") {
      const std::wstring t = vw::windowText(w);
      if (t.size() > longest->size()) *longest = t;
    }
    return TRUE;
  }
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    Person* p = current_;
    if (p == nullptr || p->answers_.empty() || p->busy_) return;
    HWND modal = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &Person::findModal, reinterpret_cast<LPARAM>(&modal));
    if (modal == nullptr || modal == p->lastAnswered_) return;
    p->busy_ = true;
    p->lastAnswered_ = modal;
    Seen s;
    if (className(modal) == vw::kQuestionClass) {
      s.kind = L"question";
      s.text = vw::windowText(GetDlgItem(modal, vw::kQuestionTextId));
      s.details = vw::windowText(GetDlgItem(modal, vw::kQuestionDetailsId));
      s.defaultButton = LOWORD(SendMessageW(modal, DM_GETDEFID, 0, 0));
    } else {
      s.kind = L"message";
      EnumChildWindows(modal, &Person::longestStatic, reinterpret_cast<LPARAM>(&s.text));
    }
    s.owner = GetWindow(modal, GW_OWNER);
    s.focused = GetDlgCtrlID(GetFocus());
    s.commandsEnabled = IsWindowEnabled(p->window_.control(vw::kButton3)) != FALSE;
    p->seen.push_back(s);
    Answer answer = std::move(p->answers_.front());
    p->answers_.pop_front();
    answer(modal);
    p->busy_ = false;
  }

  static inline Person* current_ = nullptr;
  const vw::MainWindow& window_;
  UINT_PTR timer_ = 0;
  std::deque<Answer> answers_;
  HWND lastAnswered_ = nullptr;
  bool busy_ = false;
};

// The answers a person gives.
void pressOk(HWND modal) {
  Person::press(modal, IDOK);
}
void pressYes(HWND modal) {
  Person::press(modal, IDYES);
}
void pressEscape(HWND) {
  Person::key(VK_ESCAPE);
}
void pressEnter(HWND) {
  Person::key(VK_RETURN);
}

std::vector<std::wstring> rowsOf(const vw::MainWindow& window) {
  HWND list = window.control(vw::kListBox1);
  std::vector<std::wstring> rows;
  const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    std::wstring text(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)), L'\0');
    SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
    rows.push_back(text);
  }
  return rows;
}

int rowOf(const vw::MainWindow& window, const std::wstring& name) {
  const auto rows = rowsOf(window);
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i] == name) return static_cast<int>(i);
  ADD_FAILURE() << "no row " << vw::ansi(name).value_or("?");
  return -1;
}

void select(const vw::MainWindow& window, std::initializer_list<const wchar_t*> names) {
  HWND list = window.control(vw::kListBox1);
  SendMessageW(list, LB_SETSEL, FALSE, -1);
  for (const wchar_t* name : names) SendMessageW(list, LB_SETSEL, TRUE, rowOf(window, name));
}

std::vector<int> selectedRows(const vw::MainWindow& window) {
  HWND list = window.control(vw::kListBox1);
  std::vector<int> rows;
  const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i)
    if (SendMessageW(list, LB_GETSEL, i, 0) > 0) rows.push_back(static_cast<int>(i));
  return rows;
}

// A button pressed with the mouse: BM_CLICK sends the press and release.
void click(const vw::MainWindow& window, vw::ControlId id) {
  SendMessageW(window.control(id), BM_CLICK, 0, 0);
}

// A control's place in the client area of the main window.
RECT placeOf(const vw::MainWindow& window, int id) {
  RECT r;
  GetWindowRect(GetDlgItem(window.handle(), id), &r);
  MapWindowPoints(nullptr, window.handle(), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::string stateOf(const vw::MainWindow& window, const wchar_t* name) {
  return vw::ansi(window.stateText(rowOf(window, name))).value_or("?");
}

// The ledger's view of the folder, read afresh.
core::EntryState ledgerState(const vt::TempDir& dir, const std::string& name) {
  for (const core::Entry& e : core::readFolder(dir.path() + "\\").entries)
    if (e.name == name) return e.state;
  return core::EntryState::NotInstalled;
}

class VarnelWindow : public ::testing::Test {
 protected:
  std::unique_ptr<vw::MainWindow> open(const vt::TempDir& dir) {
    auto window = std::make_unique<vw::MainWindow>(folderOf(dir), kTestSettingsKey, false);
    EXPECT_NE(window->handle(), nullptr);
    ShowWindow(window->handle(), SW_SHOWNORMAL);
    UpdateWindow(window->handle());
    return window;
  }
};

struct Place {
  int id;
  const char* name;
  const wchar_t* caption;
  int x, y, w, h;
};

// Every control at its place, size and caption at 96 dpi, inside the group
// box for the list and Refresh List (24, 24 and 24, 240 from its corner).
const Place kPlaces[] = {
    {vw::kGroupBox1, "GroupBox1", L"Available &Custom Gobs", 16, 8, 193, 273},
    {vw::kListBox1, "ListBox1", L"", 16 + 24, 8 + 24, 145, 201},
    {vw::kButton1, "Button1", L"&Refresh List", 16 + 24, 8 + 240, 145, 25},
    {vw::kButton2, "Button2", L"E&xit", 288, 256, 65, 25},
    {vw::kButton3, "Button3", L"&Add", 216, 56, 137, 25},
    {vw::kButton4, "Button4", L"&Remove", 216, 160, 137, 25},
    {vw::kProgressBar1, "ProgressBar1", L"", 216, 16, 137, 9},
    {vw::kButton5, "Button5", L"A&bout", 216, 256, 65, 25},
    {vw::kLabel1, "Label1", L"Add selected gobs to the default GSL", 224, 96, 121, 41},
    {vw::kLabel2, "Label2", L"Remove selected gobs from the default GSL", 224, 200, 121, 41},
};

void expectLayout(const vw::MainWindow& window, UINT dpi, int dx = 0, int dy = 0) {
  RECT client;
  GetClientRect(window.handle(), &client);
  EXPECT_EQ(client.right, vw::scaled(364, dpi) + dx);
  EXPECT_EQ(client.bottom, vw::scaled(287, dpi) + dy);
  for (const Place& p : kPlaces) {
    SCOPED_TRACE(p.name);
    const RECT r = placeOf(window, p.id);
    // The list and the group box grow; the right column keeps to the right
    // edge, Exit, About and Refresh List to the bottom.
    const bool right = p.x >= 216;
    const bool bottom = p.y >= 240;
    const bool grows = p.id == vw::kGroupBox1 || p.id == vw::kListBox1;
    EXPECT_EQ(r.left, vw::scaled(p.x, dpi) + (right ? dx : 0));
    EXPECT_EQ(r.top, vw::scaled(p.y, dpi) + (bottom ? dy : 0));
    EXPECT_EQ(r.right - r.left, vw::scaled(p.w, dpi) + (grows || p.id == vw::kButton1 ? dx : 0));
    EXPECT_EQ(r.bottom - r.top, vw::scaled(p.h, dpi) + (grows ? dy : 0));
    if (p.id != vw::kListBox1 && p.id != vw::kProgressBar1) {
      EXPECT_EQ(vw::windowText(GetDlgItem(window.handle(), p.id)), p.caption);
    }
  }
  // The 8-point dialog font at this dpi.
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window.control(vw::kButton3), WM_GETFONT, 0, 0)),
             sizeof(font), &font);
  EXPECT_EQ(font.lfHeight, -vw::scaled(11, dpi));
  EXPECT_EQ(SendMessageW(window.control(vw::kListBox1), LB_GETITEMHEIGHT, 0, 0),
            vw::scaled(13, dpi));
}

// The window at its size, in the centre of the work area; larger, the
// list takes the room; on a monitor of 144 dpi, everything half as large
// again; never smaller than laid out.
TEST_F(VarnelWindow, LayoutAtEveryDpiAndSize) {
  vt::TempDir dir;
  vt::writeFile(dir.file("cfs2.gsl"), archiveOf({area("0b01")}, 3));
  auto window = open(dir);
  const UINT dpi = window->dpi();
  EXPECT_EQ(dpi, vw::screenDpi());
  // scripts/windows.sh runs these tests at 96 dpi and again at 144 (Wine's
  // LogPixels), and says which.
  if (const char* expected = std::getenv("VARNEL_TEST_DPI")) {
    EXPECT_EQ(dpi, static_cast<UINT>(std::atoi(expected)));
  }
  expectLayout(*window, dpi);
  EXPECT_EQ(vw::windowText(window->handle()),
            L"Varnel \u2014 " + folderOf(dir).substr(0, folderOf(dir).size() - 1));
  RECT frame, work;
  GetWindowRect(window->handle(), &frame);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_LE(std::abs((frame.left + frame.right) - (work.left + work.right)), 1);
  EXPECT_LE(std::abs((frame.top + frame.bottom) - (work.top + work.bottom)), 1);
  const LONG style = GetWindowLongW(window->handle(), GWL_STYLE);
  EXPECT_TRUE(style & WS_THICKFRAME) << "resizable";

  // Larger.
  SetWindowPos(window->handle(), nullptr, 0, 0, frame.right - frame.left + 100,
               frame.bottom - frame.top + 50, SWP_NOMOVE | SWP_NOZORDER);
  expectLayout(*window, dpi, 100, 50);
  // Never smaller than laid out.
  MINMAXINFO limits{};
  SendMessageW(window->handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, frame.right - frame.left);
  EXPECT_EQ(limits.ptMinTrackSize.y, frame.bottom - frame.top);

  // Moved to a monitor of 144 dpi: Windows suggests the frame for the
  // client area at that dpi.
  RECT suggested{0, 0, vw::scaled(364, 144), vw::scaled(287, 144)};
  AdjustWindowRectEx(&suggested, static_cast<DWORD>(style), FALSE,
                     static_cast<DWORD>(GetWindowLongW(window->handle(), GWL_EXSTYLE)));
  OffsetRect(&suggested, 10 - suggested.left, 10 - suggested.top);
  SendMessageW(window->handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(window->dpi(), 144u);
  expectLayout(*window, 144);
  SendMessageW(window->handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, suggested.right - suggested.left);
}

// Tab walks the controls in their order; the underlined letters reach
// them with Alt; Enter presses the focused button.
TEST_F(VarnelWindow, KeyboardUse) {
  vt::TempDir dir;
  vt::writeFile(dir.file("cfs2.gsl"), archiveOf({area("0b01")}, 3));
  vt::writeFile(dir.file("a.gsl"), archiveOf({area("00a1")}, 7));
  auto window = open(dir);
  HWND main = window->handle();
  const std::vector<int> order = {vw::kListBox1, vw::kButton1, vw::kButton2,
                                  vw::kButton3,  vw::kButton4, vw::kButton5};
  HWND at = window->control(vw::kListBox1);
  for (std::size_t i = 1; i <= order.size(); ++i) {
    at = GetNextDlgTabItem(main, at, FALSE);
    EXPECT_EQ(GetDlgCtrlID(at), order[i % order.size()]) << "Tab " << i;
  }
  // The keys go through the dialog manager, as in the program's loop.
  auto send = [main](UINT message, WPARAM key) {
    MSG msg{GetFocus(), message, key, message == WM_SYSCHAR ? (1 << 29) : 0, 0, {}};
    if (!IsDialogMessageW(main, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  };
  SetFocus(window->control(vw::kListBox1));
  send(WM_KEYDOWN, VK_TAB);
  EXPECT_EQ(GetFocus(), window->control(vw::kButton1));
  // Space on the list selects the row under the caret.
  SetFocus(window->control(vw::kListBox1));
  SendMessageW(window->control(vw::kListBox1), LB_SETCARETINDEX, 0, FALSE);
  send(WM_KEYDOWN, VK_SPACE);
  send(WM_CHAR, L' ');
  EXPECT_EQ(selectedRows(*window), std::vector<int>{0});

  // Alt+A is Add; the closing message is answered with Enter.
  Person person(*window);
  person.then(pressEnter);
  send(WM_SYSCHAR, L'a');
  ASSERT_EQ(person.seen.size(), 1u);
  EXPECT_EQ(person.seen[0].text,
            L"1 gob files processed\n\n1 gob areas inserted\n\nIn cfs2.gsl:\n1 area added");
  EXPECT_EQ(ledgerState(dir, "a.gsl"), core::EntryState::Installed);
}

// Click, Shift-click and Ctrl-click select as in any Windows list.
TEST_F(VarnelWindow, ListTakesMultipleSelection) {
  vt::TempDir dir;
  vt::writeFile(dir.file("cfs2.gsl"), archiveOf({area("0b01")}, 3));
  for (const char* name : {"a.gsl", "b.gsl", "c.gsl", "d.gsl"})
    vt::writeFile(dir.file(name), archiveOf({area("00a1")}, 7));
  auto window = open(dir);
  HWND list = window->control(vw::kListBox1);
  auto clickRow = [list](int row, WPARAM keys) {
    RECT r;
    SendMessageW(list, LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
    const LPARAM at = MAKELPARAM(r.left + 5, (r.top + r.bottom) / 2);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON | keys, at);
    SendMessageW(list, WM_LBUTTONUP, keys, at);
  };
  clickRow(0, 0);
  EXPECT_EQ(selectedRows(*window), std::vector<int>({0}));
  clickRow(2, MK_SHIFT);
  EXPECT_EQ(selectedRows(*window), std::vector<int>({0, 1, 2}));
  clickRow(1, MK_CONTROL);
  EXPECT_EQ(selectedRows(*window), std::vector<int>({0, 2}));
  clickRow(3, MK_CONTROL);
  EXPECT_EQ(selectedRows(*window), std::vector<int>({0, 2, 3}));
  clickRow(1, 0);
  EXPECT_EQ(selectedRows(*window), std::vector<int>({1}));
}

// Two add-ons over the same stock area: the question declined (Escape)
// changes nothing; accepted, both go in, the later on top; removed the
// lower one first, then the other, the stock is back byte for byte.
TEST_F(VarnelWindow, OverlappingAddonsAddedThenRemovedInTheOtherOrder) {
  vt::TempDir dir;
  const vt::Bytes stock = stockOf({area("0b01"), area("00c1")});
  vt::writeFile(dir.file("cfs2.gsl"), stock);
  vt::writeFile(dir.file("harbour.gsl"), archiveOf({area("00c1"), area("00h1")}, 5));
  vt::writeFile(dir.file("tokyo.gsl"), archiveOf({area("00c1"), area("00t1")}, 7));
  auto window = open(dir);
  EXPECT_EQ(rowsOf(*window), std::vector<std::wstring>({L"harbour.gsl", L"tokyo.gsl"}));
  EXPECT_EQ(stateOf(*window, L"harbour.gsl"), "");

  select(*window, {L"harbour.gsl", L"tokyo.gsl"});
  {
    Person person(*window);
    person.then(pressEscape);
    click(*window, vw::kButton3);
    ASSERT_EQ(person.seen.size(), 1u);
    const Seen& q = person.seen[0];
    EXPECT_EQ(q.kind, L"question");
    EXPECT_EQ(q.owner, window->handle());
    EXPECT_EQ(q.defaultButton, IDNO);
    EXPECT_EQ(q.focused, IDNO);
    EXPECT_NE(q.text.find(L"Adding 2 add-ons to cfs2.gsl, in the order of the list, top first"),
              std::wstring::npos)
        << vw::ansi(q.text).value_or("?");
    EXPECT_NE(q.text.find(L"tokyo.gsl: "), std::wstring::npos);
    for (const char* tag : {"00c1", "00h1", "00t1"})
      EXPECT_NE(q.details.find(vw::wide(area(tag))), std::wstring::npos);
  }
  EXPECT_TRUE(vt::readFile(dir.file("cfs2.gsl")) == stock);
  EXPECT_EQ(ledgerState(dir, "harbour.gsl"), core::EntryState::NotInstalled);
  EXPECT_EQ(SendMessageW(window->control(vw::kProgressBar1), PBM_GETPOS, 0, 0), 2);

  {
    Person person(*window);
    person.then(pressYes);
    person.then(pressOk);
    click(*window, vw::kButton3);
    ASSERT_EQ(person.seen.size(), 2u);
    const Seen& closing = person.seen[1];
    EXPECT_EQ(closing.kind, L"message");
    EXPECT_EQ(
        closing.text.rfind(L"2 gob files processed\n\n4 gob areas inserted\n\nIn cfs2.gsl:", 0), 0u)
        << vw::ansi(closing.text).value_or("?");
    EXPECT_FALSE(closing.commandsEnabled) << "the buttons stay off until the message closes";
  }
  EXPECT_TRUE(IsWindowEnabled(window->control(vw::kButton3)));
  auto areas = vt::areasOf(vt::readFile(dir.file("cfs2.gsl")));
  EXPECT_TRUE(areas.at(area("00c1")) == dataOf(area("00c1"), 7))
      << "tokyo, lower in the list, on top";
  EXPECT_EQ(ledgerState(dir, "harbour.gsl"), core::EntryState::Installed);
  EXPECT_EQ(ledgerState(dir, "tokyo.gsl"), core::EntryState::Installed);
  EXPECT_EQ(stateOf(*window, L"harbour.gsl"), "installed");
  EXPECT_EQ(stateOf(*window, L"tokyo.gsl"), "installed");
  EXPECT_EQ(selectedRows(*window), std::vector<int>({0, 1})) << "the selection stays";

  for (const wchar_t* name : {L"harbour.gsl", L"tokyo.gsl"}) {
    select(*window, {name});
    Person person(*window);
    // A question first when the plan leaves something alone; then the
    // closing message.
    person.then([](HWND modal) {
      if (className(modal) == vw::kQuestionClass)
        pressYes(modal);
      else
        pressOk(modal);
    });
    person.then(pressOk);
    click(*window, vw::kButton4);
    ASSERT_FALSE(person.seen.empty());
    EXPECT_EQ(person.seen.back().text.rfind(L"1 gob files processed\n\n2 gob areas removed", 0), 0u)
        << vw::ansi(person.seen.back().text).value_or("?");
    EXPECT_EQ(stateOf(*window, name), "");
  }
  EXPECT_TRUE(vt::readFile(dir.file("cfs2.gsl")) == stock) << "the stock, byte for byte";
  EXPECT_EQ(ledgerState(dir, "tokyo.gsl"), core::EntryState::NotInstalled);
}

// An installed add-on whose file was deleted stays listed as such, and
// Remove takes its areas out and the row away.
TEST_F(VarnelWindow, InstalledAddonWhoseFileIsGoneIsRemoved) {
  vt::TempDir dir;
  const vt::Bytes stock = stockOf({area("0b01")});
  vt::writeFile(dir.file("cfs2.gsl"), stock);
  vt::writeFile(dir.file("midway.gsl"), archiveOf({area("00m1"), area("00m2")}, 5));
  auto window = open(dir);
  select(*window, {L"midway.gsl"});
  {
    Person person(*window);
    person.then(pressOk);
    click(*window, vw::kButton3);
  }
  ASSERT_EQ(ledgerState(dir, "midway.gsl"), core::EntryState::Installed);
  fs::remove(fs::u8path(dir.file("midway.gsl")));
  click(*window, vw::kButton1);
  EXPECT_EQ(rowsOf(*window), std::vector<std::wstring>({L"midway.gsl"}));
  EXPECT_EQ(stateOf(*window, L"midway.gsl"), "file missing");
  EXPECT_NE(window->tooltipText(0).find(L"The file is gone from the folder"), std::wstring::npos);

  select(*window, {L"midway.gsl"});
  Person person(*window);
  person.then(pressOk);
  click(*window, vw::kButton4);
  ASSERT_EQ(person.seen.size(), 1u);
  EXPECT_EQ(person.seen[0].text.rfind(L"1 gob files processed\n\n", 0), 0u);
  EXPECT_TRUE(rowsOf(*window).empty());
  EXPECT_TRUE(vt::readFile(dir.file("cfs2.gsl")) == stock);
}

// A folder without the default archive says so where the list stands and
// offers a folder picker; cancelled, nothing changes and nothing is
// remembered.
TEST_F(VarnelWindow, FolderWithoutDefaultArchive) {
  RegDeleteKeyW(HKEY_CURRENT_USER, kTestSettingsKey);
  vt::TempDir dir;
  vt::writeFile(dir.file("harbour.gsl"), archiveOf({area("00h1")}, 5));
  auto window = open(dir);
  EXPECT_FALSE(IsWindowVisible(window->control(vw::kListBox1)));
  EXPECT_TRUE(IsWindowVisible(window->control(vw::kMissingText)));
  EXPECT_TRUE(IsWindowVisible(window->control(vw::kChooseFolder)));
  const std::wstring folder = folderOf(dir);
  EXPECT_EQ(vw::windowText(window->control(vw::kMissingText)),
            L"cfs2.gsl is missing from\n" + folder.substr(0, folder.size() - 1));
  EXPECT_EQ(GetNextDlgTabItem(window->handle(), window->control(vw::kListBox1), FALSE),
            window->control(vw::kChooseFolder));

  Person person(*window);
  person.then([](HWND modal) { PostMessageW(modal, WM_COMMAND, IDCANCEL, 0); });
  click(*window, vw::kChooseFolder);
  ASSERT_EQ(person.seen.size(), 1u) << "the folder picker opened";
  EXPECT_EQ(person.seen[0].owner, window->handle());
  EXPECT_EQ(window->folder(), folder);
  EXPECT_EQ(vw::rememberedFolder(kTestSettingsKey), L"");
  EXPECT_FALSE(vt::fileExists(dir.file("cfs2.gsl")));

  // Another folder, with the archive: the list comes back.
  vt::TempDir other;
  vt::writeFile(other.file("cfs2.gsl"), archiveOf({area("0b01")}, 3));
  window->setFolder(folderOf(other));
  EXPECT_TRUE(IsWindowVisible(window->control(vw::kListBox1)));
  EXPECT_FALSE(IsWindowVisible(window->control(vw::kChooseFolder)));
}

// An add-on that is no archive is named with its reason, and the archive
// stays as it was.
TEST_F(VarnelWindow, UnreadableAddonIsNamedWithItsReason) {
  vt::TempDir dir;
  const vt::Bytes stock = archiveOf({area("0b01")}, 3);
  vt::writeFile(dir.file("cfs2.gsl"), stock);
  vt::writeText(dir.file("readme.gsl"), "Put the files in the GSL folder.\r\n");
  auto window = open(dir);
  select(*window, {L"readme.gsl"});
  Person person(*window);
  person.then(pressOk);
  click(*window, vw::kButton3);
  ASSERT_EQ(person.seen.size(), 1u);
  EXPECT_NE(person.seen[0].text.find(L"Not processed:\nreadme.gsl: a text file, not a GSL archive"),
            std::wstring::npos)
      << vw::ansi(person.seen[0].text).value_or("?");
  EXPECT_TRUE(vt::readFile(dir.file("cfs2.gsl")) == stock);
}

// A file whose name the ANSI code page cannot hold is listed under its
// own name and refused by name; it never stands for the file its name
// would become ("Tokyo.gsl").
TEST_F(VarnelWindow, NameTheCodePageCannotHoldIsShownAndRefused) {
  // The first of these names that this system's ANSI code page cannot
  // hold (Wine's and western Windows' 1252 cannot hold the first); a code
  // page that holds them all (UTF-8) has no such names to refuse.
  std::wstring odd;
  for (const wchar_t* name :
       {L"T\u014Dky\u014D.gsl", L"\u6771\u4EAC.gsl", L"\u0422\u043E\u043A\u0438\u043E.gsl"})
    if (!vw::ansi(name)) {
      odd = name;
      break;
    }
  ASSERT_FALSE(odd.empty()) << "ANSI code page " << GetACP() << " holds every name tried";
  vt::TempDir dir;
  const vt::Bytes stock = archiveOf({area("0b01")}, 3);
  vt::writeFile(dir.file("cfs2.gsl"), stock);
  vt::writeFile(dir.file("Tokyo.gsl"), archiveOf({area("00t1")}, 5));
  {
    std::ofstream out(fs::path(folderOf(dir) + odd), std::ios::binary);
    const vt::Bytes bytes = archiveOf({area("00t2")}, 9);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  auto window = open(dir);
  EXPECT_EQ(rowsOf(*window), std::vector<std::wstring>({L"Tokyo.gsl", odd}));
  EXPECT_EQ(stateOf(*window, L"Tokyo.gsl"), "");
  EXPECT_EQ(window->stateText(rowOf(*window, odd)), L"name not usable");

  for (auto names : {std::initializer_list<const wchar_t*>{odd.c_str()},
                     std::initializer_list<const wchar_t*>{L"Tokyo.gsl", odd.c_str()}}) {
    select(*window, names);
    Person person(*window);
    person.then(pressOk);
    click(*window, vw::kButton3);
    ASSERT_EQ(person.seen.size(), 1u);
    EXPECT_EQ(person.seen[0].text.rfind(L"Nothing was changed.", 0), 0u);
    EXPECT_NE(person.seen[0].text.find(L"\n" + odd + L"\n"), std::wstring::npos);
    EXPECT_TRUE(vt::readFile(dir.file("cfs2.gsl")) == stock);
    EXPECT_EQ(ledgerState(dir, "Tokyo.gsl"), core::EntryState::NotInstalled);
  }
}

// The list's context menu: Put on top shows a hidden add-on again; Check
// against ledger says the archive holds what the ledger says.
TEST_F(VarnelWindow, ContextMenuPutsOnTopAndChecks) {
  vt::TempDir dir;
  vt::writeFile(dir.file("cfs2.gsl"), archiveOf({area("0b01")}, 3));
  vt::writeFile(dir.file("harbour.gsl"), archiveOf({area("00c1"), area("00h1")}, 5));
  vt::writeFile(dir.file("tokyo.gsl"), archiveOf({area("00c1")}, 7));
  auto window = open(dir);
  select(*window, {L"harbour.gsl", L"tokyo.gsl"});
  {
    Person person(*window);
    person.then(pressYes);
    person.then(pressOk);
    click(*window, vw::kButton3);
  }
  ASSERT_TRUE(vt::areasOf(vt::readFile(dir.file("cfs2.gsl"))).at(area("00c1")) ==
              dataOf(area("00c1"), 7));

  select(*window, {L"harbour.gsl"});
  Person person(*window);
  person.then(pressOk);
  person.then(pressOk);
  SendMessageW(window->handle(), WM_COMMAND, vw::kPutOnTop, 0);
  EXPECT_TRUE(vt::areasOf(vt::readFile(dir.file("cfs2.gsl"))).at(area("00c1")) ==
              dataOf(area("00c1"), 5));
  SendMessageW(window->handle(), WM_COMMAND, vw::kCheckAgainstLedger, 0);
  ASSERT_EQ(person.seen.size(), 2u);
  EXPECT_NE(person.seen[0].text.find(L"harbour.gsl"), std::wstring::npos);
  EXPECT_FALSE(person.seen[1].text.empty());
  EXPECT_EQ(person.pending(), 0u);
}

// The version text follows the rule of the version record's two words,
// the minor number never shown.
TEST(VersionText, MajorThenTheWholeSecondWord) {
  EXPECT_EQ(vw::versionText(4u << 16, 1), L"4.00.1");
  EXPECT_EQ(vw::versionText(2u << 16, 7), L"2.00.7");
  EXPECT_EQ(vw::versionText(1u << 16 | 2, 3u << 16 | 4), L"1.00.196612");
  EXPECT_EQ(vw::versionText(5u << 16, 0xFFFFFFFFu), L"5.00.-1");
}

void mouse(HWND control, UINT message, int x, int y, WPARAM keys = 0) {
  SendMessageW(control, message, keys, MAKELPARAM(x, y));
}

// Shows a page of the About dialog as a click on its tab does.
void showTab(HWND about, int page) {
  HWND tabs = GetDlgItem(about, vw::kAboutTabs);
  SendMessageW(tabs, TCM_SETCURSEL, page, 0);
  NMHDR header{tabs, static_cast<UINT_PTR>(vw::kAboutTabs), static_cast<UINT>(TCN_SELCHANGE)};
  SendMessageW(about, WM_NOTIFY, vw::kAboutTabs, reinterpret_cast<LPARAM>(&header));
}

// The About dialog, unscaled, with its launch button (pressed at first,
// raised after a click), the libraries with a description on click, and
// its picture buttons: hover captures the mouse and leaving lets it go, a
// right click or a release outside does nothing, a click or Space opens
// the address and closes the dialog; Escape closes it too. The page shown
// last comes back at the next opening.
TEST_F(VarnelWindow, AboutDialogAndItsButtons) {
  vt::TempDir dir;
  auto window = open(dir);
  std::vector<std::wstring> opened;
  window->setAboutAction([&opened](HWND owner) {
    vw::showAboutDialog(owner, vw::kDescription,
                        [&opened](const std::wstring& address) { opened.push_back(address); });
  });
  Person person(*window);
  person.then([](HWND about) {
    RECT client;
    GetClientRect(about, &client);
    EXPECT_EQ(client.right, 471) << "not scaled";
    EXPECT_EQ(client.bottom, 315);
    EXPECT_EQ(vw::windowText(about), L"About ");
    EXPECT_EQ(vw::windowText(GetDlgItem(about, vw::kAboutDescription)), vw::kDescription);
    HWND launch = GetDlgItem(about, vw::kAboutLaunchButton);
    vw::LaunchButton* lb = vw::launchButtonOf(launch);
    ASSERT_NE(lb, nullptr);
    RECT r;
    GetClientRect(launch, &r);
    EXPECT_EQ(r.right, 104) << "Auto: the large icon and the label";
    EXPECT_EQ(r.bottom, 40);
    EXPECT_TRUE(lb->down) << "drawn pressed at first";
    mouse(launch, WM_LBUTTONDOWN, 10, 10, MK_LBUTTON);
    EXPECT_TRUE(lb->down);
    mouse(launch, WM_LBUTTONUP, 10, 10);
    EXPECT_FALSE(lb->down) << "raised after the first click";
    POINT at{};
    EXPECT_EQ(vw::shownCaption(launch, at), L"Varnel");
    EXPECT_GE(at.x, 4 + 32);

    showTab(about, 2);
    HWND list = GetDlgItem(about, vw::kAboutLibraries);
    EXPECT_TRUE(IsWindowVisible(list));
    EXPECT_FALSE(IsWindowVisible(launch));
    ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 11);
    wchar_t row[128] = {};
    SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(row));
    EXPECT_EQ(std::wstring(row).rfind(L"gdi32.dll    -   ", 0), 0u) << vw::ansi(row).value_or("?");
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    SendMessageW(about, WM_COMMAND, MAKEWPARAM(vw::kAboutLibraries, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(vw::windowText(GetDlgItem(about, vw::kAboutLibraryText)).rfind(L"gdi32.dll\n\n", 0),
              0u);

    HWND web = GetDlgItem(about, vw::kAboutWeb2);
    vw::PictureButton* pb = vw::pictureButtonOf(web);
    ASSERT_NE(pb, nullptr);
    mouse(web, WM_MOUSEMOVE, 10, 10);
    EXPECT_EQ(GetCapture(), web) << "entering captures the mouse";
    mouse(web, WM_MOUSEMOVE, 49, 41);
    EXPECT_EQ(GetCapture(), web) << "the far edge still counts as inside";
    mouse(web, WM_MOUSEMOVE, 50, 20);
    EXPECT_NE(GetCapture(), web) << "leaving lets it go";
    mouse(web, WM_RBUTTONDOWN, 10, 10, MK_RBUTTON);
    mouse(web, WM_RBUTTONUP, 10, 10);
    EXPECT_FALSE(pb->down);
    mouse(web, WM_LBUTTONDOWN, 10, 10, MK_LBUTTON);
    EXPECT_TRUE(pb->down);
    mouse(web, WM_LBUTTONUP, 100, 100);
    EXPECT_FALSE(pb->down) << "released outside: no click";
    EXPECT_NE(GetCapture(), web);
    // Space on the focused button is a click: the page opens, the dialog
    // closes.
    SetFocus(web);
    SendMessageW(web, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_TRUE(pb->down);
    SendMessageW(web, WM_KEYUP, VK_SPACE, 0);
  });
  click(*window, vw::kButton5);
  ASSERT_EQ(person.seen.size(), 1u);
  EXPECT_EQ(person.seen[0].owner, window->handle());
  EXPECT_EQ(opened, std::vector<std::wstring>({vw::projectAddress()}));
  EXPECT_TRUE(IsWindowEnabled(window->handle()));

  // Again: on the page shown last; the mail button clicked.
  person.then([](HWND about) {
    EXPECT_EQ(SendMessageW(GetDlgItem(about, vw::kAboutTabs), TCM_GETCURSEL, 0, 0), 2);
    showTab(about, 1);
    HWND mail = GetDlgItem(about, vw::kAboutMail);
    mouse(mail, WM_LBUTTONDOWN, 10, 10, MK_LBUTTON);
    mouse(mail, WM_LBUTTONUP, 10, 10);
  });
  click(*window, vw::kButton5);
  EXPECT_EQ(opened.back(), L"mailto:" + vw::mailAddress());
  // And Escape closes it.
  person.then(pressEscape);
  click(*window, vw::kButton5);
  EXPECT_EQ(person.seen.size(), 3u);
  EXPECT_EQ(opened.size(), 2u);
}

// Every label of the About dialog stands on its tab page: where it draws
// no text it shows the page's own colour (the page's colour at the same
// height beside it), on every page, as the screen shows it.
TEST_F(VarnelWindow, AboutLabelsStandOnTheTabPage) {
  vt::TempDir dir;
  auto window = open(dir);
  window->setAboutAction(
      [](HWND owner) { vw::showAboutDialog(owner, vw::kDescription, [](const std::wstring&) {}); });
  Person person(*window);
  int labelsSeen = 0;
  person.then([&labelsSeen](HWND about) {
    HWND tabs = GetDlgItem(about, vw::kAboutTabs);
    RECT page;
    GetClientRect(tabs, &page);
    SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
    for (int p = 0; p < 4; ++p) {
      showTab(about, p);
      RedrawWindow(about, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
      HDC dc = GetDC(about);
      for (HWND c = GetWindow(about, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        if (className(c) != L"Static" || !IsWindowVisible(c)) continue;
        SCOPED_TRACE(vw::ansi(vw::windowText(c)).value_or("?"));
        // The label's lower right corner holds no text.
        RECT r;
        GetWindowRect(c, &r);
        MapWindowPoints(nullptr, about, reinterpret_cast<POINT*>(&r), 2);
        const int y = r.bottom - 2;
        EXPECT_EQ(GetPixel(dc, r.right - 2, y), GetPixel(dc, page.left + 3, y))
            << "page " << p << ", at (" << r.right - 2 << ", " << y << ")";
        ++labelsSeen;
      }
      ReleaseDC(about, dc);
    }
    Person::press(about, vw::kAboutClose);
  });
  click(*window, vw::kButton5);
  ASSERT_EQ(person.seen.size(), 1u);
  EXPECT_GE(labelsSeen, 6);
}

// A top-level window that hosts a custom button and notes the commands
// its children send it.
class Host {
 public:
  Host() {
    static const bool registered = [] {
      WNDCLASSEXW c{};
      c.cbSize = sizeof(c);
      c.lpfnWndProc = &Host::proc;
      c.hInstance = GetModuleHandleW(nullptr);
      c.lpszClassName = L"VarnelTestHost";
      return RegisterClassExW(&c) != 0;
    }();
    EXPECT_TRUE(registered);
    window_ = CreateWindowExW(0, L"VarnelTestHost", L"Host", WS_POPUP | WS_VISIBLE, 100, 100, 300,
                              200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    commands().clear();
  }
  ~Host() { DestroyWindow(window_); }
  HWND handle() const { return window_; }
  // WM_COMMAND's wParam, in order; posted ones once the queue is emptied.
  static std::vector<WPARAM>& commands() {
    static std::vector<WPARAM> seen;
    return seen;
  }
  static void emptyQueue() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

 private:
  static LRESULT CALLBACK proc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) commands().push_back(wParam);
    return DefWindowProcW(w, message, wParam, lParam);
  }
  HWND window_ = nullptr;
};

// Runs `act` on the next popup menu that opens in this thread, from a timer
// that fires inside the menu's own loop.
class OnNextMenu {
 public:
  explicit OnNextMenu(std::function<void(HWND menu)> act) : act_(std::move(act)) {
    current_ = this;
    timer_ = SetTimer(nullptr, 0, 30, &OnNextMenu::tick);
  }
  ~OnNextMenu() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  bool acted = false;

 private:
  static BOOL CALLBACK findMenu(HWND w, LPARAM found) {
    if (IsWindowVisible(w) && className(w) == L"#32768") {
      *reinterpret_cast<HWND*>(found) = w;
      return FALSE;
    }
    return TRUE;
  }
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    OnNextMenu* self = current_;
    if (self == nullptr || self->acted) return;
    HWND menu = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &OnNextMenu::findMenu, reinterpret_cast<LPARAM>(&menu));
    if (menu == nullptr) return;
    self->acted = true;
    self->act_(menu);
  }
  static inline OnNextMenu* current_ = nullptr;
  std::function<void(HWND)> act_;
  UINT_PTR timer_ = 0;
};

// The picture button's drop-down menu opens below it while the button is
// down; once it closes the button is up, the mouse is free, and the
// release that follows is no click. A command chosen from it reaches the
// parent; without a menu a press and release is a click.
TEST(PictureButtonWindow, DropDownMenuOpensBelowWhileDown) {
  constexpr int kOne = 7001, kTwo = 7002, kButton = 42;
  struct Case {
    const char* name;
    bool withMenu;
    bool choose;  // the first item by keys, else the menu is closed
    std::vector<WPARAM> commands;
  };
  const Case cases[] = {
      {"first item chosen", true, true, {MAKEWPARAM(kOne, 0)}},
      {"closed unchosen", true, false, {}},
      {"no menu: a click", false, false, {MAKEWPARAM(kButton, BN_CLICKED)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    HWND button = vw::createPictureButton(host.handle(), kButton, 20, 20, 49, 41);
    vw::PictureButton* pb = vw::pictureButtonOf(button);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->dropDownMenu, nullptr) << "no menu by default";
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kOne, L"One");
    AppendMenuW(menu, MF_STRING, kTwo, L"Two");
    if (c.withMenu) pb->dropDownMenu = menu;
    Host::emptyQueue();
    Host::commands().clear();

    bool downWhileOpen = false;
    RECT openedAt{};
    OnNextMenu act([&](HWND popup) {
      downWhileOpen = pb->down;
      GetWindowRect(popup, &openedAt);
      if (c.choose) {
        PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
      } else {
        EndMenu();
      }
    });
    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    if (c.withMenu) {
      ASSERT_TRUE(act.acted) << "the menu opened, and the press returned when it closed";
      EXPECT_TRUE(downWhileOpen);
      POINT below{0, 41};
      ClientToScreen(button, &below);
      EXPECT_EQ(openedAt.left, below.x);
      EXPECT_EQ(openedAt.top, below.y);
      EXPECT_FALSE(pb->down);
      EXPECT_NE(GetCapture(), button);
    } else {
      EXPECT_TRUE(pb->down);
      EXPECT_EQ(GetCapture(), button);
    }
    SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    EXPECT_FALSE(pb->down);
    Host::emptyQueue();
    EXPECT_EQ(Host::commands(), c.commands);
    DestroyMenu(menu);
  }
}

// A button as it paints itself (WM_PRINTCLIENT), pixel by pixel.
class Painted {
 public:
  explicit Painted(HWND button) {
    RECT r;
    GetClientRect(button, &r);
    w = r.right;
    h = r.bottom;
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    bitmap_ = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    old_ = SelectObject(dc_, bitmap_);
    SendMessageW(button, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_), PRF_CLIENT);
  }
  ~Painted() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  COLORREF at(int x, int y) const { return GetPixel(dc_, x, y); }
  // The first pixel of the frame that differs from its half edge's letter
  // (L light, D dark, C the face); empty when none does.
  std::string frameDifference(const std::string& letters, COLORREF light, COLORREF dark,
                              COLORREF face) const {
    for (const auto& [xy, letter] : vt::frameModel(w, h, letters)) {
      const COLORREF want = letter == 'L' ? light : letter == 'D' ? dark : face;
      if (at(xy.first, xy.second) != want)
        return "pixel (" + std::to_string(xy.first) + ", " + std::to_string(xy.second) + ")";
    }
    return "";
  }
  int w = 0, h = 0;

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// Both buttons paint their frame as eight half edges, raised, sunk, as a
// rocker sunk on the pressed half, or not at all without a border, as the
// Qt buttons do; the face fills the rest.
TEST(ButtonFrames, PaintedHalfEdgeByHalfEdge) {
  const COLORREF light = RGB(250, 40, 40), dark = RGB(30, 30, 200), face = RGB(40, 180, 60);
  struct Case {
    const char* name;
    bool picture;  // else the launch button
    int w, h;
    bool border, down, rocker;
    int pressX;
    const char* segments;
  };
  const Case cases[] = {
      {"picture raised", true, 49, 41, true, false, false, 0, "LLLLDDDD"},
      {"picture sunken", true, 49, 41, true, true, false, 0, "DDDDLLLL"},
      {"rocker, left half", true, 49, 41, true, true, true, 5, "DDDLDDDL"},
      {"rocker, right half", true, 49, 41, true, true, true, 40, "LLLDLLLD"},
      {"rocker, the middle is right", true, 50, 21, true, true, true, 25, "LLLDLLLD"},
      {"picture without border", true, 49, 41, false, false, false, 0, "CCCCCCCC"},
      {"picture without border, sunken", true, 49, 41, false, true, false, 0, "DDDDLLLL"},
      {"odd small size", true, 7, 5, true, false, false, 0, "LLLLDDDD"},
      {"launch raised", false, 60, 30, true, false, false, 0, "LLLLDDDD"},
      {"launch sunken", false, 60, 30, true, true, false, 0, "DDDDLLLL"},
      {"launch without border", false, 60, 30, false, false, false, 0, "CCCCCCCC"},
      {"launch without border, sunken", false, 60, 30, false, true, false, 0, "DDDDLLLL"},
  };
  Host host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COLORREF caseLight = light, caseDark = dark;
    HWND button = nullptr;
    if (c.picture) {
      button = vw::createPictureButton(host.handle(), 1, 0, 0, c.w, c.h);
      vw::PictureButton* b = vw::pictureButtonOf(button);
      b->colorLight = light;
      b->colorDark = dark;
      b->color = face;
      b->border = c.border;
      b->rockerLR = c.rocker;
      b->down = c.down;
      b->downAt = {c.pressX, c.h / 2};
    } else {
      button = vw::createLaunchButton(host.handle(), 1, 0, 0, c.w, c.h);
      vw::LaunchButton* b = vw::launchButtonOf(button);
      b->color = face;
      b->showIcon = b->showLabel = false;
      b->border = c.border;
      b->down = c.down;
      // The launch button takes the system's 3-D colours.
      caseLight = GetSysColor(COLOR_3DLIGHT);
      caseDark = GetSysColor(COLOR_3DDKSHADOW);
    }
    {
      const Painted painted(button);
      EXPECT_EQ(painted.frameDifference(c.segments, caseLight, caseDark, face), "");
      EXPECT_EQ(painted.at(c.w / 2, c.h / 2), face);
    }
    DestroyWindow(button);
  }
}

// The launch button's FileName gives its extension in capitals with the
// dot, its label (the name without folder and extension), its folder, and
// the shell's icon for the file, a 16 x 16 copy beside it; with Auto the
// size follows.
TEST(LaunchButtonWindow, FileNameSetsExtensionLabelFolderAndIcon) {
  vt::TempDir dir;
  const std::wstring folder = folderOf(dir);
  vt::writeText(dir.file("Scenery Tool.tar.gz"), "not really gzip\n");
  vt::writeText(dir.file("notes.txt"), "text\n");
  struct Case {
    std::wstring fileName, ext, caption, path;
  };
  const Case cases[] = {
      {folder + L"Scenery Tool.tar.gz", L".GZ", L"Scenery Tool.tar", folder},
      {folder + L"notes.txt", L".TXT", L"notes", folder},
      {L"readme", L"", L"readme", L""},
      {L"D:setup.Exe", L".EXE", L"setup", L"D:"},
      {L"c:/games/cfs2/Tools.lnk", L".LNK", L"Tools", L"c:/games/cfs2/"},
      {L"archive.", L".", L"archive", L""},
  };
  Host host;
  HWND button = vw::createLaunchButton(host.handle(), 1, 0, 0, 100, 50);
  vw::LaunchButton* lb = vw::launchButtonOf(button);
  ASSERT_NE(lb, nullptr);
  lb->autoSize = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(vw::ansi(c.fileName).value_or("?"));
    vw::setFileName(button, c.fileName);
    EXPECT_EQ(lb->fileName, c.fileName);
    EXPECT_EQ(lb->fileExt, c.ext);
    EXPECT_EQ(lb->caption, c.caption);
    EXPECT_EQ(lb->filePath, c.path);
    RECT r;
    GetClientRect(button, &r);
    EXPECT_EQ(r.right, 104);
    EXPECT_EQ(r.bottom, 40);
    ASSERT_NE(lb->icon, nullptr) << "the shell's icon for the file, or for its type";
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(lb->smallIcon, &info));
    BITMAP small{};
    GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof(small), &small);
    EXPECT_EQ(small.bmWidth, 16);
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // Painted at (4, 4): the icon's square is not all face.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, 104, 40);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, canvas);
    SendMessageW(button, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    int notFace = 0;
    for (int y = 4; y < 36; ++y)
      for (int x = 4; x < 36; ++x) notFace += GetPixel(dc, x, y) != lb->color;
    SelectObject(dc, old);
    DeleteObject(canvas);
    DeleteDC(dc);
    EXPECT_GT(notFace, 0);
  }
  // The same name again changes nothing, not even a label set since.
  lb->caption = L"Kept";
  vw::setFileName(button, L"archive.");
  EXPECT_EQ(lb->caption, L"Kept");
}

// A shortcut made through the shell's link object, leading to `target`
// with `folder` as its working folder.
void makeShortcut(const std::wstring& shortcut, const std::wstring& target,
                  const std::wstring& folder) {
  IShellLinkW* link = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IShellLinkW, reinterpret_cast<void**>(&link))));
  link->SetPath(target.c_str());
  link->SetWorkingDirectory(folder.c_str());
  IPersistFile* file = nullptr;
  ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
  EXPECT_TRUE(SUCCEEDED(file->Save(shortcut.c_str(), TRUE)));
  file->Release();
  link->Release();
}

// With AutoRun a release strictly inside opens the file in its folder; a
// shortcut is followed through the shell's link object and its target
// opened in the shortcut's working folder; a .lnk that is no shortcut
// opens nothing.
TEST(LaunchButtonWindow, LaunchOpensTheFileOrWhatTheShortcutLeadsTo) {
  struct Case {
    const char* name;
    const char* kind;  // "file", "link" (a real shortcut), "plain" (text named .lnk)
    POINT release;
    bool autoRun;
    bool opens;
  };
  const Case cases[] = {
      {"file", "file", {10, 10}, true, true},
      {"released outside", "file", {104, 10}, true, false},
      {"released on the edge", "file", {0, 10}, true, false},
      {"AutoRun off", "file", {10, 10}, false, false},
      {"shortcut followed", "link", {10, 10}, true, true},
      {"shortcut that is no link", "plain", {10, 10}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::TempDir dir;
    const std::wstring tools = folderOf(dir) + L"tools\\";
    CreateDirectoryW(tools.c_str(), nullptr);
    const std::wstring target = tools + L"notes.txt";
    vt::writeText(vw::ansi(target).value(), "text\n");
    std::wstring fileName = target;
    if (std::string(c.kind) == "link") {
      fileName = folderOf(dir) + L"Notes.LNK";
      makeShortcut(fileName, target, tools);
    } else if (std::string(c.kind) == "plain") {
      fileName = folderOf(dir) + L"Notes.lnk";
      vt::writeText(vw::ansi(fileName).value(), "not a link\n");
    }
    Host host;
    HWND button = vw::createLaunchButton(host.handle(), 1, 0, 0, 104, 40);
    vw::LaunchButton* lb = vw::launchButtonOf(button);
    ASSERT_NE(lb, nullptr);
    std::vector<std::pair<std::wstring, std::wstring>> opened;
    lb->open = [&opened](const std::wstring& file, const std::wstring& folder) {
      opened.emplace_back(file, folder);
    };
    lb->autoRun = c.autoRun;
    vw::setFileName(button, fileName);
    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(c.release.x, c.release.y));
    if (!c.opens) {
      EXPECT_TRUE(opened.empty());
      continue;
    }
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(lstrcmpiW(opened[0].first.c_str(), target.c_str()), 0)
        << vw::ansi(opened[0].first).value_or("?");
    // Opened in the folder of what it opens.
    std::wstring folder = opened[0].second;
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    EXPECT_EQ(lstrcmpiW(folder.c_str(), tools.c_str()), 0) << vw::ansi(folder).value_or("?");
  }
}

// Exit closes the window.
TEST_F(VarnelWindow, ExitClosesTheWindow) {
  vt::TempDir dir;
  auto window = open(dir);
  HWND handle = window->handle();
  click(*window, vw::kButton2);
  EXPECT_FALSE(IsWindow(handle));
}

}  // namespace

int main(int argc, char** argv) {
  SetProcessDPIAware();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
