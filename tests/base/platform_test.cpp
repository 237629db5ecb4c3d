// SPDX-License-Identifier: MIT
// The count of usable cores follows the process's affinity, not the
// machine's size.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/platform.h"

namespace {

// In a child pinned to the first `want` cores it may use: 0 when
// platform_usable_cores() says `want`, 1 when not, 2 when it cannot be pinned.
int pinned_count_is(int want) {
  const pid_t child = ::fork();
  if (child == 0) {
    cpu_set_t all, pin;
    CPU_ZERO(&pin);
    if (::sched_getaffinity(0, sizeof all, &all) != 0) ::_exit(2);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < want; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &pin);
        ++taken;
      }
    }
    if (taken < want || ::sched_setaffinity(0, sizeof pin, &pin) != 0) ::_exit(2);
    ::_exit(platform_usable_cores() == want ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 3;
  return WEXITSTATUS(status);
}

TEST(Platform, UsableCoresFollowTheAffinity) {
  EXPECT_GE(platform_usable_cores(), 1);
  EXPECT_EQ(pinned_count_is(1), 0);
  if (platform_usable_cores() >= 2) {
    EXPECT_EQ(pinned_count_is(2), 0);
  }
}

}  // namespace
