// window_text.h - text and sizes as the Windows front-end needs them: the
// library takes 8-bit names in the ANSI code page, the windows show wide
// text, and every pixel size of the layout is given at 96 dpi.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace varnel::windows {

// 8-bit text of the ANSI code page (or of `codePage`, such as CP_UTF8), as
// wide text.
std::wstring wide(const std::string& text, UINT codePage = CP_ACP);
// Wide text in the ANSI code page; nothing when a character has no place
// in it (a best-fit letter would name another file).
std::optional<std::string> ansi(const std::wstring& text);

// A size at 96 dpi, at `dpi`.
inline int scaled(int pixels, UINT dpi) {
  return MulDiv(pixels, static_cast<int>(dpi), 96);
}

// The dots per inch of the screen, as Windows gives them to this process.
UINT screenDpi();
// The 8-point dialog font at `dpi`; the caller deletes it.
HFONT dialogFont(UINT dpi);

// A window's text.
std::wstring windowText(HWND window);

// Registers a window class of this program named `name`: the program's
// icon, the arrow, the background given (none when null) and the system's
// default window procedure, which the window's owner replaces once it is
// made. False when it could not.
bool registerWindowClass(const wchar_t* name, HBRUSH background);

// For WM_GETMINMAXINFO: the frame around a client area of width x height
// pixels is the smallest the window can be made.
void limitClientSize(HWND window, LPARAM minMaxInfo, int width, int height);
// For WM_DPICHANGED: the window takes the frame the system suggests.
void takeSuggestedFrame(HWND window, LPARAM suggested);

// A tooltip over the window `tool`, owned by `owner`, that asks the tool
// for its text each time it shows (see giveTooltipText), in lines of at
// most `maxWidth` pixels.
HWND addTooltip(HWND owner, HWND tool, int maxWidth);
// Answers a tooltip's question for its text (WM_NOTIFY with
// TTN_GETDISPINFOW from `tooltip`) with text(); false for any other
// notification.
bool giveTooltipText(HWND tooltip, LPARAM notification, const std::function<std::wstring()>& text);

// The folder of the running program file, ending in a backslash.
std::wstring programFolder();
// A folder as the library takes it: absolute and ending in a backslash.
std::wstring folderPath(const std::wstring& folder);

// The folder the user chose last, from the registry: value "Folder" of
// `key` under HKEY_CURRENT_USER; empty when none. rememberFolder writes it.
std::wstring rememberedFolder(const wchar_t* key);
void rememberFolder(const wchar_t* key, const std::wstring& folder);

}  // namespace varnel::windows
