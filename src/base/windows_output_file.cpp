// SPDX-License-Identifier: MIT
// The platform interface's output file on Windows: a temporary file named
// TEMP_NAME in the output's folder, flushed, read back by the caller's
// check, closed, then put in the output's place by ReplaceFileW (an existing
// output: its security and creation time carry over, and its attributes are
// set again, as POSIX keeps a replaced file's permission bits) or by
// MoveFileExW (a new one, or where ReplaceFileW fails). An output that
// exists but is no disk file (NUL, a console, a pipe) is written in place. A
// read-only output is refused, as is a name longer than a file system takes.
// Names too long for the plain form (MAX_PATH) go to the system with the
// \\?\ prefix.
//
// Ctrl-C, Ctrl-Break and closing the console window end the program through
// a console control handler that removes the temporary file first; the
// process then ends with STATUS_CONTROL_C_EXIT, as the default handler's
// ending would.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "base/platform.h"
#include "base/windows_console.h"
#include "base/windows_text.h"

namespace {

constexpr unsigned TEMP_NAME_TRIES = 100;
constexpr size_t MAX_NAME = 255;  // NTFS, FAT32 and exFAT alike

// The temporary file that a console event must remove, if any. The lock
// makes the creation and the renaming of the file one step for the handler.
SRWLOCK pending_lock = SRWLOCK_INIT;
std::wstring pending_temp;

BOOL WINAPI on_console_event(DWORD) {
  AcquireSRWLockExclusive(&pending_lock);
  // The temporary file allows FILE_SHARE_DELETE, so it can be deleted while
  // open; it goes when the process's handles close.
  if (!pending_temp.empty()) DeleteFileW(pending_temp.c_str());
  restore_console_code_page();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;  // not reached
}

void install_handler() {
  static bool installed = false;
  if (!installed) installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

void forget_pending() {
  AcquireSRWLockExclusive(&pending_lock);
  pending_temp.clear();
  ReleaseSRWLockExclusive(&pending_lock);
}

// The absolute form of a path; the path itself when there is none.
std::wstring full_path(const std::wstring& path) {
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  if (written == 0 || written >= n) return path;
  full.resize(written);
  return full;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Where the name in a path starts: after its last separator, after a
// drive's colon ("C:name"), or at 0.
size_t name_start(const std::string& path) {
  const size_t at = path.find_last_of("/\\");
  if (at != std::string::npos) return at + 1;
  if (path.size() >= 2 && path[1] == ':') return 2;
  return 0;
}

// TEMP_NAME with its Xs replaced: six letters and digits from the process,
// the time and the attempt.
void make_temp_name(unsigned attempt, char* name) {
  static constexpr char DIGITS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned long long mix = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32 ^
                            GetTickCount64() ^ attempt * 0x9E3779B97F4A7C15ull) *
                           0xD6E8FEB86659FD93ull;
  std::memcpy(name, TEMP_NAME, TEMP_NAME_LENGTH + 1);
  for (size_t i = TEMP_NAME_LENGTH - 6; i < TEMP_NAME_LENGTH; ++i) {
    name[i] = DIGITS[mix % (sizeof DIGITS - 1)];
    mix /= sizeof DIGITS - 1;
  }
}

// The temporary file's path: the pattern's folder and the name it was made with.
std::string temp_path(const OutputTarget& target) {
  return target.pattern.substr(0, target.pattern.size() - TEMP_NAME_LENGTH) + target.temp_name;
}

// Gives the handle a descriptor in binary mode. 0, or -1 with it closed.
int adopt(HANDLE h, int mode, OutputTarget* target) {
  target->fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), mode | _O_BINARY);
  if (target->fd >= 0) return 0;
  CloseHandle(h);
  return -1;
}

void remove_temp(OutputTarget* target) {
  std::wstring wide;
  if (system_path_of(temp_path(*target).c_str(), &wide)) DeleteFileW(wide.c_str());
  target->temp_name[0] = '\0';
  forget_pending();
}

// The attributes that a replaced file hands on to its replacement.
constexpr DWORD CARRIED_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Puts the closed temporary file in the output's place. ReplaceFileW keeps
// what Windows holds about the replaced file (its security, its creation
// time); where it fails (a file system without it, a replaced file that has
// gone or that it took away and could not put back) the temporary file
// still has its name, and a plain rename puts it in place. Either way the
// replaced file's attributes are set on the new one.
bool put_in_place(const std::wstring& temp, const std::wstring& path) {
  const DWORD replaced = GetFileAttributesW(path.c_str());
  bool placed = replaced != INVALID_FILE_ATTRIBUTES &&
                ReplaceFileW(full_path(path).c_str(), full_path(temp).c_str(), nullptr,
                             REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
  if (!placed) {
    placed = MoveFileExW(temp.c_str(), path.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  const DWORD now = placed ? GetFileAttributesW(path.c_str()) : INVALID_FILE_ATTRIBUTES;
  if (now != INVALID_FILE_ATTRIBUTES && replaced != INVALID_FILE_ATTRIBUTES) {
    const DWORD wanted = (now & ~CARRIED_ATTRIBUTES) | (replaced & CARRIED_ATTRIBUTES);
    if (wanted != now) {
      SetFileAttributesW(path.c_str(), wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL);
    }
  }
  return placed;
}

}  // namespace

// target->name holds the output's path as given, target->pattern the path of
// TEMP_NAME in the output's folder; there is no folder descriptor.
int platform_output_open(const char* path, OutputTarget* target) {
  platform_output_discard(target);
  *target = OutputTarget{};
  target->name = path;
  std::wstring wide;
  if (target->name.empty() || is_separator(target->name.back()) || !system_path_of(path, &wide)) {
    return -1;
  }
  // A name longer than a file system takes (255 UTF-16 units) is refused
  // now, not when the complete file is to take it.
  const size_t name_begins = wide.find_last_of(L"\\/");
  if (wide.size() - (name_begins == std::wstring::npos ? 0 : name_begins + 1) > MAX_NAME) {
    return -1;
  }
  // A read-only file is not replaced, whoever asks (ReplaceFileW would
  // refuse it only after all the work).
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return -1;
  }
  // The output as it is now: missing, a disk file that may be written, or a
  // device. A folder cannot be opened so.
  HANDLE existing = CreateFileW(wide.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return -1;
  } else if (GetFileType(existing) != FILE_TYPE_DISK) {
    target->in_place = true;  // a device is written as it is
    return adopt(existing, _O_WRONLY, target);
  } else {
    CloseHandle(existing);
  }

  target->pattern = target->name.substr(0, name_start(target->name)) + TEMP_NAME;
  install_handler();
  for (unsigned attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
    make_temp_name(attempt, target->temp_name);
    std::wstring wide_temp;
    if (!system_path_of(temp_path(*target).c_str(), &wide_temp)) break;
    // Made and noted under the lock: a console event finds no file, or finds
    // it noted. Readable too, for the check before the rename.
    AcquireSRWLockExclusive(&pending_lock);
    HANDLE h = CreateFileW(wide_temp.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    if (h != INVALID_HANDLE_VALUE) pending_temp = wide_temp;
    ReleaseSRWLockExclusive(&pending_lock);
    if (h != INVALID_HANDLE_VALUE) {
      if (adopt(h, _O_RDWR, target) == 0) return 0;
      break;
    }
    if (error != ERROR_FILE_EXISTS) break;
  }
  platform_output_discard(target);
  return -1;
}

int platform_output_commit(OutputTarget* target, OutputCheck check, const void* context) {
  if (target->fd < 0) return -1;
  if (target->in_place) {
    const int closed = _close(target->fd);
    target->fd = -1;
    target->in_place = false;
    return closed == 0 ? 0 : -1;
  }
  std::wstring temp, path;
  bool ok = system_path_of(temp_path(*target).c_str(), &temp) &&
            system_path_of(target->name.c_str(), &path);
  // On the disk before it takes the output's name: after a crash the name
  // holds the old file or the whole new one, never a part of it.
  ok = ok && FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(target->fd))) != 0;
  if (ok && check != nullptr) ok = check(target->fd, context) == 0;
  // Under the lock: a console event waits until the output has its name.
  AcquireSRWLockExclusive(&pending_lock);
  ok = _close(target->fd) == 0 && ok;
  target->fd = -1;
  ok = ok && put_in_place(temp, path);
  if (ok) {
    pending_temp.clear();
    target->temp_name[0] = '\0';
  }
  ReleaseSRWLockExclusive(&pending_lock);
  platform_output_discard(target);
  return ok ? 0 : -1;
}

void platform_output_discard(OutputTarget* target) {
  if (target->fd >= 0) {
    _close(target->fd);
    target->fd = -1;
  }
  target->in_place = false;
  if (target->temp_name[0] != '\0') remove_temp(target);
}
