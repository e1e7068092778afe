// launch_button.cpp - layout, painting and mouse rules of the launch button.
#include "launch_button.h"

#include <shellapi.h>
#include <windowsx.h>

#include "button_window.h"

#include <algorithm>

namespace varnel::windows {

namespace {

int iconSize(const LaunchButton& b) {
  return b.largeIcon ? 32 : 16;
}

int textWidth(HDC dc, const std::wstring& text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

void paint(HWND button, LaunchButton& b, HDC dc) {
  RECT r;
  GetClientRect(button, &r);
  const int w = r.right, h = r.bottom;
  HBRUSH face = CreateSolidBrush(b.color);
  FillRect(dc, &r, face);
  DeleteObject(face);
  if (b.border || b.down) {
    const COLORREF light = GetSysColor(COLOR_3DLIGHT), dark = GetSysColor(COLOR_3DDKSHADOW);
    HPEN first = CreatePen(PS_SOLID, 1, b.down ? dark : light);
    HPEN second = CreatePen(PS_SOLID, 1, b.down ? light : dark);
    HGDIOBJ old = SelectObject(dc, first);
    MoveToEx(dc, 0, h, nullptr);
    LineTo(dc, 0, 0);
    LineTo(dc, w - 1, 0);
    SelectObject(dc, second);
    LineTo(dc, w - 1, h - 1);
    LineTo(dc, 0, h - 1);
    SelectObject(dc, old);
    DeleteObject(first);
    DeleteObject(second);
  }
  POINT at{};
  const std::wstring text = shownCaption(button, at);
  if (!text.empty()) {
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    TextOutW(dc, at.x, at.y, text.c_str(), static_cast<int>(text.size()));
    SelectObject(dc, old);
  }
  if (b.showIcon && b.icon != nullptr)
    DrawIconEx(dc, 4, 4, b.icon, iconSize(b), iconSize(b), 0, nullptr, DI_NORMAL);
  if (GetFocus() == button) {
    RECT focus{2, 2, w - 2, h - 2};
    DrawFocusRect(dc, &focus);
  }
}

void launch(HWND button, const LaunchButton& b) {
  if (b.fileName.empty()) return;
  // The shell opens a shortcut by following it, so one call serves both.
  const std::size_t cut = b.fileName.find_last_of(L"\\/:");
  const std::wstring folder = cut == std::wstring::npos ? L"" : b.fileName.substr(0, cut + 1);
  ShellExecuteW(button, L"open", b.fileName.c_str(), nullptr,
                folder.empty() ? nullptr : folder.c_str(), SW_SHOWNORMAL);
}

void press(HWND button, LaunchButton& b) {
  b.down = b.latch ? !b.down : true;
  b.pressedInside = true;
  RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void release(HWND button, LaunchButton& b, bool strictlyInside) {
  if (!b.latch) b.down = false;
  RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const bool clicked = b.pressedInside && strictlyInside;
  b.pressedInside = false;
  if (!clicked) return;
  if (b.autoRun) launch(button, b);
  SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

LRESULT CALLBACK buttonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* b = launchButtonOf(button);
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrW(button, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new LaunchButton));
      break;
    case WM_NCDESTROY:
      delete b;
      SetWindowLongPtrW(button, GWLP_USERDATA, 0);
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(button, &ps);
      if (b != nullptr) paint(button, *b, dc);
      EndPaint(button, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_SETFONT:
      SetPropW(button, L"VarnelFont", reinterpret_cast<HANDLE>(wParam));
      if (LOWORD(lParam)) InvalidateRect(button, nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(GetPropW(button, L"VarnelFont"));
    case WM_LBUTTONDOWN:
      SetFocus(button);
      SetCapture(button);
      press(button, *b);
      return 0;
    case WM_LBUTTONUP: {
      ReleaseCapture();
      RECT r;
      GetClientRect(button, &r);
      const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      release(button, *b, x > 0 && x < r.right && y > 0 && y < r.bottom);
      return 0;
    }
  }
  if (b != nullptr) {
    if (auto handled = pushButtonKeys(
            button, message, wParam, lParam, b->pressedInside, [&] { press(button, *b); },
            [&] { release(button, *b, true); }))
      return *handled;
  }
  return DefWindowProcW(button, message, wParam, lParam);
}

}  // namespace

HWND createLaunchButton(HWND parent, int id, int x, int y, int width, int height) {
  return createButtonWindow(kLaunchButtonClass, buttonProc, parent, id, x, y, width, height);
}

LaunchButton* launchButtonOf(HWND button) {
  return static_cast<LaunchButton*>(buttonDataOf(button, kLaunchButtonClass));
}

void updateLayout(HWND button) {
  LaunchButton* b = launchButtonOf(button);
  if (b == nullptr) return;
  if (b->autoSize) {
    const int height = iconSize(*b) + 8;
    int width = height;
    if (b->showLabel) {
      width += 64;
      if (!b->showIcon) width -= iconSize(*b);
    }
    SetWindowPos(button, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  InvalidateRect(button, nullptr, FALSE);
}

std::wstring shownCaption(HWND button, POINT& at) {
  LaunchButton* b = launchButtonOf(button);
  if (b == nullptr || !b->showLabel || b->caption.empty()) return {};
  RECT r;
  GetClientRect(button, &r);
  HDC dc = GetDC(button);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const int available = r.right - 8 - (b->showIcon ? iconSize(*b) : 0);
  std::wstring text = b->caption;
  int x = std::max(0, (available - textWidth(dc, text)) / 2);
  while (x + textWidth(dc, text) > available && !text.empty()) {
    text.pop_back();
    if (text.size() > 4) text.replace(text.size() - 2, 2, L"..");
  }
  SelectObject(dc, old);
  ReleaseDC(button, dc);
  if (b->showIcon) x += iconSize(*b);
  at = {x + 4, (r.bottom - metrics.tmHeight) / 2};
  return text;
}

}  // namespace varnel::windows
