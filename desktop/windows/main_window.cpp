// main_window.cpp - the main window. It holds no archive logic: what the
// folder holds and what Add and Remove do come from the desktop core, which
// plans, asks through this window and applies.
#include "main_window.h"

#include <commctrl.h>
#include <shlobj.h>
#include <windowsx.h>

#include <algorithm>
#include <set>

#include "ledger_check.h"
#include "map_window.h"
#include "question_dialog.h"
#include "window_proc.h"
#include "window_text.h"

namespace varnel::windows {

namespace core = varnel::desktop;

namespace {

// The form's size as laid out at 96 dpi, which is also its smallest.
constexpr int kWidth = 364;
constexpr int kHeight = 287;
constexpr int kItemHeight = 13;

// The folder as the user knows it: without its delimiter.
std::wstring shownFolder(const std::wstring& folder) {
  if (folder.size() > 1 && folder.back() == L'\\' && folder[folder.size() - 2] != L':')
    return folder.substr(0, folder.size() - 1);
  return folder;
}

bool endsWithGsl(const std::wstring& name) {
  return name.size() > 4 &&
         CompareStringOrdinal(name.c_str() + name.size() - 4, 4, L".gsl", 4, TRUE) == CSTR_EQUAL;
}

// The GSL files of a folder as the system names them, the default archive
// left out.
std::vector<std::wstring> gslFilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"*.gsl").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !endsWithGsl(name)) continue;
    if (CompareStringOrdinal(name.c_str(), -1, L"cfs2.gsl", -1, TRUE) == CSTR_EQUAL) continue;
    names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// Runs the core's questions and progress through this window's controls.
class WindowFrontend : public core::Frontend {
 public:
  WindowFrontend(HWND bar, HWND owner) : bar_(bar), owner_(owner) {}
  void progress(int position, int maximum) override {
    SendMessageW(bar_, PBM_SETRANGE32, 0, maximum);
    if (position == 0) return;
    SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    // No messages are processed until a message box opens, so the bar is
    // painted here for the user to see it move.
    UpdateWindow(bar_);
  }
  bool confirm(const core::Question& question) override {
    return askQuestion(owner_, wide(question.text), wide(question.details));
  }
  // The title says what the window waits for, under a wait cursor; the
  // window keeps painting (and stays answering) as the wait comes back here
  // every tenth of a second. The command buttons are off meanwhile.
  bool waiting(const std::string& text) override {
    if (!busy_) {
      busy_ = true;
      title_.resize(static_cast<std::size_t>(GetWindowTextLengthW(owner_)) + 1);
      title_.resize(static_cast<std::size_t>(
          GetWindowTextW(owner_, title_.data(), static_cast<int>(title_.size()))));
      const std::string line = text.substr(0, text.find('\n'));
      SetWindowTextW(owner_, (L"Varnel \u2014 " + wide(line)).c_str());
      SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&msg);
    return true;
  }
  void waited() override {
    if (!busy_) return;
    busy_ = false;
    SetWindowTextW(owner_, title_.c_str());
    title_.clear();
    SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
  }

 private:
  HWND bar_;
  HWND owner_;
  bool busy_ = false;
  std::wstring title_;  // while waiting: the title to put back
};

void registerClass() {
  static bool registered = false;
  if (registered) return;
  INITCOMMONCONTROLSEX controls{sizeof(controls),
                                ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  registered = registerWindowClass(kMainWindowClass, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
}

}  // namespace

MainWindow::MainWindow(const std::wstring& folder, const wchar_t* settingsKey, bool endsProgram)
    : endsProgram_(endsProgram), settingsKey_(settingsKey) {
  registerClass();
  dpi_ = screenDpi();
  const DWORD style = WS_OVERLAPPEDWINDOW;
  const DWORD exStyle = WS_EX_CONTROLPARENT;
  RECT frame{0, 0, scaled(kWidth, dpi_), scaled(kHeight, dpi_)};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // In the centre of the screen's work area.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int x = std::max<int>(work.left, (work.left + work.right - width) / 2);
  const int y = std::max<int>(work.top, (work.top + work.bottom - height) / 2);
  window_ = CreateWindowExW(exStyle, kMainWindowClass, L"Varnel", style, x, y, width, height,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window_ == nullptr) return;
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC,
                    reinterpret_cast<LONG_PTR>(&objectWindowProc<MainWindow, &MainWindow::handle>));
  createControls();
  applyDpi(dpi_);
  // The list is filled before the window is first shown.
  setFolder(folder);
}

MainWindow::~MainWindow() {
  map_.reset();
  if (window_ != nullptr && IsWindow(window_)) {
    endsProgram_ = false;
    DestroyWindow(window_);
  }
  if (font_ != nullptr) DeleteObject(font_);
}

void MainWindow::createControls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  auto make = [&](const wchar_t* cls, const wchar_t* text, DWORD style, int id, DWORD exStyle = 0) {
    return CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  };
  // In tab order: the group box with the list and Refresh List, then Exit,
  // Add, Remove, the progress bar and About. The underlined letters
  // (Alt+letter) go to the list (C), and to each button.
  make(L"BUTTON", L"Available &Custom Gobs", BS_GROUPBOX, kGroupBox1);
  HWND list = make(L"LISTBOX", nullptr,
                   WS_TABSTOP | WS_VSCROLL | LBS_EXTENDEDSEL | LBS_NOTIFY | LBS_OWNERDRAWFIXED |
                       LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT,
                   kListBox1, WS_EX_CLIENTEDGE);
  SetWindowSubclass(list, listProc, 1, reinterpret_cast<DWORD_PTR>(this));
  make(L"STATIC", L"", SS_CENTER | SS_NOPREFIX, kMissingText);
  make(L"BUTTON", L"C&hoose folder...", WS_TABSTOP | BS_PUSHBUTTON, kChooseFolder);
  make(L"BUTTON", L"&Refresh List", WS_TABSTOP | BS_PUSHBUTTON, kButton1);
  make(L"BUTTON", L"E&xit", WS_TABSTOP | BS_PUSHBUTTON, kButton2);
  make(L"BUTTON", L"&Add", WS_TABSTOP | BS_PUSHBUTTON, kButton3);
  make(L"BUTTON", L"&Remove", WS_TABSTOP | BS_PUSHBUTTON, kButton4);
  make(PROGRESS_CLASSW, nullptr, 0, kProgressBar1);
  make(L"BUTTON", L"A&bout", WS_TABSTOP | BS_PUSHBUTTON, kButton5);
  make(L"STATIC", L"Add selected gobs to the default GSL", SS_CENTER | SS_NOPREFIX, kLabel1);
  make(L"STATIC", L"Remove selected gobs from the default GSL", SS_CENTER | SS_NOPREFIX, kLabel2);
  SendMessageW(control(kProgressBar1), PBM_SETRANGE32, 0, 100);
  SendMessageW(control(kProgressBar1), PBM_SETSTEP, 1, 0);

  // The full name and the state of the row under the pointer.
  tooltip_ = addTooltip(window_, list, 600);
}

void MainWindow::applyDpi(UINT dpi) {
  dpi_ = dpi;
  HFONT font = dialogFont(dpi_);
  for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT))
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (font_ != nullptr) DeleteObject(font_);
  font_ = font;
  SendMessageW(control(kListBox1), LB_SETITEMHEIGHT, 0, scaled(kItemHeight, dpi_));
  layout();
}

void MainWindow::layout() {
  RECT client;
  GetClientRect(window_, &client);
  auto s = [this](int pixels) { return scaled(pixels, dpi_); };
  // The list takes the room the window gains; the buttons on the right
  // keep to the right edge, Exit and About to the bottom.
  const int dx = std::max<int>(0, client.right - s(kWidth));
  const int dy = std::max<int>(0, client.bottom - s(kHeight));
  auto place = [this](int id, int x, int y, int w, int h) {
    SetWindowPos(control(static_cast<ControlId>(id)), nullptr, x, y, w, h,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  };
  place(kGroupBox1, s(16), s(8), s(193) + dx, s(273) + dy);
  // Inside the group box: 24, 24 and 24, 240 from its corner.
  place(kListBox1, s(40), s(32), s(145) + dx, s(201) + dy);
  place(kMissingText, s(44), s(32) + s(40), s(137) + dx, s(70));
  place(kChooseFolder, s(40) + (s(145) + dx - s(105)) / 2, s(32) + s(120), s(105), s(25));
  place(kButton1, s(40), s(248) + dy, s(145) + dx, s(25));
  place(kButton2, s(288) + dx, s(256) + dy, s(65), s(25));
  place(kButton3, s(216) + dx, s(56), s(137), s(25));
  place(kButton4, s(216) + dx, s(160), s(137), s(25));
  place(kProgressBar1, s(216) + dx, s(16), s(137), s(9));
  place(kButton5, s(216) + dx, s(256) + dy, s(65), s(25));
  place(kLabel1, s(224) + dx, s(96), s(121), s(41));
  place(kLabel2, s(224) + dx, s(200), s(121), s(41));
  InvalidateRect(window_, nullptr, TRUE);
}

void MainWindow::setFolder(const std::wstring& folder) {
  folder_ = folder;
  SetWindowTextW(window_, (L"Varnel \u2014 " + shownFolder(folder_)).c_str());
  refreshList();
}

bool MainWindow::chooseFolder() {
  BROWSEINFOW browse{};
  browse.hwndOwner = window_;
  browse.lpszTitle = L"Choose the CFS2 GSL folder";
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  browse.lpfn = [](HWND dialog, UINT message, LPARAM, LPARAM start) -> int {
    if (message == BFFM_INITIALIZED) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, start);
    return 0;
  };
  browse.lParam = reinterpret_cast<LPARAM>(folder_.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  if (chosen == nullptr) return false;
  wchar_t path[MAX_PATH];
  const bool got = SHGetPathFromIDListW(chosen, path);
  CoTaskMemFree(chosen);
  if (!got) return false;
  const std::wstring folder = folderPath(path);
  rememberFolder(settingsKey_.c_str(), folder);
  setFolder(folder);
  return true;
}

void MainWindow::setCommandButtonsEnabled(bool enabled) {
  for (int id : {kButton4, kButton3, kButton2, kButton1})
    EnableWindow(control(static_cast<ControlId>(id)), enabled);
}

std::wstring MainWindow::stateText(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  const Row& r = rows_[static_cast<std::size_t>(row)];
  if (r.entry < 0) return L"name not usable";
  const core::Entry& e = view_.entries[static_cast<std::size_t>(r.entry)];
  return e.state == core::EntryState::NotInstalled ? std::wstring()
                                                   : wide(core::stateWord(e.state));
}

std::wstring MainWindow::tooltipText(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  const Row& r = rows_[static_cast<std::size_t>(row)];
  if (r.entry < 0)
    return r.name +
           L"\nIts name holds letters that this system's code page cannot hold: rename it to "
           L"add or remove it";
  return wide(core::describeEntry(view_.entries[static_cast<std::size_t>(r.entry)]));
}

std::vector<std::wstring> MainWindow::selectedNames() const {
  std::vector<std::wstring> names;
  HWND list = control(kListBox1);
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (SendMessageW(list, LB_GETSEL, i, 0) > 0) names.push_back(rows_[i].name);
  return names;
}

std::vector<bool> MainWindow::selectedEntries() const {
  std::vector<bool> selected(view_.entries.size(), false);
  HWND list = control(kListBox1);
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].entry >= 0 && SendMessageW(list, LB_GETSEL, i, 0) > 0)
      selected[static_cast<std::size_t>(rows_[i].entry)] = true;
  return selected;
}

void MainWindow::refreshList() {
  showRows({});
}

void MainWindow::showRows(const std::vector<std::wstring>& keepSelected) {
  rows_.clear();
  const std::optional<std::string> folder = ansi(folder_);
  folderUsable_ = folder.has_value();
  WindowFrontend busy(control(kProgressBar1), window_);
  view_ = folderUsable_ ? core::readFolder(*folder, &busy) : core::FolderView{};
  if (!folderUsable_) view_.archivePath = "cfs2.gsl";

  // The library lists the folder through the ANSI code page, where a name
  // it cannot hold comes out changed (with '?', or a best-fit letter that
  // may name another file). The wide listing decides what is there: an
  // entry stays only under a name the system gives in full.
  std::set<std::string> present;
  std::vector<std::wstring> unusable;
  if (folderUsable_) {
    for (const std::wstring& name : gslFilesIn(folder_)) {
      if (const auto eightBit = ansi(name))
        present.insert(*eightBit);
      else
        unusable.push_back(name);
    }
  }
  std::vector<core::Entry> entries;
  std::set<std::string> taken;
  for (core::Entry& e : view_.entries) {
    const bool listed = e.state == core::EntryState::FileMissing || present.count(e.name) != 0;
    if (!listed || !taken.insert(e.name).second) continue;
    entries.push_back(std::move(e));
  }
  view_.entries = std::move(entries);
  for (std::size_t i = 0; i < view_.entries.size(); ++i)
    rows_.push_back({wide(view_.entries[i].name), static_cast<int>(i)});
  std::sort(unusable.begin(), unusable.end());
  for (const std::wstring& name : unusable) rows_.push_back({name, -1});

  HWND list = control(kListBox1);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(rows_[i].name.c_str()));
    if (std::find(keepSelected.begin(), keepSelected.end(), rows_[i].name) != keepSelected.end())
      SendMessageW(list, LB_SETSEL, TRUE, static_cast<LPARAM>(i));
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);

  // Without a default archive the list says so and offers another folder.
  std::wstring missing;
  if (!folderUsable_)
    missing = L"The name of the folder\n" + shownFolder(folder_) +
              L"\nholds letters that this system's code page cannot hold";
  else if (!view_.archiveFound)
    missing = wide(view_.archiveName()) + L" is missing from\n" + shownFolder(folder_);
  SetWindowTextW(control(kMissingText), missing.c_str());
  const int show = missing.empty() ? SW_HIDE : SW_SHOW;
  ShowWindow(control(kMissingText), show);
  ShowWindow(control(kChooseFolder), show);
  ShowWindow(list, missing.empty() ? SW_SHOW : SW_HIDE);
}

HWND MainWindow::messageOwner() const {
  // A box is owned by whichever window holds the keyboard focus now.
  HWND focus = GetFocus();
  HWND owner = focus != nullptr ? GetAncestor(focus, GA_ROOT) : nullptr;
  return owner != nullptr ? owner : window_;
}

void MainWindow::tell(const std::wstring& text, UINT icon) const {
  MessageBoxW(messageOwner(), text.c_str(), L"Varnel", MB_OK | icon);
}

void MainWindow::addSelected() {
  runCommand(core::Command::Add);
}

void MainWindow::removeSelected() {
  runCommand(core::Command::Remove);
}

void MainWindow::runCommand(core::Command command) {
  // A file whose name the library cannot be given is refused by name; the
  // command does not run, so nothing is done to the others behind the
  // user's back.
  std::wstring refused;
  HWND list = control(kListBox1);
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].entry < 0 && SendMessageW(list, LB_GETSEL, i, 0) > 0)
      refused += L"\n" + rows_[i].name;
  if (!refused.empty()) {
    tell(
        L"Nothing was changed. These files cannot be added or removed, because their names "
        L"hold letters that this system's code page cannot hold:\n" +
            refused +
            L"\n\nRename them (for instance with plain Latin letters), press Refresh "
            L"List, and try again.",
        MB_ICONWARNING);
    return;
  }
  const std::vector<std::wstring> selected = selectedNames();
  setCommandButtonsEnabled(false);
  WindowFrontend frontend(control(kProgressBar1), window_);
  const core::Outcome outcome = core::runCommand(view_, command, selectedEntries(), frontend);
  // The list follows the ledger: states change, an installed add-on whose
  // file was gone leaves it once removed; the selection stays.
  showRows(selected);
  refreshMap();
  if (!outcome.cancelled) tell(wide(outcome.message), MB_ICONINFORMATION);
  setCommandButtonsEnabled(true);
}

void MainWindow::checkAgainstLedger() {
  const core::LedgerCheck check = core::checkAgainstLedger(view_);
  if (!check.canAdopt) {
    tell(wide(check.text), check.agrees ? MB_ICONINFORMATION : MB_ICONWARNING);
    return;
  }
  if (!askQuestion(window_, wide(check.text) + L"\n\nTake the archive as it stands?", L"")) return;
  const std::wstring done = wide(core::adoptArchive(view_));
  showRows(selectedNames());
  tell(done, MB_ICONINFORMATION);
}

void MainWindow::putOnTop() {
  const std::wstring text = wide(core::putOnTop(view_, selectedEntries()));
  showRows(selectedNames());
  tell(text, MB_ICONINFORMATION);
}

MapWindow* MainWindow::showOnMap() {
  // The add-ons by their paths in the folder, as the list names them; a
  // name the library cannot be given is left off.
  mapAddons_.clear();
  const std::string folder = ansi(folder_).value_or(std::string());
  HWND list = control(kListBox1);
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].entry >= 0 && SendMessageW(list, LB_GETSEL, i, 0) > 0)
      mapAddons_.push_back(folder + view_.entries[static_cast<std::size_t>(rows_[i].entry)].name);
  map_.reset();
  map_ = std::make_unique<MapWindow>(view_.archivePath, mapAddons_, std::string(), window_);
  ShowWindow(map_->handle(), SW_SHOWNORMAL);
  return map_.get();
}

void MainWindow::refreshMap() {
  if (mapWindow() == nullptr || !IsWindowVisible(map_->handle())) return;
  // The new map opens where the old one stood and looks where it looked.
  RECT where;
  GetWindowRect(map_->handle(), &where);
  const tilemap::ViewPlace place = map_->scene().place();
  map_.reset();
  map_ = std::make_unique<MapWindow>(view_.archivePath, mapAddons_, std::string(), window_);
  SetWindowPos(map_->handle(), nullptr, where.left, where.top, where.right - where.left,
               where.bottom - where.top, SWP_NOZORDER | SWP_NOACTIVATE);
  map_->scene().setPlace(place);
  ShowWindow(map_->handle(), SW_SHOWNOACTIVATE);
}

MapWindow* MainWindow::mapWindow() const {
  return map_ != nullptr && map_->handle() != nullptr ? map_.get() : nullptr;
}

void MainWindow::showContextMenu(LPARAM at) {
  POINT p{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
  HWND list = control(kListBox1);
  if (at == -1) {  // from the keyboard: at the caret's row
    RECT r{};
    const LRESULT caret = SendMessageW(list, LB_GETCARETINDEX, 0, 0);
    if (caret < 0 ||
        SendMessageW(list, LB_GETITEMRECT, caret, reinterpret_cast<LPARAM>(&r)) == LB_ERR)
      GetClientRect(list, &r);
    p = {r.left + scaled(8, dpi_), r.bottom};
    ClientToScreen(list, &p);
  }
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, kShowOnMap, L"Show on &map");
  AppendMenuW(menu, MF_STRING, kCheckAgainstLedger, L"&Check against ledger");
  AppendMenuW(menu, MF_STRING, kPutOnTop, L"&Put on top");
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, p.x, p.y, 0, window_,
                 nullptr);
  DestroyMenu(menu);
}

void MainWindow::drawRow(const DRAWITEMSTRUCT& item) {
  if (item.itemID == static_cast<UINT>(-1)) return;
  const int row = static_cast<int>(item.itemID);
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  HDC dc = item.hDC;
  FillRect(dc, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetBkMode(dc, TRANSPARENT);
  RECT text = item.rcItem;
  text.left += scaled(2, dpi_);
  text.right -= scaled(3, dpi_);
  // The state word right-aligned, cut with an ellipsis when the name needs
  // more than half the row (core::stateWordRoom); the name, cut too when the
  // list is narrow, before it.
  const std::wstring& name = rows_[static_cast<std::size_t>(row)].name;
  const std::wstring word = stateText(row);
  if (!word.empty()) {
    const auto widthOf = [&](const std::wstring& t) {
      RECT measure = text;
      DrawTextW(dc, t.c_str(), -1, &measure, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
      return static_cast<int>(measure.right - measure.left);
    };
    const int gap = scaled(6, dpi_);
    const int room = core::stateWordRoom(static_cast<int>(text.right - text.left), widthOf(name),
                                         widthOf(word) + gap);
    RECT right = text;
    right.left = text.right - std::max(0, room - gap);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_GRAYTEXT));
    DrawTextW(dc, word.c_str(), -1, &right,
              DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    text.right -= room;
  }
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawTextW(dc, name.c_str(), -1, &text,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(dc, &item.rcItem);
}

LRESULT CALLBACK MainWindow::listProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<MainWindow*>(data);
  if (message == WM_MOUSEMOVE) {
    const LRESULT hit = SendMessageW(list, LB_ITEMFROMPOINT, 0, lParam);
    const int row = HIWORD(hit) == 0 ? static_cast<int>(LOWORD(hit)) : -1;
    if (row != self->hoverRow_) {
      self->hoverRow_ = row;
      SendMessageW(self->tooltip_, TTM_POP, 0, 0);
      SendMessageW(self->tooltip_, TTM_UPDATE, 0, 0);
    }
  } else if (message == WM_NOTIFY) {
    if (giveTooltipText(self->tooltip_, lParam,
                        [self] { return self->tooltipText(self->hoverRow_); }))
      return 0;
  } else if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(list, listProc, 1);
  }
  return DefSubclassProc(list, message, wParam, lParam);
}

LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = window_;
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kButton1:
          refreshList();
          return 0;
        case kButton2:
          DestroyWindow(window_);
          return 0;
        case kButton3:
          addSelected();
          return 0;
        case kButton4:
          removeSelected();
          return 0;
        case kButton5:
          if (about_) about_(window_);
          return 0;
        case kChooseFolder:
          chooseFolder();
          return 0;
        case kCheckAgainstLedger:
          checkAgainstLedger();
          return 0;
        case kPutOnTop:
          putOnTop();
          return 0;
        case kShowOnMap:
          showOnMap();
          return 0;
      }
      break;
    case WM_SIZE:
      layout();
      return 0;
    case WM_GETMINMAXINFO:
      // The laid-out size is the smallest.
      limitClientSize(window_, lParam, scaled(kWidth, dpi_), scaled(kHeight, dpi_));
      return 0;
    case WM_DPICHANGED:
      // Moved to a monitor of another dpi: the suggested frame, and every
      // size and the font again.
      dpi_ = HIWORD(wParam);
      takeSuggestedFrame(window_, lParam);
      applyDpi(HIWORD(wParam));
      return 0;
    case WM_DRAWITEM:
      if (wParam == kListBox1) {
        drawRow(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
      }
      break;
    case WM_MEASUREITEM:
      if (wParam == kListBox1) {
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight =
            static_cast<UINT>(scaled(kItemHeight, dpi_));
        return TRUE;
      }
      break;
    case WM_CONTEXTMENU:
      if (reinterpret_cast<HWND>(wParam) == control(kListBox1)) {
        showContextMenu(lParam);
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
      // The labels on the window's own colour.
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case DM_GETDEFID:
      return 0;  // no default button: Enter presses the focused one
    case WM_DESTROY:
      if (endsProgram_) PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      window_ = nullptr;
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace varnel::windows
