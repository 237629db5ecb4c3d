// SPDX-License-Identifier: MIT
// The platform interface's program start and end on Windows. main() gets
// its arguments in the ANSI code page, which cannot hold every name; the
// command line is taken again as UTF-16 and handed on in UTF-8, the form in
// which every name reaches the platform calls. The message streams stay in
// text mode, so that each line ends in CR LF, as on the Windows console; no
// file's bytes pass through them. A message stream that is a console shows
// its UTF-8 through the relay of windows_console.cpp.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/platform.h"
#include "base/windows_console.h"
#include "base/windows_text.h"

// The C runtime's own parse of the command line into UTF-16 arguments (what
// wmain() gets), from msvcrt.dll. The last argument is its _startupinfo, a
// struct of one int.
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                              int expand_wildcards, int* startup_info);

namespace {

constexpr const char* CLOSE_PROMPT = "\nPress Enter to close this window.\n";

// The arguments in UTF-8, kept for the program's whole run.
std::vector<std::string> utf8_args;
std::vector<char*> utf8_argv;

UINT console_code_page = 0;  // 0: no console, nothing to put back

// Ctrl-C and the like end the program, here or in the output's handler
// (installed later, so asked first); the console gets its code page back
// either way. FALSE: the next handler (the default one) ends the process.
BOOL WINAPI on_console_event(DWORD) {
  restore_console_code_page();
  return FALSE;
}

void wait_for_enter() {
  // Keys pressed during the run are dropped before the prompt shows (the
  // relay may show it at once): an Enter that answers it is never dropped.
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(in);
  // On standard error: standard output may be closed by now.
  std::fputs(CLOSE_PROMPT, stderr);
  std::fflush(stderr);
  char c = 0;
  DWORD got = 0;
  while (ReadFile(in, &c, 1, &got, nullptr) && got == 1 && c != '\n' && c != '\r') {
  }
}

}  // namespace

// No other process shares the console: Explorer made it for this program,
// and it goes when the program ends.
bool platform_alone_on_console() {
  DWORD ids[2];
  return GetConsoleProcessList(ids, 2) == 1;
}

void restore_console_code_page() {
  if (console_code_page != 0) SetConsoleOutputCP(console_code_page);
}

void platform_program_start(int* argc, char*** argv) {
  int count = 0;
  int new_mode = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  if (__wgetmainargs(&count, &wide, &environment, 0, &new_mode) == 0 && wide != nullptr) {
    utf8_args.assign(static_cast<size_t>(count), std::string());
    bool converted = true;
    for (int i = 0; i < count; ++i) {
      converted = converted && utf8_of(wide[i], &utf8_args[static_cast<size_t>(i)]);
    }
    if (converted) {
      for (std::string& a : utf8_args) utf8_argv.push_back(a.data());
      utf8_argv.push_back(nullptr);
      *argc = count;
      *argv = utf8_argv.data();
    }
  }
  if (start_console_relay()) return;
  // Without the relay, UTF-8 as the console's code page shows what it can.
  console_code_page = GetConsoleOutputCP();
  if (console_code_page != 0) {
    SetConsoleCtrlHandler(on_console_event, TRUE);
    SetConsoleOutputCP(CP_UTF8);
  }
}

int platform_program_end(int status) {
  std::fflush(nullptr);  // every stream still open: standard output may be closed
  if (platform_alone_on_console()) wait_for_enter();
  end_console_relay();
  restore_console_code_page();
  return status;
}
