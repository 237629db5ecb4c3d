// SPDX-License-Identifier: MIT
// What the processor can do, asked of it at run time (CPUID), so that one
// build runs everywhere its baseline does and takes wider instructions
// where they are.
#pragma once

// True when the processor has AVX2 and the operating system saves the
// vector registers it uses (XGETBV); false on other processors.
bool processor_has_avx2();
