// SPDX-License-Identifier: MIT
#include "base/windows_console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/utf8_decoder.h"

namespace {

constexpr DWORD PIPE_BYTES = 4096;
// How long the end waits for the last text to be shown: the console may be
// gone (its window closed), and the program must end all the same.
constexpr DWORD END_WAIT_MS = 5000;

HANDLE console = nullptr;       // where the relay writes; null while there is none
HANDLE relay_thread = nullptr;  // reads the pipe until every writer has closed it
HANDLE pipe_read = nullptr;
bool led_out = false;           // standard output goes through the relay
bool led_err = false;

HANDLE handle_of(int fd) {
  const intptr_t h = _get_osfhandle(fd);
  return h == -1 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(h);
}

bool is_console(int fd) {
  DWORD mode = 0;
  return GetConsoleMode(handle_of(fd), &mode) != 0;
}

void show(const std::u16string& text) {
  const wchar_t* p = reinterpret_cast<const wchar_t*>(text.data());
  size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD n = static_cast<DWORD>(left < PIPE_BYTES ? left : PIPE_BYTES);
    // A console that takes nothing more (its window closed) drops the rest;
    // the pipe is still read to its end, so that no writer waits on it.
    if (!WriteConsoleW(console, p, n, &written, nullptr) || written == 0) return;
    p += written;
    left -= written;
  }
}

DWORD WINAPI relay(void*) {
  Utf8Decoder decoder;
  uint8_t bytes[PIPE_BYTES];
  std::u16string text;
  DWORD got = 0;
  while (ReadFile(pipe_read, bytes, sizeof bytes, &got, nullptr) && got > 0) {
    text.clear();
    utf8_decode(&decoder, bytes, got, &text);
    show(text);
  }
  text.clear();
  utf8_finish(&decoder, &text);
  show(text);
  return 0;
}

}  // namespace

bool start_console_relay() {
  const bool out = is_console(1), err = is_console(2);
  if (!out && !err) return true;
  // The console's own handle, kept before the streams' handles are replaced
  // (and closed) by the pipe's.
  if (!DuplicateHandle(GetCurrentProcess(), handle_of(out ? 1 : 2), GetCurrentProcess(), &console,
                       0, FALSE, DUPLICATE_SAME_ACCESS)) {
    console = nullptr;
    return false;
  }
  HANDLE pipe_write = nullptr;
  if (!CreatePipe(&pipe_read, &pipe_write, nullptr, PIPE_BYTES)) {
    CloseHandle(console);
    console = nullptr;
    return false;
  }
  // A text-mode descriptor: the streams that take it over keep their CR LF.
  const int writer = _open_osfhandle(reinterpret_cast<intptr_t>(pipe_write), _O_WRONLY | _O_TEXT);
  relay_thread = writer >= 0 ? CreateThread(nullptr, 0, relay, nullptr, 0, nullptr) : nullptr;
  if (relay_thread == nullptr) {
    if (writer >= 0) {
      _close(writer);
    } else {
      CloseHandle(pipe_write);
    }
    CloseHandle(pipe_read);
    CloseHandle(console);
    console = pipe_read = nullptr;
    return false;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  led_out = out && _dup2(writer, 1) == 0;
  led_err = err && _dup2(writer, 2) == 0;
  _close(writer);
  // Written at once, as to the console itself, and in the order of the
  // writes when both streams share it: a pipe would make standard output
  // wait in a buffer.
  if (led_out) std::setvbuf(stdout, nullptr, _IONBF, 0);
  return led_out == out && led_err == err;
}

bool output_led_through_relay() { return led_out; }

void end_console_relay() {
  if (relay_thread == nullptr) return;
  std::fflush(stdout);
  std::fflush(stderr);
  // The last writers of the pipe: once they are closed, the relay reads its
  // end and stops.
  if (led_out) _close(1);
  if (led_err) _close(2);
  led_out = led_err = false;
  if (WaitForSingleObject(relay_thread, END_WAIT_MS) != WAIT_OBJECT_0) return;  // it may still write
  CloseHandle(relay_thread);
  CloseHandle(pipe_read);
  CloseHandle(console);
  relay_thread = pipe_read = console = nullptr;
}
