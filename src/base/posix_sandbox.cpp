// SPDX-License-Identifier: MIT
// A process confining itself (base/sandbox.h): Landlock for the files,
// seccomp (libseccomp) for the system calls. Linux only.
#include "base/sandbox.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace {

// Landlock's file rights by ABI version; the installed header may be older
// than the kernel, so the newer ones are spelled out here.
constexpr uint64_t FS_RIGHTS_V1 = (1ULL << 13) - 1;  // EXECUTE .. MAKE_SYM
constexpr uint64_t FS_REFER = 1ULL << 13;           // ABI 2
constexpr uint64_t FS_TRUNCATE = 1ULL << 14;        // ABI 3
constexpr uint64_t FS_IOCTL_DEV = 1ULL << 15;       // ABI 5
constexpr uint64_t NET_BIND_TCP = 1ULL << 0;        // ABI 4
constexpr uint64_t NET_CONNECT_TCP = 1ULL << 1;
constexpr uint64_t SCOPE_ABSTRACT_UNIX_SOCKET = 1ULL << 0;  // ABI 6
constexpr uint64_t SCOPE_SIGNAL = 1ULL << 1;

constexpr uint64_t READ_RIGHTS =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr uint64_t FILE_ONLY_RIGHTS = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                      LANDLOCK_ACCESS_FS_READ_FILE | FS_TRUNCATE | FS_IOCTL_DEV;

// The ruleset's attributes as the newest ABI has them; an older kernel is
// given the part it knows.
struct RulesetAttr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
  uint64_t scoped;
};

struct PathBeneathAttr {
  uint64_t allowed_access;
  int32_t parent_fd;
} __attribute__((packed));

long landlock_abi() {
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : abi;
}

uint64_t fs_rights(long abi) {
  uint64_t rights = FS_RIGHTS_V1;
  if (abi >= 2) rights |= FS_REFER;
  if (abi >= 3) rights |= FS_TRUNCATE;
  if (abi >= 5) rights |= FS_IOCTL_DEV;
  return rights;
}

// Allows `rights` below `path` (or on it, when it is a file). A path that
// does not exist is skipped; false on any other failure.
bool allow(int ruleset, const std::string& path, uint64_t rights) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR || errno == EACCES;
  struct stat st;
  if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) rights &= FILE_ONLY_RIGHTS;
  PathBeneathAttr attr = {rights, fd};
  const bool ok = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &attr, 0) == 0;
  ::close(fd);
  return ok;
}

// The Landlock ABI applied, 0 when the kernel has none, -1 on a failure.
int enter_landlock(const SandboxRules& rules) {
  const long abi = landlock_abi();
  if (abi < 1) return 0;
  const uint64_t all = fs_rights(abi);
  RulesetAttr attr = {all, 0, 0};
  size_t size = sizeof attr.handled_access_fs;
  if (abi >= 4) {
    attr.handled_access_net = NET_BIND_TCP | NET_CONNECT_TCP;
    size = offsetof(RulesetAttr, scoped);
  }
  if (abi >= 6) {
    attr.scoped = SCOPE_ABSTRACT_UNIX_SOCKET | SCOPE_SIGNAL;
    size = sizeof attr;
  }
  const int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, size, 0));
  if (ruleset < 0) return -1;
  bool ok = true;
  for (const std::string& path : rules.read) ok = ok && allow(ruleset, path, READ_RIGHTS & all);
  for (const std::string& path : rules.write) ok = ok && allow(ruleset, path, all);
  ok = ok && ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  ::close(ruleset);
  return ok ? static_cast<int>(abi) : -1;
}

// A condition on a call's argument `index` (libseccomp's SCMP_A0 and kin
// are compound literals, which C++ does not have).
scmp_arg_cmp argument(unsigned index, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0) {
  scmp_arg_cmp c;
  c.arg = index;
  c.op = op;
  c.datum_a = a;
  c.datum_b = b;
  return c;
}

// Calls that fail with `error`.
bool deny(scmp_filter_ctx ctx, int error, std::initializer_list<int> calls) {
  for (int call : calls) {
    if (call < 0) continue;  // not on this architecture
    if (seccomp_rule_add(ctx, SCMP_ACT_ERRNO(error), call, 0) != 0) return false;
  }
  return true;
}

bool add_rules(scmp_filter_ctx ctx, bool no_landlock) {
  const scmp_datum_t self = static_cast<scmp_datum_t>(::getpid());
  bool ok = deny(ctx, EACCES, {SCMP_SYS(socket), SCMP_SYS(socketpair)});
  ok = ok && deny(ctx, EPERM,
                  {SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(execve), SCMP_SYS(execveat),
                   SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev),
                   SCMP_SYS(tkill), SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_send_signal),
                   SCMP_SYS(pidfd_getfd), SCMP_SYS(mount), SCMP_SYS(umount2),
                   SCMP_SYS(pivot_root), SCMP_SYS(chroot), SCMP_SYS(unshare), SCMP_SYS(setns),
                   SCMP_SYS(bpf), SCMP_SYS(perf_event_open), SCMP_SYS(kexec_load),
                   SCMP_SYS(kexec_file_load), SCMP_SYS(init_module), SCMP_SYS(finit_module),
                   SCMP_SYS(delete_module), SCMP_SYS(reboot), SCMP_SYS(swapon),
                   SCMP_SYS(swapoff), SCMP_SYS(keyctl), SCMP_SYS(add_key),
                   SCMP_SYS(request_key), SCMP_SYS(userfaultfd), SCMP_SYS(io_uring_setup),
                   SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register),
                   SCMP_SYS(fanotify_init), SCMP_SYS(name_to_handle_at),
                   SCMP_SYS(open_by_handle_at), SCMP_SYS(quotactl), SCMP_SYS(acct),
                   SCMP_SYS(settimeofday), SCMP_SYS(clock_settime), SCMP_SYS(clock_adjtime),
                   SCMP_SYS(adjtimex), SCMP_SYS(sethostname), SCMP_SYS(setdomainname),
                   SCMP_SYS(iopl), SCMP_SYS(ioperm), SCMP_SYS(syslog), SCMP_SYS(mknod),
                   SCMP_SYS(mknodat), SCMP_SYS(personality), SCMP_SYS(vhangup)});
  ok = ok && deny(ctx, ENOSYS, {SCMP_SYS(clone3)});
  // A clone is allowed for a thread only.
  ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                              argument(0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)) == 0;
  // Signals to this process only.
  for (int call : {SCMP_SYS(kill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo),
                   SCMP_SYS(rt_tgsigqueueinfo)}) {
    if (call < 0) continue;
    ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), call, 1, argument(0, SCMP_CMP_NE, self)) == 0;
  }
  if (no_landlock) {
    // No file opened for writing, none made, removed or changed by name.
    for (scmp_datum_t flag : {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND}) {
      ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(openat), 1,
                                  argument(2, SCMP_CMP_MASKED_EQ, flag, flag)) == 0;
      if (SCMP_SYS(open) >= 0) {
        ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(open), 1,
                                    argument(1, SCMP_CMP_MASKED_EQ, flag, flag)) == 0;
      }
    }
    ok = ok && deny(ctx, ENOSYS, {SCMP_SYS(openat2)});  // its flags cannot be seen
    ok = ok && deny(ctx, EACCES,
                    {SCMP_SYS(creat), SCMP_SYS(unlink), SCMP_SYS(unlinkat), SCMP_SYS(rename),
                     SCMP_SYS(renameat), SCMP_SYS(renameat2), SCMP_SYS(mkdir), SCMP_SYS(mkdirat),
                     SCMP_SYS(rmdir), SCMP_SYS(link), SCMP_SYS(linkat), SCMP_SYS(symlink),
                     SCMP_SYS(symlinkat), SCMP_SYS(chmod), SCMP_SYS(fchmodat), SCMP_SYS(chown),
                     SCMP_SYS(lchown), SCMP_SYS(fchownat), SCMP_SYS(truncate),
                     SCMP_SYS(utime), SCMP_SYS(utimes), SCMP_SYS(utimensat),
                     SCMP_SYS(futimesat), SCMP_SYS(setxattr), SCMP_SYS(lsetxattr),
                     SCMP_SYS(removexattr), SCMP_SYS(lremovexattr)});
  }
  return ok;
}

}  // namespace

int platform_sandbox_enter(const SandboxRules& rules, SandboxApplied* applied) {
  *applied = SandboxApplied{};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  const int abi = rules.landlock ? enter_landlock(rules) : 0;
  if (abi < 0) return -1;
  applied->landlock_abi = abi;
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
  if (ctx == nullptr) return -1;
  bool ok = seccomp_attr_set(ctx, SCMP_FLTATR_CTL_TSYNC, 1) == 0 && add_rules(ctx, abi == 0) &&
            seccomp_load(ctx) == 0;
  seccomp_release(ctx);
  if (!ok) return -1;
  applied->seccomp = true;
  return 0;
}
