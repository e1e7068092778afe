// window_text.cpp - text conversion, sizes, folders and the remembered
// folder of the Windows front-end.
#include "window_text.h"

#include <commctrl.h>

#include <vector>

namespace varnel::windows {

// Converts text between wide and 8-bit form and supplies helpers for window classes, sizes,
// tooltips, fonts and folders. The functions stand mostly alone; the one state kept between calls
// is the tooltip text held by giveTooltipText. Both conversions ask Windows for the length first
// and then fill a string of that size, and ansi runs its result back through wide to prove that
// nothing was lost. rememberFolder writes the registry value that rememberedFolder reads.
std::wstring wide(const std::string& text, UINT codePage) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// An empty text gives an empty string, while nullopt means that the text cannot be written in the
// system's code page. WC_NO_BEST_FIT_CHARS makes a merely similar letter count as lost.
std::optional<std::string> ansi(const std::wstring& text) {
  if (text.empty()) return std::string();
  BOOL lost = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0, nullptr, &lost);
  if (n <= 0 || lost) return std::nullopt;
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                      out.data(), n, nullptr, &lost);
  // Back again, it must be the same text: no character stood for another.
  if (lost || wide(out) != text) return std::nullopt;
  return out;
}

// Windows of the class start with the system's default procedure, so one that handles messages
// needs its own procedure set after creation. False is also the answer when the name is already
// registered.
bool registerWindowClass(const wchar_t* name, HBRUSH background) {
  WNDCLASSEXW c{};
  c.cbSize = sizeof(c);
  c.lpfnWndProc = DefWindowProcW;
  c.hInstance = GetModuleHandleW(nullptr);
  c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  c.hbrBackground = background;
  c.hIcon = LoadIconW(c.hInstance, L"MAINICON");
  if (c.hIcon == nullptr) c.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  c.lpszClassName = name;
  return RegisterClassExW(&c) != 0;
}

void limitClientSize(HWND window, LPARAM minMaxInfo, int width, int height) {
  RECT frame{0, 0, width, height};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  auto* info = reinterpret_cast<MINMAXINFO*>(minMaxInfo);
  // The adjusted frame can start at negative coordinates, so the outer size is the difference of
  // its edges, not right and bottom alone.
  info->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
}

void takeSuggestedFrame(HWND window, LPARAM suggested) {
  const auto* r = reinterpret_cast<const RECT*>(suggested);
  SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND addTooltip(HWND owner, HWND tool, int maxWidth) {
  HWND tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
  TOOLINFOW info{};
  info.cbSize = sizeof(info);
  info.uFlags = TTF_SUBCLASS;
  info.hwnd = tool;
  info.uId = 1;
  // No text is stored: the tooltip asks for it by TTN_GETDISPINFOW each time, which
  // giveTooltipText answers.
  info.lpszText = LPSTR_TEXTCALLBACKW;
  SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  // Setting a width also lets the tip break into several lines.
  SendMessageW(tooltip, TTM_SETMAXTIPWIDTH, 0, maxWidth);
  return tooltip;
}

bool giveTooltipText(HWND tooltip, LPARAM notification, const std::function<std::wstring()>& text) {
  auto* header = reinterpret_cast<NMHDR*>(notification);
  // False tells the caller that the notification is a different one; text is not called then.
  if (header->hwndFrom != tooltip || header->code != TTN_GETDISPINFOW) return false;
  static std::wstring given;  // lives until the tooltip has copied it
  given = text();
  reinterpret_cast<NMTTDISPINFOW*>(notification)->lpszText = given.data();
  return true;
}

UINT screenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The negative height asks for a character height rather than a cell height. The caller owns the
// font and has to delete it.
HFONT dialogFont(UINT dpi) {
  // "MS Shell Dlg" is the dialog font of the system (MS Sans Serif on old
  // systems, a TrueType face on newer ones, so it scales).
  return CreateFontW(-scaled(11, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, L"MS Shell Dlg");
}

std::wstring windowText(HWND window) {
  const int n = GetWindowTextLengthW(window);
  // The extra character is room for the terminator. The text is then cut to the count really
  // copied, as the length asked for beforehand may be too large.
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), n + 1)));
  return text;
}

std::wstring programFolder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A count equal to the buffer size means the path was cut off, so the buffer doubles, from 260
    // to 520 and on. A failure returns 0, which ends the loop with an empty folder.
    if (n < path.size()) {
      std::wstring self(path.data(), n);
      // The folder part: cut after the last backslash or colon.
      const std::size_t cut = self.find_last_of(L"\\:");
      // The separator stays: "C:\Apps\x.exe" gives "C:\Apps\".
      return cut == std::wstring::npos ? std::wstring() : self.substr(0, cut + 1);
    }
    path.resize(path.size() * 2);
  }
}

std::wstring folderPath(const std::wstring& folder) {
  if (folder.empty()) return {};
  const DWORD n = GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(folder.c_str(), n, full.data(), nullptr);
  // The first call counts the terminator and the second does not, so success means got < n.
  // Anything else empties the string, and the folder is then used as it was given.
  full.resize(got > 0 && got < n ? got : 0);
  if (full.empty()) full = folder;
  if (full.back() != L'\\' && full.back() != L'/') full += L'\\';
  return full;
}

std::wstring rememberedFolder(const wchar_t* key) {
  wchar_t value[2048];
  DWORD size = sizeof(value);
  // Fails, and so gives an empty folder, when the value is missing, is no string or does not fit
  // the buffer.
  if (RegGetValueW(HKEY_CURRENT_USER, key, L"Folder", RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS)
    return {};
  return value;
}

void rememberFolder(const wchar_t* key, const std::wstring& folder) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened,
                      nullptr) != ERROR_SUCCESS)
    return;
  // The size is in bytes and includes the terminator: "C:\" takes (3 + 1) * 2 = 8.
  RegSetValueExW(opened, L"Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(opened);
}

}  // namespace varnel::windows
