// dialog_window.cpp - the class, controls and modal loop of Varnel.exe's
// own dialogs.
#include "dialog_window.h"

namespace varnel::windows {

void registerDialogClass(const wchar_t* className, WNDPROC proc) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW c{};
  c.cbSize = sizeof(c);
  // Registering a name twice in one module fails, so the procedure given first stays in force.
  if (GetClassInfoExW(instance, className, &c)) return;
  c = WNDCLASSEXW{};
  c.cbSize = sizeof(c);
  c.lpfnWndProc = proc;
  c.hInstance = instance;
  c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // A class background may be a system colour index plus one in place of a brush handle.
  c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  c.lpszClassName = className;
  RegisterClassExW(&c);
}

// WS_VISIBLE is not added here, so a control that should show needs it in `style`.
HWND createControl(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int id,
                   RECT place, HFONT font, DWORD exStyle) {
  HWND control = CreateWindowExW(exStyle, cls, text, WS_CHILD | style, place.left, place.top,
                                 place.right - place.left, place.bottom - place.top, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

// `done` is a reference read again after each message, so it has to outlive the loop and be set
// while a message is handled.
void runModal(HWND window, HWND owner, HWND focus, const bool& done) {
  // An owner that was already disabled is left so at the end.
  const bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  ShowWindow(window, SW_SHOW);
  SetFocus(focus);
  MSG msg;
  bool quit = false;
  while (!done) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // Zero means WM_QUIT and a negative result an error; both end the loop, but only the first is
    // passed on.
    if (got <= 0) {
      quit = got == 0;
      break;
    }
    // A message the dialog manager took has already been dispatched and must not be dispatched
    // again.
    if (!IsDialogMessageW(window, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // Comes before DestroyWindow, because a disabled owner could not take the activation and another
  // window would get it.
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  // Messages sent during destruction then find no object pointer in the user data.
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
  if (owner != nullptr) SetActiveWindow(owner);
  // The program was asked to end while the window stood: pass it on.
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
}

}  // namespace varnel::windows
