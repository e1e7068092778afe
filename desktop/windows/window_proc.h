// window_proc.h - the window procedure of a window kept by an object of
// ours: the object's address lies in the window's GWLP_USERDATA, and its
// member function handles the messages (before the address is set, and
// after the object cleared it, the system's default does).
#pragma once

#include <windows.h>

namespace varnel::windows {

template <class Owner, LRESULT (Owner::*Handle)(UINT, WPARAM, LPARAM)>
LRESULT CALLBACK objectWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return (self->*Handle)(message, wParam, lParam);
}

}  // namespace varnel::windows
