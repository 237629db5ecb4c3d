// Messages are written in pieces, so that a name holding '%' is printed as
// it was given, never read as a format.
#pragma once

#include <cstdio>

inline void say(std::FILE* stream, const char* text) { std::fputs(text, stream); }
inline void say(std::FILE* stream, const char* before, const char* name, const char* after) {
  std::fputs(before, stream);
  std::fputs(name, stream);
  std::fputs(after, stream);
}
