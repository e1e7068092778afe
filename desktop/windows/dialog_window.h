// dialog_window.h - what the About dialog and the question share as modal
// windows of their own class: the class, their controls, and the modal
// loop that keeps the owner disabled while they stand.
#pragma once

#include <windows.h>

namespace varnel::windows {

// Registers `className` once, with `proc`, the arrow cursor and the
// dialog's colour.
void registerDialogClass(const wchar_t* className, WNDPROC proc);

// A child control of `parent` at `place`, with `font`; `style` is added to
// WS_CHILD.
HWND createControl(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int id,
                   RECT place, HFONT font, DWORD exStyle = 0);

// Shows `window` over `owner`, which stays disabled meanwhile, with the
// focus on `focus`, and runs its messages through the dialog manager until
// `done` is set; then destroys it (its user data cleared first) and gives
// the owner back its activation. A request to end the program that came
// meanwhile is passed on.
void runModal(HWND window, HWND owner, HWND focus, const bool& done);

}  // namespace varnel::windows
