// SPDX-License-Identifier: MIT
// The console's output code page, which a program sets to UTF-8 for its run
// (windows_program.cpp). Shared by the windows_*.cpp files only.
#pragma once

// Puts back the code page the console had before the program set UTF-8;
// nothing when there is no console. Safe from a console control handler.
void restore_console_code_page();
