// SPDX-License-Identifier: MIT
// The output sink: every byte arrives in order, whatever the mix of write
// sizes, and a failing descriptor is remembered.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/files.h"
#include "base/byte_sink.h"

namespace {

constexpr size_t B = ByteSink::BUFFER_SIZE;

std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) % 251);
  return s;
}

// Feeds the sink writes that fill the buffer exactly, cross its end, exceed
// it several times over, single bytes past a full buffer and a reserved
// block, and returns what should have arrived.
std::string feed(ByteSink& sink) {
  std::string want;
  auto write = [&](const std::string& s) {
    sink.write(s.data(), s.size());
    want += s;
  };
  write("abc");
  sink.put('\n');
  want += '\n';
  write(pattern(B - 4, 1));   // the buffer is now exactly full
  write(pattern(10, 2));      // crosses into the next block
  write(pattern(3 * B + 7, 3));
  write("");
  for (size_t i = 0; i < B + 10; ++i) {
    char c = static_cast<char>('a' + i % 26);
    sink.put(c);
    want += c;
  }
  char* room = sink.reserve(100);
  std::memcpy(room, "reserved-and-more", 17);
  sink.commit(8);
  want += "reserved";
  write(pattern(B, 4));
  return want;
}

TEST(ByteSink, MemoryTargetCollectsExactlyTheBytes) {
  std::string out = "kept:";
  ByteSink sink(&out);
  std::string want = "kept:" + feed(sink);
  EXPECT_TRUE(sink.flush());
  EXPECT_FALSE(sink.failed());
  EXPECT_EQ(out.size(), want.size());
  EXPECT_TRUE(out == want);
}

TEST(ByteSink, FileTargetReceivesExactlyTheBytes) {
  TempFile file;
  ASSERT_GE(file.fd(), 0);
  std::string want;
  {
    ByteSink sink(file.fd());
    want = feed(sink);
    EXPECT_TRUE(sink.flush());
    EXPECT_FALSE(sink.failed());
  }
  std::string got = file.contents();
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

// Ignores SIGPIPE while alive, so a write to a closed pipe fails with EPIPE.
struct IgnoreSigpipe {
  struct sigaction old {};
  IgnoreSigpipe() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, &old);
  }
  ~IgnoreSigpipe() { sigaction(SIGPIPE, &old, nullptr); }
};

TEST(ByteSink, FailingDescriptorIsRemembered) {
  IgnoreSigpipe ignore;
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  close(pipe_fds[0]);  // nobody reads: every write fails
  int full = open("/dev/full", O_WRONLY);

  struct Case {
    const char* name;
    int fd;
    size_t first_write;
  } cases[] = {
      {"closed pipe, small write", pipe_fds[1], 10},
      {"closed pipe, write beyond the buffer", pipe_fds[1], 3 * B},
      {"full device, small write", full, 10},
      {"full device, write beyond the buffer", full, 3 * B},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fd < 0) {
      ADD_FAILURE() << "descriptor not available";
      continue;
    }
    ByteSink sink(c.fd);
    std::string data = pattern(c.first_write, 5);
    sink.write(data.data(), data.size());
    EXPECT_FALSE(sink.flush());
    EXPECT_TRUE(sink.failed());
    sink.write("more", 4);  // later writes do not clear the failure
    sink.put('x');
    EXPECT_FALSE(sink.flush());
    EXPECT_TRUE(sink.failed());
  }
  close(pipe_fds[1]);
  if (full >= 0) close(full);
}

}  // namespace
