// SPDX-License-Identifier: MIT
// The end-to-end tests also run against the Windows programs, under wine:
//
//   CORVANE_WINDOWS_PROGRAMS=<folder holding corvane.exe, corvane-preview.exe
//                             and corvane-fit.exe>
//   CORVANE_RUNNER=<the command that runs a Windows program, e.g.
//                   /usr/lib/wine/wine64; words split at spaces>
//
// run_process() then starts <folder>/<program>.exe through the runner in
// place of a program built beside the tests, and reads the console's CR LF
// line ends as LF. A test of something that has no meaning on Windows skips
// itself, giving its reason, when windows_programs() is true.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

inline std::string windows_programs_folder() {
  const char* folder = std::getenv("CORVANE_WINDOWS_PROGRAMS");
  return folder != nullptr ? folder : "";
}

// True when the programs under test are the Windows ones.
inline bool windows_programs() { return !windows_programs_folder().empty(); }

// The program's file name without its folder ("corvane-fit").
inline std::string program_base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline bool is_program_under_test(const std::string& path) {
  const std::string name = program_base_name(path);
  return name == "corvane" || name == "corvane-preview" || name == "corvane-fit";
}

// The Windows program that stands for `path`, a program built for the tests.
inline std::string windows_program(const std::string& path) {
  return windows_programs_folder() + "/" + program_base_name(path) + ".exe";
}

// `args` (a Windows program and its arguments) behind the runner's words.
inline std::vector<std::string> through_runner(const std::vector<std::string>& args) {
  std::vector<std::string> command;
  const char* runner = std::getenv("CORVANE_RUNNER");
  const std::string words = runner != nullptr ? runner : "";
  for (size_t at = 0; at < words.size();) {
    size_t end = words.find(' ', at);
    if (end == std::string::npos) end = words.size();
    if (end > at) command.push_back(words.substr(at, end - at));
    at = end + 1;
  }
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// The command line that runs `args`: itself, or for a program under test
// while the Windows programs are tested, the runner and the .exe.
inline std::vector<std::string> command_for(const std::vector<std::string>& args) {
  if (!windows_programs() || args.empty() || !is_program_under_test(args[0])) return args;
  std::vector<std::string> windows = args;
  windows[0] = windows_program(args[0]);
  return through_runner(windows);
}

// The Windows form of an absolute Unix path, on the drive Z: that wine
// gives to the Unix root ("/tmp/a" is "Z:\\tmp\\a").
inline std::string windows_path(const std::string& path) {
  std::string name = "Z:" + path;
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

// The name a program started as `path` finds as its own (argv[0]): the path
// itself, or under wine the Windows form of the .exe's path.
inline std::string name_seen_by_program(const std::string& path) {
  return windows_programs() ? windows_path(windows_program(path)) : path;
}

// `text` with each CR LF read as LF.
inline std::string lf_lines(const std::string& text) {
  std::string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf.push_back(text[i]);
  }
  return lf;
}
