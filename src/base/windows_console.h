// SPDX-License-Identifier: MIT
// The console window on Windows. Shared by the windows_*.cpp files only.
//
// The programs write their messages as UTF-8 bytes. A console shows every
// letter only when it is given UTF-16 (WriteConsoleW); bytes written to it
// are read in its code page, which turns a name such as "Łódź.bmp" into
// other letters. So a standard stream (output or error) that is a console is
// led, at the start, into a pipe whose other end a thread of the program
// reads, turns into UTF-16 (base/utf8_decoder.h) and writes to the console;
// a stream that is redirected (a file, a pipe) keeps the bytes as they are.
// The streams stay in text mode (CR LF line ends) either way.
#pragma once

// Leads the standard streams that are consoles through the relay. True when
// each of them has it, or none is a console; false when a console stream
// could not be led (the caller then shows UTF-8 as the console's code page
// allows).
bool start_console_relay();

// True when standard output is a console led through the relay (it is a
// pipe to the program itself then, not the console).
bool output_led_through_relay();

// Ends the relay: standard output and error are flushed and closed, and
// everything written to them has reached the console. Nothing when the
// relay was not started. Nothing may be written to them afterwards.
void end_console_relay();

// Puts back the code page the console had before the program set UTF-8;
// nothing when there is no console or it was not changed. Safe from a
// console control handler.
void restore_console_code_page();
