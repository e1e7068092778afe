// about_box.h - the texts of Varnel.exe's About dialog: the program's
// description and its version.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace varnel::windows {

// The version text of a product version a.b.c.d held as the two words
// a * 65536 + b and c * 65536 + d: the major number, ".00.", then the
// whole second word as a signed decimal (2.0.0.7 gives "2.00.7").
std::wstring versionText(std::uint32_t ms, std::uint32_t ls);

// The program's description, as About shows it.
inline constexpr wchar_t kDescription[] =
    L"Program to add and remove GSL data from the default CFS2 GSL file\n\n"
    L"Must be located in and run from the CFS2 GSL folder\n"
    L"or be given that folder on its command line or in its folder picker";

// The program's title, "Version ..." when the program file carries a
// version record, and the description, line by line.
std::wstring aboutText();

}  // namespace varnel::windows
