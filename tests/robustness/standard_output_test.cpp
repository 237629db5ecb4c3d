// SPDX-License-Identifier: MIT
// A failed write to standard output (a full device, a reader that went
// away) is reported at exit by every program and gives exit 1; the output
// file of a run that worked is kept.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "robust_inputs.h"

namespace {

const std::string STDOUT_ERROR = "Error writing to standard output\n";

// Runs `args` with standard output a pipe whose reader has gone; standard
// error is collected. The exit status (128 + signal when killed).
int run_into_closed_pipe(const std::vector<std::string>& args, std::string* err) {
  int out[2], errs[2];
  if (pipe(out) != 0 || pipe(errs) != 0) return -1;
  close(out[0]);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(errs[1], 2);
    close(errs[0]);
    signal(SIGPIPE, SIG_DFL);  // as a shell would start it
    exec_args(args);
  }
  close(out[1]);
  close(errs[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(errs[0], buffer, sizeof buffer)) > 0;) err->append(buffer, static_cast<size_t>(n));
  close(errs[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(StandardOutput, FailedWriteIsReportedAtExit) {
  TempDir dir;
  write_file(dir.file("in.bmp"), robust::two_colour_bitmap(800, 600, false));
  write_file(dir.file("t.he_"), robust::firmware_template(4));
  ASSERT_EQ(run_process({CORVANE_BIN, dir.file("in.bmp"), dir.file("t.he_"), dir.file("fw.he_")}).status, 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string output;  // kept after the run, "" for none
    int status;          // the run's own failure status, else 1
  } cases[] = {
      {"corvane, a conversion", {CORVANE_BIN, dir.file("in.bmp"), dir.file("t.he_"), dir.file("o.he_")},
       dir.file("o.he_"), 1},
      {"corvane, usage", {CORVANE_BIN}, "", 2},
      {"corvane-preview, a preview", {CORVANE_PREVIEW_BIN, dir.file("fw.he_"), dir.file("p.bmp")},
       dir.file("p.bmp"), 1},
      {"corvane-preview, --help", {CORVANE_PREVIEW_BIN, "--help"}, "", 1},
      {"corvane-fit, a fit", {CORVANE_FIT_BIN, dir.file("in.bmp"), dir.file("f.bmp")},
       dir.file("f.bmp"), 1},
      {"corvane-fit, --help", {CORVANE_FIT_BIN, "--help"}, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions full;
    full.stdout_path = "/dev/full";
    ProcessResult r = run_process(c.args, full);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(STDOUT_ERROR), std::string::npos) << r.err;
    if (!c.output.empty()) {
      EXPECT_TRUE(file_exists(c.output)) << "a finished output was lost";
      unlink(c.output.c_str());
    }
    std::string err;
    EXPECT_EQ(run_into_closed_pipe(c.args, &err), c.status) << "not ended by SIGPIPE";
    EXPECT_NE(err.find(STDOUT_ERROR), std::string::npos) << err;
    if (!c.output.empty()) unlink(c.output.c_str());
  }
  // And the control: with standard output that works, no such message.
  ProcessResult ok = run_process({CORVANE_PREVIEW_BIN, "--help"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.err, "");
}

}  // namespace
