// SPDX-License-Identifier: MIT
// The platform interface's file calls on Windows. A descriptor is a C
// runtime descriptor over a Win32 handle (_open_osfhandle, binary mode), and
// every read and write goes to the handle itself: no text-mode translation
// (LF to CR LF, the end at a 0x1A byte) ever touches a file's bytes.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "base/platform.h"
#include "base/windows_console.h"
#include "base/windows_text.h"

namespace {

// ReadFile and WriteFile take a 32-bit count; larger requests go in pieces.
constexpr size_t MAX_TRANSFER = size_t{1} << 30;

HANDLE handle_of(int fd) {
  intptr_t h = _get_osfhandle(fd);
  return h == -1 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(h);
}

bool is_disk_file(HANDLE h) { return GetFileType(h) == FILE_TYPE_DISK; }

// The volume's serial number and the file index: what tells one file from
// another on Windows, as the device and inode do on POSIX.
bool identity_of(HANDLE h, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info) == 0) return false;
  identity->device = info.dwVolumeSerialNumber;
  identity->file = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

}  // namespace

int platform_open_read(const char* path) {
  std::wstring wide;
  if (!system_path_of(path, &wide) || wide.empty()) return -1;
  // FILE_SHARE_DELETE: the output may replace the very file being read
  // (corvane's output may be its own template), and Windows refuses to
  // replace an open file unless every handle to it allows that.
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) CloseHandle(h);
  return fd < 0 ? -1 : fd;
}

int platform_close(int fd) { return _close(fd) == 0 ? 0 : -1; }

int64_t platform_read(int fd, uint8_t* dst, size_t n) {
  DWORD got = 0;
  if (!ReadFile(handle_of(fd), dst, static_cast<DWORD>(std::min(n, MAX_TRANSFER)), &got,
                nullptr)) {
    // The writer of a pipe has closed its end: the end of the input.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return got;
}

int64_t platform_read_at(int fd, uint8_t* dst, size_t n, uint64_t offset) {
  HANDLE h = handle_of(fd);
  // A read at an offset moves a synchronous handle's position; it is put
  // back, as the interface promises.
  LARGE_INTEGER zero{}, at{};
  if (!SetFilePointerEx(h, zero, &at, FILE_CURRENT)) return -1;
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  int64_t result;
  if (!ReadFile(h, dst, static_cast<DWORD>(std::min(n, MAX_TRANSFER)), &got, &where)) {
    result = GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;  // past the end: no bytes
  } else {
    result = got;
  }
  if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) return -1;
  return result;
}

bool platform_write_all(int fd, const char* data, size_t n) {
  HANDLE h = handle_of(fd);
  while (n > 0) {
    DWORD done = 0;
    if (!WriteFile(h, data, static_cast<DWORD>(std::min(n, MAX_TRANSFER)), &done, nullptr) ||
        done == 0) {
      return false;
    }
    data += done;
    n -= done;
  }
  return true;
}

bool platform_position(int fd, uint64_t* offset) {
  HANDLE h = handle_of(fd);
  LARGE_INTEGER zero{}, at{};
  if (!is_disk_file(h) || !SetFilePointerEx(h, zero, &at, FILE_CURRENT)) return false;
  *offset = static_cast<uint64_t>(at.QuadPart);
  return true;
}

bool platform_regular_size(int fd, uint64_t* length) {
  HANDLE h = handle_of(fd);
  LARGE_INTEGER size{};
  if (!is_disk_file(h) || !GetFileSizeEx(h, &size)) return false;
  *length = static_cast<uint64_t>(size.QuadPart);
  return true;
}

bool platform_file_identity(int fd, FileIdentity* identity) {
  return identity_of(handle_of(fd), identity);
}

bool platform_path_identity(const char* path, FileIdentity* identity) {
  std::wstring wide;
  if (!system_path_of(path, &wide) || wide.empty()) return false;
  // No access asked for: only the file's identity is read. Symbolic links
  // are followed (no FILE_FLAG_OPEN_REPARSE_POINT).
  HANDLE h =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool known = identity_of(h, identity);
  CloseHandle(h);
  return known;
}

bool platform_same_file(int fd, const char* path) {
  FileIdentity a, b;
  return platform_file_identity(fd, &a) && platform_path_identity(path, &b) && a == b;
}

// A write to a pipe whose reader has gone fails (ERROR_NO_DATA) on Windows;
// there is no signal to keep away.
void platform_ignore_broken_pipe() {}

bool platform_rewind(int fd) {
  HANDLE h = handle_of(fd);
  LARGE_INTEGER zero{};
  return is_disk_file(h) && SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) != 0;
}

bool platform_name_taken(const char* path) {
  std::wstring wide;
  if (!system_path_of(path, &wide)) return true;
  if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool platform_is_device(const char* path) {
  std::wstring wide;
  if (!system_path_of(path, &wide) || wide.empty()) return false;
  HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool device = GetFileType(h) == FILE_TYPE_CHAR;
  CloseHandle(h);
  return device;
}

bool platform_is_terminal(std::FILE* stream) {
  const int fd = _fileno(stream);
  // A console, not any character device: _isatty is true for NUL too.
  DWORD mode = 0;
  return (fd == 1 && output_led_through_relay()) || GetConsoleMode(handle_of(fd), &mode) != 0;
}

bool platform_write_stream(std::FILE* stream, const char* data, size_t n) {
  return std::fflush(stream) == 0 && platform_write_all(_fileno(stream), data, n);
}

int32_t platform_usable_cores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int32_t count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int32_t>(info.dwNumberOfProcessors) : 1;
}
