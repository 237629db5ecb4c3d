// SPDX-License-Identifier: MIT
// A digest of a byte stream, built up block by block, however the stream is
// cut: the stream is taken in as 8-byte little-endian words, each folded in
// as FNV-1a folds in a byte (xor, then times an odd prime), with the last
// length % 8 bytes kept aside. Each step is one-to-one in the digest so far,
// so two streams of one length that differ in a single word always differ in
// their digests; other differences go unseen with a chance of 2^-64. It
// tells whether a file holds exactly the bytes that were written to it, not
// whether anyone tampered with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_source.h"
#include "base/bytes.h"

constexpr uint64_t DIGEST_START = 0xCBF29CE484222325u;  // FNV-1a's offset basis
constexpr uint64_t DIGEST_PRIME = 0x00000100000001B3u;

// A stream's length and digest so far.
struct Digest {
  uint64_t length = 0;
  uint64_t words = DIGEST_START;  // every whole word so far, folded in
  uint64_t rest = 0;              // the bytes after them, the first lowest

  void add(const char* data, size_t n) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    for (; i < n && length % 8 != 0; ++i) take_byte(p[i]);
    // The whole words: one load each, the running digest in a register.
    uint64_t folded = words;
    const size_t whole = (n - i) / 8 * 8;
    for (const unsigned char* w = p + i; w != p + i + whole; w += 8) {
      folded = (folded ^ load_le64(w)) * DIGEST_PRIME;
    }
    words = folded;
    length += whole;
    i += whole;
    for (; i < n; ++i) take_byte(p[i]);
  }
  bool operator==(const Digest&) const = default;

 private:
  void take_byte(unsigned char byte) {
    rest |= static_cast<uint64_t>(byte) << (8 * (length % 8));
    ++length;
    if (length % 8 == 0) {
      words = (words ^ rest) * DIGEST_PRIME;
      rest = 0;
    }
  }
};

// The digest of what is left of a file from where it stands. 0, or -1 on a
// read error.
int digest_rest(ByteSource& file, Digest* digest);
