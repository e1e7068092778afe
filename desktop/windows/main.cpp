// main.cpp - start-up of Varnel.exe: the folder in use (the one argument,
// else the program's folder when it holds the default archive, else the
// one chosen last, else the user is asked), the main window, the About
// dialog on demand and the message loop. The exit status is 0 once the
// window could be opened.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "about_box.h"
#include "about_dialog.h"
#include "folder_view.h"
#include "main_window.h"
#include "window_text.h"

namespace vw = varnel::windows;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  // Sizes follow the monitor's dpi (the manifest says so too, for the
  // systems that read it there).
  SetProcessDPIAware();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring argument;
  if (argc > 2) {
    MessageBoxW(nullptr, L"Give one folder at most: the simulator's GSL folder.", L"Varnel",
                MB_OK | MB_ICONERROR);
    return 1;
  }
  if (argc == 2) {
    const DWORD attributes = GetFileAttributesW(argv[1]);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      MessageBoxW(nullptr, (std::wstring(argv[1]) + L" is not a folder.").c_str(), L"Varnel",
                  MB_OK | MB_ICONERROR);
      return 1;
    }
    argument = vw::folderPath(argv[1]);
  }
  LocalFree(argv);

  // The core chooses among folders the library can be given; a folder
  // whose name the code page cannot hold is taken as given, and the
  // window says so.
  const std::wstring program = vw::programFolder();
  const std::wstring remembered = vw::rememberedFolder(vw::kSettingsKey);
  std::wstring folder = argument;
  bool ask = false;
  if (folder.empty()) {
    const auto choice = varnel::desktop::chooseFolder("", vw::ansi(program).value_or(""),
                                                      vw::ansi(remembered).value_or(""));
    using From = varnel::desktop::FolderChoice::From;
    folder = choice.from == From::Remembered ? remembered : program;
    ask = choice.from == From::Nowhere;
  }

  vw::MainWindow window(folder, vw::kSettingsKey, true);
  if (window.handle() == nullptr) return 1;
  window.setAboutAction([](HWND owner) {
    vw::showAboutDialog(owner, vw::kDescription, [](const std::wstring& address) {
      // The outcome is not reported: the dialog closes in any case.
      ShellExecuteW(nullptr, nullptr, address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    });
  });
  ShowWindow(window.handle(), show);
  UpdateWindow(window.handle());
  if (ask) window.chooseFolder();

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (window.handle() != nullptr && IsDialogMessageW(window.handle(), &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  CoUninitialize();
  return 0;
}
