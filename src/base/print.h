// SPDX-License-Identifier: MIT
// The print helper: a message is written piece by piece, so that a name
// holding '%' is printed as it was given, never read as a format.
#pragma once

#include <cstdio>

// say(stream, "Error opening file ", name, "\n"): each piece with fputs.
template <typename... Pieces>
void say(std::FILE* stream, const Pieces&... pieces) {
  (std::fputs(pieces, stream), ...);
}
