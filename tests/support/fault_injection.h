// SPDX-License-Identifier: MIT
// Faults of the system calls, planted in a program run by a test: the
// environment entries that load fault_shim.cpp's library (LD_PRELOAD) and
// choose its faults. The library's path comes from the build
// (CORVANE_FAULT_SHIM).
#pragma once

#include <string>
#include <vector>

namespace faults {

inline std::vector<std::string> with(std::vector<std::string> choices) {
  choices.insert(choices.begin(), std::string("LD_PRELOAD=") + CORVANE_FAULT_SHIM);
  return choices;
}

inline const std::string SHORT_WRITES = "CORVANE_FAULT_WRITE_MAX=7";
inline const std::string FSYNC_FAILS = "CORVANE_FAULT_FSYNC=1";
inline const std::string RENAME_FAILS = "CORVANE_FAULT_RENAME=1";
inline const std::string NO_TMPFILE = "CORVANE_FAULT_TMPFILE=1";
inline std::string malloc_fails_after(long n) { return "CORVANE_FAULT_MALLOC=" + std::to_string(n); }
inline std::string write_fails_after(long n) {
  return "CORVANE_FAULT_WRITE_FAILS_AFTER=" + std::to_string(n);
}
inline std::string flip_byte(long n) { return "CORVANE_FAULT_FLIP=" + std::to_string(n); }

}  // namespace faults
