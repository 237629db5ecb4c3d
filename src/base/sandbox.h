// SPDX-License-Identifier: MIT
// A process confining itself before it reads what strangers sent: the
// picture decoder does, once its libraries are loaded. Linux only
// (posix_sandbox.cpp, with libseccomp; posix_allocation_watch.cpp), linked
// into the decoder alone.
//
// What stays possible: reading and writing descriptors already open, memory,
// threads, signals to itself, and the files the rules name. What is blocked:
//   seccomp (every kernel since 3.17; the filter is not undone):
//     - the network: socket and socketpair fail (EACCES), and so connect,
//       bind, listen and accept have nothing to work on;
//     - new processes and programs: fork, vfork, a clone that is not a
//       thread, execve and execveat fail (EPERM); clone3 says it does not
//       exist (ENOSYS), so that threads are made with clone;
//     - other processes: kill, tgkill and queued signals to any process but
//       this one, ptrace, process_vm_readv and _writev, pidfd calls;
//     - the system: mounting and namespaces, chroot, kernel modules, BPF,
//       perf events, keyrings, io_uring, userfaultfd, clocks, reboot, swap,
//       name_to_handle_at and open_by_handle_at, making device nodes;
//     - without Landlock: opening any file for writing, and every call that
//       makes, removes, renames, links or changes a file by its name.
//   Landlock (Linux 5.13 and later, when the kernel has it enabled):
//     - files and folders outside the rules' folders cannot be opened, nor
//       read, written, made, removed or executed there; below a read folder
//       files may only be read and folders listed; below a write folder
//       anything may be done;
//     - with ABI 4 (6.7) TCP binds and connections, with ABI 6 (6.12)
//       signals to processes outside the sandbox and abstract Unix sockets.
// Landlock restricts the calling thread only (and what it starts later):
// confine a process before it starts threads.
#pragma once

#include <string>
#include <vector>

struct SandboxRules {
  std::vector<std::string> read;   // folders (or files) that may be read; missing ones are skipped
  std::vector<std::string> write;  // folders where anything may be done
  bool landlock = true;            // false: seccomp alone, as on a kernel without Landlock
};

struct SandboxApplied {
  bool seccomp = false;
  int landlock_abi = 0;  // 0: not applied
};

// Confines this process. 0 with what was applied, or -1 when seccomp could
// not be (the process must then not go on). A kernel without Landlock is no
// failure: seccomp then blocks writing files as well.
int platform_sandbox_enter(const SandboxRules& rules, SandboxApplied* applied);

// The decoder's allocation watch: from this call on, a failed allocation is
// noted, and a fatal signal (SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGTRAP) after one ends the process with `exit_status` instead: a library
// that aborts when memory runs out is then told from one that crashes.
void platform_watch_allocations(int exit_status);

// Whether an allocation has failed since the watch began.
bool platform_allocation_failed();
