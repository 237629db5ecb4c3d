/*
 * Lets driver tests join the template lines with a line ending they choose.
 */
#pragma once
#include "support/programs.h"
using hex_builder::TEMPLATE_LINES;
inline std::string join_lines(const std::vector<std::string>& lines, const std::string& end) {
  return hex_builder::join(lines, end);
}
