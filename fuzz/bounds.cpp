// SPDX-License-Identifier: MIT
// The bounds that every fuzz target runs under, built into each target so
// that a long run or a rerun of a single input gets them too.
//
// The bitmap reader may allocate what a header declares. It refuses, before
// allocating, a file too short for the rows its header declares, but a header
// whose planes field is 0 decodes no rows and still allocates width x height
// x 3 zero bytes, which it never touches: a 60-byte file may ask for many
// GiB. On the machine of a user such a request either succeeds (the memory is
// only reserved) or fails, and a failed allocation is an ordinary result of
// the reader (BMP_ERR_NOMEM_PIXELS). The fuzzer's machine is declared to be
// one on which a single allocation above MAX_ALLOCATION_MB fails:
// AddressSanitizer then returns null instead of reporting, and libFuzzer,
// whose own limit on one allocation (-malloc_limit_mb, by default its RSS
// limit of 2048 MB) lies above it, never sees such a request succeed.
// Memory that the tool touches is bounded by the input's length.
//
// Options given in ASAN_OPTIONS or UBSAN_OPTIONS are applied after these.

#define MAX_ALLOCATION_MB "256"

extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=" MAX_ALLOCATION_MB
         ":detect_leaks=1";
}

extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1";
}
