// button_window.cpp - window classes of the custom buttons.
#include "button_window.h"

namespace varnel::windows {

HWND createButtonWindow(const wchar_t* className, WNDPROC proc, HWND parent, int id, int x, int y,
                        int width, int height) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW c{};
  c.cbSize = sizeof(c);
  if (!GetClassInfoExW(instance, className, &c)) {
    c = WNDCLASSEXW{};
    c.cbSize = sizeof(c);
    c.lpfnWndProc = proc;
    c.hInstance = instance;
    c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    c.lpszClassName = className;
    if (!RegisterClassExW(&c)) return nullptr;
  }
  return CreateWindowExW(0, className, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, width,
                         height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         instance, nullptr);
}

void* buttonDataOf(HWND button, const wchar_t* className) {
  wchar_t cls[64] = {};
  GetClassNameW(button, cls, 64);
  if (lstrcmpW(cls, className) != 0) return nullptr;
  return reinterpret_cast<void*>(GetWindowLongPtrW(button, GWLP_USERDATA));
}

}  // namespace varnel::windows
