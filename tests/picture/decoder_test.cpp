// SPDX-License-Identifier: MIT
// The decoder process as the picture reader sees it: every way it can end
// is said in the reader's words, a pipe is read from its first bytes on,
// nothing is left in TMPDIR, and the decoder's rules let it read the
// system's libraries and nothing of a user's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "picture/decoder.h"
#include "picture/picture.h"
#include "picture/pixel_stream.h"
#include "support/bmp_builder.h"
#include "support/files.h"
#include "support/picture_read.h"
#include "support/test_pictures.h"

namespace {

// The file's bytes through a pipe, written as the reader reads them.
Read read_piped(const std::string& path, const Placement& placement = {}) {
  const std::string bytes = read_file(path);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  std::thread writer([&] {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;  // the reader took what it needed and went
      done += static_cast<size_t>(n);
    }
    ::close(fds[1]);
  });
  Read r = read_fd(fds[0], placement);
  ::close(fds[0]);
  writer.join();
  return r;
}

// TMPDIR set to a fresh folder for as long as it lives.
class TempRoot {
 public:
  TempRoot() : old_(::getenv("TMPDIR") != nullptr ? ::getenv("TMPDIR") : "") {
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  ~TempRoot() {
    if (old_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", old_.c_str(), 1);
    }
  }
  const TempDir& dir() const { return dir_; }

 private:
  std::string old_;
  TempDir dir_;
};

bool append(void* context, const uint8_t* data, size_t n) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(context);
  bytes->insert(bytes->end(), data, data + n);
  return true;
}

// A 2 x 1 picture stored turned (orientation 6), red then blue.
std::vector<uint8_t> whole_answer() {
  std::vector<uint8_t> bytes;
  StreamWriter w(append, &bytes);
  w.info(2, 1, 6, 2, 1);
  const uint8_t row[] = {255, 0, 0, 255, 0, 0, 255, 255};
  w.rows(row, 1);
  w.done();
  return bytes;
}

std::vector<uint8_t> fail_answer() {
  std::vector<uint8_t> bytes;
  StreamWriter w(append, &bytes);
  w.fail(PICTURE_ERR_UNREADABLE, 0, 0, "Not a PNG file");
  return bytes;
}

TEST(Decoder, EveryEndIsSaidInTheReadersWords) {
  ASSERT_FALSE(test_pictures::folder().empty());
  const std::string png = test_pictures::path("pattern.png");
  struct Case {
    const char* name;
    std::string script;                 // the decoder's body, after cat of its answer
    std::vector<uint8_t> (*make)();     // its answer
    int status;
    std::string reason;
  } cases[] = {
      {"a whole answer", "exit 0", whole_answer, 0, ""},
      {"a crash", "kill -ABRT $$", whole_answer, PICTURE_ERR_UNREADABLE,
       "the decoder crashed (SIGABRT)"},
      {"a whole answer, then a failure", "exit 1", whole_answer, PICTURE_ERR_UNREADABLE,
       "the decoder ended with status 1"},
      {"its own refusal", "exit 1", fail_answer, PICTURE_ERR_UNREADABLE, "Not a PNG file"},
      {"an abort after memory ran out", "exit 3", nullptr, PICTURE_ERR_UNREADABLE,
       "decoding needs more than 1024 MiB"},
      {"no answer", "exit 0", nullptr, PICTURE_ERR_UNREADABLE,
       "the decoder's answer is incomplete (the answer stopped before the picture was whole)"},
      {"garbage", "printf 'PIXELS'", nullptr, PICTURE_ERR_UNREADABLE,
       "the decoder's answer is incomplete (the answer was cut inside a record)"},
      {"a malformed answer", "printf 'ROWS\\000\\000\\000\\000'", nullptr, PICTURE_ERR_UNREADABLE,
       "the decoder's answer is malformed (no INFO record first)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fake;
    if (c.make != nullptr) write_file(fake.file("answer"), c.make());
    write_file(fake.file(DECODER_FILE), "#!/bin/sh\ncat '" + fake.file("answer") + "' 2>/dev/null\n" +
                                            c.script + "\n");
    ASSERT_EQ(::chmod(fake.file(DECODER_FILE).c_str(), 0755), 0);
    picture_use_module(fake.file("corvane-fit-vips.so").c_str());
    const Read r = read_path(png);
    picture_use_module(CORVANE_VIPS_MODULE);
    EXPECT_EQ(r.status, c.status) << r.reason;
    EXPECT_EQ(r.reason, c.reason);
    if (c.status == 0) {
      ASSERT_EQ(r.image.width, 1);  // turned upright
      ASSERT_EQ(r.image.height, 2);
      EXPECT_EQ(r.image.pixels[0], 255);
      EXPECT_EQ(r.image.pixels[6], 255);
      EXPECT_EQ(r.info.orientation, 6);
    } else {
      EXPECT_FALSE(r.image.pixels);
    }
  }
  TempDir none;
  picture_use_module(none.file("corvane-fit-vips.so").c_str());
  const Read missing = read_path(png);
  picture_use_module(CORVANE_VIPS_MODULE);
  EXPECT_EQ(missing.status, PICTURE_ERR_UNREADABLE);
  EXPECT_EQ(missing.reason, "its decoder corvane-fit-decode cannot be found (looked beside the "
                            "program and at " + none.file(DECODER_FILE) + ")");
}

// From a pipe, the first bytes are read before anything else, the rest
// as the decoder (or corvane's loader, for its BMPs) needs it: the same
// picture as from the file.
TEST(Decoder, APipeGivesWhatTheFileGives) {
  ASSERT_FALSE(test_pictures::folder().empty());
  // A BMP of corvane's larger than the first bytes read.
  bmp_builder::Bmp large;
  large.width = 300;
  large.height = 200;
  large.pixel = bmp_builder::asymmetric_rgb;
  write_file(test_pictures::path("large.bmp"), bmp_builder::build(large));
  for (const char* name : {"pattern.png", "big.jpg", "pattern.svg", "transparent-32.bmp",
                           "large.bmp", "pattern.tif"}) {
    SCOPED_TRACE(name);
    const std::string path = test_pictures::path(name);
    const Read from_file = read_path(path);
    const Read from_pipe = read_piped(path);
    ASSERT_EQ(from_file.status, 0) << from_file.reason;
    ASSERT_EQ(from_pipe.status, 0) << from_pipe.reason;
    EXPECT_STREQ(from_pipe.info.format, from_file.info.format);
    ASSERT_EQ(from_pipe.image.width, from_file.image.width);
    ASSERT_EQ(from_pipe.image.height, from_file.image.height);
    const size_t n = 4 * static_cast<size_t>(from_file.image.width) * from_file.image.height;
    EXPECT_EQ(std::vector<uint8_t>(from_pipe.image.pixels.get(), from_pipe.image.pixels.get() + n),
              std::vector<uint8_t>(from_file.image.pixels.get(), from_file.image.pixels.get() + n));
  }
}

TEST(Decoder, LeavesNothingInTmpdir) {
  ASSERT_FALSE(test_pictures::folder().empty());
  const std::string crash = test_pictures::path("crash.svg");
  std::string kernel;
  for (int i = 0; i < 900; ++i) kernel += "1 ";
  write_file(crash, "<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'><filter id='f'>"
                    "<feConvolveMatrix order='30' kernelMatrix='" + kernel + "'/></filter>"
                    "<rect width='9' height='9' filter='url(#f)'/></svg>");
  for (const char* name : {"pattern.png", "transparent-32.bmp", "pattern.svg", "crash.svg"}) {
    SCOPED_TRACE(name);
    TempRoot root;
    const Read r = read_path(test_pictures::path(name));
    EXPECT_EQ(r.status, std::string(name) == "crash.svg" ? PICTURE_ERR_UNREADABLE : 0) << r.reason;
    EXPECT_TRUE(root.dir().entries().empty());
  }
}

// The decoder's own rules, applied in a child: the libraries' folders may
// be read and its folder written, nothing of a user's reached.
TEST(Decoder, ItsRulesKeepItFromTheUsersFiles) {
  TempDir folder, users;
  write_file(users.file("letter"), "private");
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    SandboxApplied applied;
    if (platform_sandbox_enter(decoder_sandbox_rules(folder.path()), &applied) != 0) ::_exit(1);
    auto opens = [](const std::string& path, int flags) {
      const int fd = ::open(path.c_str(), flags, 0600);
      if (fd >= 0) ::close(fd);
      return fd >= 0 ? '1' : '0';
    };
    const char results[] = {
        static_cast<char>('0' + applied.landlock_abi),
        opens("/usr/bin/env", O_RDONLY),
        opens("/etc/fonts", O_RDONLY),
        opens(folder.file("cache"), O_WRONLY | O_CREAT),
        opens(users.file("letter"), O_RDONLY),
        opens(users.file("new"), O_WRONLY | O_CREAT),
        opens("/etc/hostname", O_RDONLY),
        opens("/usr/bin/env", O_WRONLY),
    };
    ::_exit(::write(out[1], results, sizeof results) == sizeof results ? 0 : 1);
  }
  ::close(out[1]);
  char got[8] = {};
  const ssize_t n = ::read(out[0], got, sizeof got);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_EQ(n, 8) << "the confined child failed";
  if (got[0] == '0') GTEST_SKIP() << "this kernel has no Landlock";
  EXPECT_EQ(std::string(got + 1, 7), "1110000");
  EXPECT_FALSE(file_exists(users.file("new")));
}

}  // namespace
