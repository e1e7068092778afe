// question_dialog.cpp - the question window and its modal loop.
#include "question_dialog.h"

#include <algorithm>

#include "dialog_window.h"
#include "window_text.h"

namespace varnel::windows {

namespace {

// Asks a yes/no question in a modal window and returns the answer. askQuestion measures the text,
// derives the window size from it, creates the controls and enters runModal with the done flag.
// questionProc finds the same Question through GWLP_USERDATA, records the answer there and sets
// done. The Question lives on askQuestion's stack, and yes starts out false, so closing the window
// counts as No.
struct Question {
  HFONT font = nullptr;
  UINT dpi = 96;
  bool done = false;
  bool yes = false;
  bool detailsShown = false;
  int compactHeight = 0;  // the window's height without the details
  int detailsHeight = 0;
};

// Edit controls want CR LF line ends.
std::wstring withCrLf(const std::wstring& text) {
  // Expects bare LF ends, since a CR goes before each LF: "a\nb" grows from 3 characters to 4.
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'\n') out += L'\r';
    out += c;
  }
  return out;
}

LRESULT CALLBACK questionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for the messages sent while CreateWindowExW is still running, because askQuestion stores
  // the address after it returns.
  auto* q = reinterpret_cast<Question*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_COMMAND:
      if (q == nullptr) break;
      switch (LOWORD(wParam)) {
        case IDYES:
          q->yes = true;
          q->done = true;
          return 0;
        case IDNO:
        case IDCANCEL:
          q->yes = false;
          q->done = true;
          return 0;
        case kQuestionDetailsButtonId: {
          q->detailsShown = !q->detailsShown;
          ShowWindow(GetDlgItem(window, kQuestionDetailsId), q->detailsShown ? SW_SHOW : SW_HIDE);
          SetDlgItemTextW(window, kQuestionDetailsButtonId,
                          q->detailsShown ? L"Hide &Details" : L"Show &Details...");
          RECT r;
          GetWindowRect(window, &r);
          // The height is worked out from compactHeight each time, not from the present height, so
          // repeated toggling cannot make it drift.
          SetWindowPos(window, nullptr, 0, 0, r.right - r.left,
                       q->compactHeight + (q->detailsShown ? q->detailsHeight : 0),
                       SWP_NOMOVE | SWP_NOZORDER);
          return 0;
        }
      }
      break;
    case DM_GETDEFID:
      // Dialog key handling asks this to learn which button Enter presses. The class is not a
      // system dialog, so the default procedure would not name No.
      return MAKELRESULT(IDNO, DC_HASDEFID);
    case WM_CLOSE:
      // The window is not destroyed here; setting done is what ends the modal loop, and yes keeps
      // its false.
      if (q != nullptr) q->done = true;
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

bool askQuestion(HWND owner, const std::wstring& text, const std::wstring& details) {
  registerDialogClass(kQuestionClass, questionProc);
  Question q;
  q.dpi = screenDpi();
  q.font = dialogFont(q.dpi);
  auto s = [&q](int pixels) { return scaled(pixels, q.dpi); };

  // The text's height at the chosen width, measured in the window's font.
  const int textWidth = s(380);
  RECT measured{0, 0, textWidth, 0};
  HDC dc = GetDC(owner);
  HGDIOBJ old = SelectObject(dc, q.font);
  // DT_CALCRECT draws nothing and extends the rectangle downwards to fit the wrapped text.
  // DT_NOPREFIX matches the SS_NOPREFIX of the text control, so an ampersand is measured as it
  // will be shown.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(owner, dc);
  // A short text still leaves room for the icon beside it. Before scaling, one line gives a client
  // area 12+32+12+380+12 = 448 wide and 12+32+14+23+12 = 93 high.
  const int textHeight = std::max<int>(measured.bottom, s(32));
  const int clientWidth = s(12 + 32 + 12) + textWidth + s(12);
  const int buttonsTop = s(12) + textHeight + s(14);
  const int clientHeight = buttonsTop + s(23) + s(12);
  q.detailsHeight = details.empty() ? 0 : s(170);

  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT frame{0, 0, clientWidth, clientHeight};
  // Turns the client size into the outer size, so it needs the same styles that CreateWindowExW
  // gets below.
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  q.compactHeight = frame.bottom - frame.top;
  // Centred over the owner.
  RECT over{};
  // Without a usable owner rectangle, the window is centred in the work area instead.
  if (owner == nullptr || !GetWindowRect(owner, &over))
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &over, 0);
  const int width = frame.right - frame.left;
  const int x = std::max<int>(0, (over.left + over.right - width) / 2);
  const int y = std::max<int>(0, (over.top + over.bottom - q.compactHeight) / 2);
  HWND window =
      CreateWindowExW(exStyle, kQuestionClass, L"Varnel", style, x, y, width, q.compactHeight,
                      owner, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) {
    DeleteObject(q.font);
    return false;  // no window, no Yes
  }
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&q));

  HWND icon = createControl(window, L"STATIC", nullptr, WS_VISIBLE | SS_ICON, -1,
                            {s(12), s(12), s(44), s(44)}, q.font);
  SendMessageW(
      icon, STM_SETICON,
      reinterpret_cast<WPARAM>(LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_QUESTION))), 0);
  createControl(window, L"STATIC", text.c_str(), WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                kQuestionTextId, {s(56), s(12), s(56) + textWidth, s(12) + textHeight}, q.font);
  const int right = clientWidth - s(12);
  // Tab order: Details, Yes, No.
  if (!details.empty())
    createControl(window, L"BUTTON", L"Show &Details...", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                  kQuestionDetailsButtonId, {s(12), buttonsTop, s(12 + 110), buttonsTop + s(23)},
                  q.font);
  createControl(window, L"BUTTON", L"&Yes", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, IDYES,
                {right - s(75 + 8 + 75), buttonsTop, right - s(75 + 8), buttonsTop + s(23)},
                q.font);
  HWND no = createControl(window, L"BUTTON", L"&No", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                          IDNO, {right - s(75), buttonsTop, right, buttonsTop + s(23)}, q.font);
  // Created without WS_VISIBLE and placed just below the compact client area. The Details button
  // shows it and grows the window by detailsHeight, which uncovers it with a margin of 12 before
  // scaling.
  if (!details.empty())
    createControl(
        window, L"EDIT", withCrLf(details).c_str(),
        WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, kQuestionDetailsId,
        {s(12), clientHeight, clientWidth - s(12), clientHeight + q.detailsHeight - s(12)}, q.font,
        WS_EX_CLIENTEDGE);

  runModal(window, owner, no, q.done);
  // The controls draw with this font, so it has to outlive the modal loop.
  DeleteObject(q.font);
  return q.yes;
}

}  // namespace varnel::windows
