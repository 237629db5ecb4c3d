// SPDX-License-Identifier: MIT
// Inside the POSIX platform files: what SIGINT, SIGTERM, SIGHUP and SIGQUIT
// clean up before they end the process (posix_signals.cpp).
//
// Two things may be guarded, each set up before it exists and read by the
// handler alone: the output's named temporary file (posix_output_file.cpp)
// and a child process with its temporary folder (posix_child.cpp). The
// handler kills and reaps the child, removes its folder with everything in
// it, removes the temporary file, and then ends the process with the signal,
// as it would have ended without a handler. A signal that was ignored when
// the program started (a run under nohup) stays ignored.
#pragma once

#include <signal.h>
#include <sys/types.h>

// Installs the handlers, once a process.
void guard_install();

// Holds the guarded signals back while a guarded thing appears or goes, so
// that the handler never sees it half set up.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// The output's temporary file: `name` (at most 15 characters) in `folder`.
void guard_output(int folder, const char* name);
void unguard_output();

// A child's temporary folder, `name` (at most 31 characters) in `parent`,
// open at `folder`; then the child itself. Both are dropped together.
void guard_child_folder(int parent, const char* name, int folder);
void guard_child(pid_t pid);
void unguard_child();

// Removes everything inside the open folder `folder`, subfolders included,
// then the folder `name` in `parent`. Only system calls: the handler uses it
// too. 0, or -1 when something stayed.
int remove_folder(int parent, const char* name, int folder);
