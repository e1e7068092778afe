// button_window.cpp - window classes, face and frame of the custom buttons.
#include "button_window.h"

namespace varnel::windows {

// Looks the class up under this module first, so only the first button of a class registers it and
// later calls go straight to creation. A failed registration or creation gives nullptr.
HWND createButtonWindow(const wchar_t* className, WNDPROC proc, HWND parent, int id, int x, int y,
                        int width, int height) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW c{};
  c.cbSize = sizeof(c);
  if (!GetClassInfoExW(instance, className, &c)) {
    // Starts from a clean structure after the failed lookup. No background brush is set, as
    // commonButtonMessage answers WM_ERASEBKGND itself.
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
  // User data means something else in a window of another class, so the name is compared before
  // the pointer is handed out for a cast.
  if (lstrcmpW(cls, className) != 0) return nullptr;
  return reinterpret_cast<void*>(GetWindowLongPtrW(button, GWLP_USERDATA));
}

FrameColours raisedOrSunk(COLORREF light, COLORREF dark, bool down) {
  FrameColours colours;
  // Entries 0 to 3 are the left and top edges. Raised, i = 0 gives true != false, so light; down,
  // it gives true != true, so dark.
  for (int i = 0; i < 8; ++i) colours[i] = (i < 4) != down ? light : dark;
  return colours;
}

void paintFaceAndFrame(HDC dc, int w, int h, COLORREF face, const FrameColours& frame) {
  RECT all{0, 0, w, h};
  HBRUSH brush = CreateSolidBrush(face);
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  // Nine points bound eight segments, in the order of FrameColours; the last repeats the first to
  // close the walk.
  const POINT walk[9] = {{0, h - 1},     {0, h / 2},     {0, 0},         {w / 2, 0}, {w - 1, 0},
                         {w - 1, h / 2}, {w - 1, h - 1}, {w / 2, h - 1}, {0, h - 1}};
  for (int i = 0; i < 8; ++i) {
    // LineTo leaves out the end point, which the next segment starts on.
    HPEN pen = CreatePen(PS_SOLID, 1, frame[i]);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, walk[i].x, walk[i].y, nullptr);
    LineTo(dc, walk[i + 1].x, walk[i + 1].y);
    // The pen must leave the device context before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
  }
}

// The parent handles the message before this returns and may destroy the button, so callers should
// touch no button state afterwards.
void notifyClicked(HWND button) {
  SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

}  // namespace varnel::windows
