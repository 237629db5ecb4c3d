// SPDX-License-Identifier: MIT
// Signals during a run: SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the
// temporary file (and corvane-fit's decoder with its temporary folder) and
// end the run with that signal; a reader of an output FIFO that goes away
// is a write error, not death by SIGPIPE.
//
// A run is held in the middle by a template that is a FIFO: the test writes
// the head lines and keeps it open, so the program waits for the rest with
// its temporary file made. A decode is held by a picture that takes its
// decoder seconds.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "robust_inputs.h"
#include "support/fault_injection.h"

namespace {

const std::string OLD_OUTPUT = "the firmware file that was here before\r\n";

// Starts `args` with standard output and error going to /dev/null, no core
// file and the environment entries `env` added. The child's id, or -1.
pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// True once the process has a descriptor open on a file whose path begins
// with `prefix` (an unnamed temporary file shows as "FOLDER/#N (deleted)").
bool holds_file_under(pid_t pid, const std::string& prefix) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  bool found = false;
  if (DIR* d = opendir(fds.c_str())) {
    while (dirent* e = readdir(d)) {
      char target[4096];
      ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      found = found || std::string(target).rfind(prefix, 0) == 0;
    }
    closedir(d);
  }
  return found;
}

bool wait_until(const std::function<bool()>& ready) {
  for (int i = 0; i < 2000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Waits for the child; its status as the shell gives it (128 + signal).
int finish(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

const std::vector<std::pair<const char*, std::vector<std::string>>> TEMPORARIES = {
    {"unnamed temporary", {}},
    {"named temporary", {faults::NO_TMPFILE}},
};

TEST(Signals, EndTheRunWithTheSignalAndLeaveNoTemporaryFile) {
  TempDir inputs, outputs;
  write_file(inputs.file("in.bmp"), robust::two_colour_bitmap(800, 600, false));
  const std::string fifo = inputs.file("t.he_");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string out = outputs.file("out.he_");
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    for (const auto& [temporary, extra] : TEMPORARIES) {
      SCOPED_TRACE(std::string(strsignal(sig)) + ", " + temporary);
      write_file(out, OLD_OUTPUT);
      pid_t pid = start({CORVANE_BIN, inputs.file("in.bmp"), fifo, out}, faults::with(extra));
      ASSERT_GT(pid, 0);
      // The FIFO opens for writing once the program has opened it to read.
      int writer = -1;
      ASSERT_TRUE(wait_until([&] { return (writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }))
          << "the program never opened the template";
      fcntl(writer, F_SETFL, 0);
      ASSERT_EQ(write(writer, ":020000040000FA\r\nH2\r\n", 21), 21);
      const bool waiting = wait_until([&] {
        return holds_file_under(pid, outputs.path() + "/.") ||
               holds_file_under(pid, outputs.path() + "/#");
      });
      EXPECT_TRUE(waiting) << "the program never made its temporary file";
      if (!extra.empty()) {
        EXPECT_EQ(robust::tree(outputs.path()).size(), 2u) << "the named temporary is not there";
      }
      kill(pid, sig);
      EXPECT_EQ(finish(pid), 128 + sig);
      close(writer);
      EXPECT_EQ(robust::tree(outputs.path()), std::vector<std::string>{"out.he_"});
      EXPECT_EQ(read_file(out), OLD_OUTPUT);
    }
  }
}

// A run-length coded BMP of width x height that corvane's loader does not
// take: ImageMagick decodes it whole, in a disk cache in the decoder's
// temporary folder, after a copy of the file there.
std::vector<uint8_t> rle8_bitmap(int32_t width, int32_t height) {
  std::vector<uint8_t> data;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; x += 255) {
      data.push_back(static_cast<uint8_t>(std::min(255, width - x)));
      data.push_back(static_cast<uint8_t>((x / 255 + y) % 2));
    }
    data.insert(data.end(), {0, 0});
  }
  data.insert(data.end(), {0, 1});
  bmp_builder::Bmp b;
  b.width = width;
  b.height = height;
  b.bit_count = 8;
  b.table = bmp_builder::distinct_table(2);
  b.compression = 1;
  b.pixel_data = data;
  return bmp_builder::build(b);
}

TEST(Signals, AtAnyMomentOfADecodeLeaveNothing) {
#ifndef CORVANE_WITH_VIPS
  GTEST_SKIP() << "built without libvips";
#endif
  TempDir inputs;
  write_file(inputs.file("slow.bmp"), rle8_bitmap(10000, 10000));
  std::mt19937 moments(24);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    for (int run = 0; run < 3; ++run) {
      const int delay_ms = std::uniform_int_distribution<int>(0, 2000)(moments);
      const bool group = run == 2;  // as a terminal's Ctrl-C: the decoder gets it too
      SCOPED_TRACE(std::string(strsignal(sig)) + " after " + std::to_string(delay_ms) + " ms" +
                   (group ? ", to the group" : ""));
      TempDir tmp, outputs;
      const pid_t pid = fork();
      if (pid == 0) {
        setpgid(0, 0);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        setenv("TMPDIR", tmp.path().c_str(), 1);
        execl(CORVANE_FIT_BIN, CORVANE_FIT_BIN, inputs.file("slow.bmp").c_str(),
              outputs.file("out.bmp").c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      ASSERT_GT(pid, 0);
      setpgid(pid, pid);  // on both sides, so that the group exists at once
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      kill(group ? -pid : pid, sig);
      EXPECT_EQ(finish(pid), 128 + sig) << "the decode ended before the signal came";
      EXPECT_EQ(robust::tree(tmp.path()), std::vector<std::string>{});
      EXPECT_EQ(robust::tree(outputs.path()), std::vector<std::string>{});
    }
  }
}

TEST(Signals, OutputFifoWhoseReaderGoesIsAWriteError) {
  TempDir dir;
  write_file(dir.file("in.bmp"), robust::two_colour_bitmap(800, 600, false));
  write_file(dir.file("t.he_"), robust::firmware_template(4000));
  const std::string fifo = dir.file("out.he_");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  pid_t pid = start({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$1.err\"", CORVANE_BIN,
                     dir.file("in.bmp"), dir.file("t.he_"), fifo},
                    {});
  ASSERT_GT(pid, 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Once the program holds the FIFO open for writing, its reader goes.
  EXPECT_TRUE(wait_until([&] { return holds_file_under(pid, fifo); }));
  close(reader);
  EXPECT_EQ(finish(pid), 1);
  EXPECT_EQ(read_file(dir.file("in.bmp.err")), "Error writing output file " + fifo + "\n");
}

}  // namespace
