// layout_chars.h - the character classes of layout text, shared by the
// readers and by the check that reports what they skip.
#pragma once

namespace varnel::layout_chars {

inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// White space as the C library's isspace knows it in the C locale.
inline bool isWhite(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// What ends a field: a comma or a space.
inline bool isSeparator(char c) {
  return c == ',' || c == ' ';
}

}  // namespace varnel::layout_chars
