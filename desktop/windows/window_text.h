// window_text.h - text and sizes as the Windows front-end needs them: the
// library takes 8-bit names in the ANSI code page, the windows show wide
// text, and every pixel size of the layout is given at 96 dpi.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace varnel::windows {

// 8-bit text of the ANSI code page, as wide text.
std::wstring wide(const std::string& text);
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

// The folder of the running program file, ending in a backslash.
std::wstring programFolder();
// A folder as the library takes it: absolute and ending in a backslash.
std::wstring folderPath(const std::wstring& folder);

// The folder the user chose last, from the registry: value "Folder" of
// `key` under HKEY_CURRENT_USER; empty when none. rememberFolder writes it.
std::wstring rememberedFolder(const wchar_t* key);
void rememberFolder(const wchar_t* key, const std::wstring& folder);

}  // namespace varnel::windows
