// SPDX-License-Identifier: MIT
#include "base/windows_text.h"

#include <windows.h>

bool utf16_of(const char* utf8, std::wstring* wide) {
  wide->clear();
  if (*utf8 == '\0') return true;
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (n <= 0) return false;
  wide->resize(static_cast<size_t>(n));
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide->data(), n) != n) {
    return false;
  }
  wide->pop_back();  // the terminating zero the count included
  return true;
}

bool utf8_of(const wchar_t* wide, std::string* utf8) {
  utf8->clear();
  if (*wide == L'\0') return true;
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  utf8->resize(static_cast<size_t>(n));
  if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8->data(), n, nullptr, nullptr) != n) {
    return false;
  }
  utf8->pop_back();
  return true;
}

bool system_path_of(const char* utf8, std::wstring* wide) {
  if (!utf16_of(utf8, wide)) return false;
  // Short names, and names that have a prefix of their own, are left alone;
  // 248 is the longest plain name of a folder, a little less than MAX_PATH.
  if (wide->size() < 248 || wide->compare(0, 4, L"\\\\?\\") == 0) return true;
  const DWORD n = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
  if (n == 0) return true;
  std::wstring full(n, L'\0');
  const DWORD written = GetFullPathNameW(wide->c_str(), n, full.data(), nullptr);
  if (written == 0 || written >= n) return true;
  full.resize(written);
  if (full.compare(0, 2, L"\\\\") == 0) {
    *wide = L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
  } else {
    *wide = L"\\\\?\\" + full;
  }
  return true;
}
