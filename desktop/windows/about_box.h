// about_box.h - what "About" shows in Varnel.exe for now: the program's
// icon, title, version and description in a message box.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace varnel::windows {

// The version text of a product version a.b.c.d held as the two words
// a * 65536 + b and c * 65536 + d: the major number, ".00.", then the
// whole second word as a signed decimal (2.0.0.7 gives "2.00.7").
std::wstring versionText(std::uint32_t ms, std::uint32_t ls);

// The text of the box: title, "Version ..." when the program file carries
// a version record, and the description.
std::wstring aboutText();

// Shows it, owned by `owner`, with the program's icon.
void showAboutBox(HWND owner);

}  // namespace varnel::windows
