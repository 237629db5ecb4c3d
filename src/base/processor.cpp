// SPDX-License-Identifier: MIT
#include "base/processor.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

#include <cstdint>

namespace {

// Checks that the system has enabled XGETBV before executing it, since the instruction faults
// otherwise, then requires both saved register states (mask 6 = 2 + 4) before asking leaf 7 for
// AVX2.
bool ask_avx2() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool osxsave = (c & (1u << 27)) != 0, avx = (c & (1u << 28)) != 0;
  if (!osxsave || !avx) return false;
  // XCR0: the system saves the SSE (bit 1) and AVX (bit 2) state.
  uint32_t xcr0_low, xcr0_high;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 6u) != 6u) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 5)) != 0;
}

}  // namespace

bool processor_has_avx2() {
  // Asked once; later calls reuse the answer.
  static const bool has = ask_avx2();
  return has;
}
#else
bool processor_has_avx2() { return false; }
#endif
