// SPDX-License-Identifier: MIT
// The digest that a read-back compares: the same however the stream is cut
// into blocks (the sink and the reader cut it differently), and changed by
// any one byte changed anywhere, in a whole word or in the bytes after the
// last one.
#include <algorithm>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "base/digest.h"

namespace {

Digest in_blocks(const std::string& s, size_t block) {
  Digest d;
  for (size_t at = 0; at < s.size(); at += block) d.add(s.data() + at, std::min(block, s.size() - at));
  return d;
}

TEST(Digest, DoesNotDependOnHowTheStreamIsCut) {
  std::string s;
  for (int i = 0; i < 61; ++i) s += static_cast<char>(i * 37 + 11);
  const Digest whole = in_blocks(s, s.size());
  for (size_t block : {1, 3, 7, 8, 9, 16, 60}) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    EXPECT_TRUE(in_blocks(s, block) == whole);
  }
}

TEST(Digest, AnyOneByteChangedChangesIt) {
  const std::string s(61, 'a');
  const Digest original = in_blocks(s, 5);
  for (size_t at = 0; at < s.size(); ++at) {
    for (char changed : {'b', '\0', static_cast<char>('a' ^ 0x80)}) {
      std::string t = s;
      t[at] = changed;
      EXPECT_FALSE(in_blocks(t, 5) == original) << "byte " << at;
    }
  }
  EXPECT_FALSE(in_blocks(s + 'a', 5) == original) << "one byte more";
}

}  // namespace
