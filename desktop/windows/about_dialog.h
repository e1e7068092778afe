// about_dialog.h - the About dialog of Varnel.exe: a tabbed window with the
// program's icon, title, version and description, the project's page and
// mail address behind picture buttons, the system libraries the program
// uses with their versions, and the licence terms. Laid out in pixels and
// not scaled for the screen's dpi, as the dialog always was.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace varnel::windows {

inline constexpr wchar_t kAboutClass[] = L"VarnelAbout";

enum AboutControlId : int {
  kAboutTabs = 301,
  kAboutLaunchButton,  // the program's icon and title (ExeButton1)
  kAboutVersion,       // "Version ..." (Label2)
  kAboutDescription,   // (Label1)
  kAboutProject,       // the lines presenting the project (Memo3)
  kAboutWeb1,          // picture buttons: the project's page ...
  kAboutMail,          // ... the mail address
  kAboutLibraries,     // the libraries with their versions (ListBox1)
  kAboutLibraryText,   // the description of the clicked library (Label3)
  kAboutWeb2,
  kAboutTerms,  // the licence terms (Memo2)
  kAboutLogo,
  kAboutClose,
};

// Shows the dialog modally over `owner`; `open` is asked to open an
// address (the project's page, a mailto: link), after which the dialog
// closes. Returns when the dialog is closed.
void showAboutDialog(HWND owner, const std::wstring& description,
                     const std::function<void(const std::wstring&)>& open);

// The address of the project's page and the mail address.
std::wstring projectAddress();
std::wstring mailAddress();

}  // namespace varnel::windows
