// SPDX-License-Identifier: MIT
// File names on Windows: the tree passes them as UTF-8, the system takes
// them as UTF-16. Shared by the windows_*.cpp files only.
#pragma once

#include <string>

// The UTF-16 form of the UTF-8 text `utf8`. False when it is not valid UTF-8.
bool utf16_of(const char* utf8, std::wstring* wide);

// The UTF-8 form of the UTF-16 text `wide`; an unpaired surrogate becomes
// U+FFFD. False only when the system cannot convert at all.
bool utf8_of(const wchar_t* wide, std::string* utf8);

// The UTF-16 form of the file name `utf8` for the system's file calls: a
// name too long for the plain form (MAX_PATH) is made absolute and given the
// \\?\ prefix, which takes paths of up to 32,767 characters. False when the
// name is not valid UTF-8.
bool system_path_of(const char* utf8, std::wstring* wide);
