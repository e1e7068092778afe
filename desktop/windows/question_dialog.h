// question_dialog.h - the question before a plan is applied: the plan in
// words, a Details button that shows every step, and Yes and No, No being
// the default (Enter, Escape and closing the window all answer No unless
// Yes has the focus).
#pragma once

#include <windows.h>

#include <string>

namespace varnel::windows {

// The window class and the controls a test finds the question by.
inline constexpr wchar_t kQuestionClass[] = L"VarnelQuestion";
inline constexpr int kQuestionTextId = 1001;
inline constexpr int kQuestionDetailsId = 1002;
inline constexpr int kQuestionDetailsButtonId = 1003;

// Shows the question modally over `owner` (disabled meanwhile); true when
// the answer is Yes.
bool askQuestion(HWND owner, const std::wstring& text, const std::wstring& details);

}  // namespace varnel::windows
