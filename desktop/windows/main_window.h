// main_window.h - the main window of Varnel.exe: lists the add-on files of
// the GSL folder in use and the installed add-ons whose file is gone, each
// with its state, and runs Add and Remove on the selected ones through the
// desktop core. Laid out at 96 dpi and scaled for the monitor's.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "folder_view.h"

namespace varnel::windows {

inline constexpr wchar_t kMainWindowClass[] = L"VarnelMainWindow";
// Where the chosen folder is remembered, under HKEY_CURRENT_USER.
inline constexpr wchar_t kSettingsKey[] = L"Software\\Varnel";

// The controls, in their tab order; the names are those of the Qt window.
enum ControlId : int {
  kGroupBox1 = 101,  // "Available Custom Gobs"
  kListBox1,
  kMissingText,   // over the list when there is no default archive
  kChooseFolder,  // "Choose folder..." below it
  kButton1,       // "Refresh List"
  kButton2,       // "Exit"
  kButton3,       // "Add"
  kButton4,       // "Remove"
  kProgressBar1,
  kButton5,  // "About"
  kLabel1,
  kLabel2,
};
// The list's context menu.
enum MenuId : int { kCheckAgainstLedger = 201, kPutOnTop = 202, kShowOnMap = 203 };

class MapWindow;

class MainWindow {
 public:
  // Opens the window (hidden) on `folder`, a folder path ending in a
  // backslash, and lists it. The chosen folder is remembered under
  // `settingsKey`. With `endsProgram`, closing the window ends the
  // message loop.
  MainWindow(const std::wstring& folder, const wchar_t* settingsKey, bool endsProgram);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND handle() const { return window_; }
  HWND control(ControlId id) const { return GetDlgItem(window_, id); }
  UINT dpi() const { return dpi_; }

  // "About" calls it with the window as owner.
  void setAboutAction(std::function<void(HWND)> action) { about_ = std::move(action); }

  // The folder in use: every path the window builds starts with it.
  const std::wstring& folder() const { return folder_; }
  void setFolder(const std::wstring& folder);
  // Offers a folder picker; a folder chosen becomes the folder in use and
  // is remembered. False when none was chosen.
  bool chooseFolder();

  // Enables or disables "Remove", "Add", "Exit" and "Refresh List", in
  // that order; "About", the list and the progress bar stay enabled.
  void setCommandButtonsEnabled(bool enabled);

  // What a row shows beside its name: the entry's state in words, empty
  // for an add-on that is not installed.
  std::wstring stateText(int row) const;
  // A row's tooltip: the full name, the state and what the ledger knows.
  std::wstring tooltipText(int row) const;

  void refreshList();     // Refresh List
  void addSelected();     // Add
  void removeSelected();  // Remove
  void checkAgainstLedger();
  void putOnTop();
  // Opens the Map window on the default archive with the selected add-ons
  // over it, in place of one opened before.
  MapWindow* showOnMap();
  // The Map window open now, or null.
  MapWindow* mapWindow() const;

 private:
  // A row of the list: an entry of the folder view, or a file whose name
  // the ANSI code page cannot hold, which is shown and never processed.
  struct Row {
    std::wstring name;
    int entry = -1;  // index in view_.entries; -1 for an unusable name
  };

  static LRESULT CALLBACK listProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR id, DWORD_PTR self);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void createControls();
  void applyDpi(UINT dpi);
  void layout();
  void drawRow(const DRAWITEMSTRUCT& item);
  void showContextMenu(LPARAM at);
  void runCommand(desktop::Command command);
  void showRows(const std::vector<std::wstring>& keepSelected);
  std::vector<std::wstring> selectedNames() const;
  std::vector<bool> selectedEntries() const;
  void tell(const std::wstring& text, UINT icon) const;
  void refreshMap();
  HWND messageOwner() const;

  HWND window_ = nullptr;
  HWND tooltip_ = nullptr;
  HFONT font_ = nullptr;
  UINT dpi_ = 96;
  bool endsProgram_ = false;
  std::wstring settingsKey_;
  std::wstring folder_;
  bool folderUsable_ = true;
  desktop::FolderView view_;
  std::vector<Row> rows_;
  int hoverRow_ = -1;
  std::function<void(HWND)> about_;
  std::unique_ptr<MapWindow> map_;
  std::vector<std::string> mapAddons_;
};

}  // namespace varnel::windows
