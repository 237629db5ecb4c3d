// SPDX-License-Identifier: MIT
// What the Windows programs do that the POSIX ones have no counterpart for,
// run under wine (support/windows_programs.h): Ctrl-C, a console of the
// program's own (a double-click, pictures dropped onto corvane-fit), the
// letters a console shows, and outputs that are no plain file.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/hex_builder.h"
#include "support/programs.h"
#include "support/test_pictures.h"

namespace {

const char* const WINDOWS_ONLY = "runs against the Windows programs (CORVANE_WINDOWS_PROGRAMS)";

// Windows' STATUS_CONTROL_C_EXIT (0xC000013A), as wine hands it to POSIX:
// its low byte.
constexpr int CONTROL_C_EXIT_STATUS = 0x3A;

constexpr auto PATIENCE = std::chrono::seconds(60);  // wine may start slowly

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

[[noreturn]] void exec_command(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// The exit status of a process that has ended, or -1 while it runs (and
// for a process killed by a signal).
int exit_status_now(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for the process to end, doing `meanwhile` as it runs; one that has
// not ended in time is killed. Its exit status, or -1.
int wait_for_exit(pid_t pid, const std::function<void()>& meanwhile = [] {}) {
  int status = -1;
  if (wait_until([&] {
        meanwhile();
        return (status = exit_status_now(pid)) >= 0;
      })) {
    return status;
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

TEST(WindowsPrograms, CtrlCRemovesTheTemporaryFile) {
  if (!windows_programs()) GTEST_SKIP() << WINDOWS_ONLY;
  TempDir dir;
  write_file(dir.file("in.bmp"), bitmap_24(800, 600, shapes_rgb));
  // The template is a pipe that gives its first lines and then nothing: the
  // program waits inside the splice, with its temporary file open.
  ASSERT_EQ(mkfifo(dir.file("t.he_").c_str(), 0600), 0);
  // Held open for writing (and reading) here, so that the program's reads
  // wait for lines instead of meeting the end of the pipe.
  const int fifo = open(dir.file("t.he_").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  const std::vector<std::string> command =
      command_for({CORVANE_BIN, dir.file("in.bmp"), dir.file("t.he_"), dir.file("out.he_")});
  const pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    exec_command(command);
  }
  const std::string head = hex_builder::join({hex_builder::HEAD_1, hex_builder::HEAD_2});
  EXPECT_EQ(write(fifo, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  EXPECT_TRUE(wait_until([&] { return dir.entries().size() == 3; })) << "no temporary file";

  kill(pid, SIGINT);  // wine hands it to the program as CTRL_C_EVENT
  const int status = wait_for_exit(pid);
  close(fifo);
  EXPECT_EQ(status, CONTROL_C_EXIT_STATUS);
  // The handler marks the open temporary file for deletion, and the system
  // deletes it as the process's handles close. Windows closes them before
  // the process counts as ended; wine's server closes them after the Unix
  // process has exited, so the file may stay a moment past the exit that
  // waitpid reports. It must go all the same.
  const std::vector<std::string> inputs = sorted({"in.bmp", "t.he_"});
  wait_until([&] { return sorted(dir.entries()) == inputs; });
  EXPECT_EQ(sorted(dir.entries()), inputs);
}

// What a console shows as text: escape sequences and white space left out
// (wine's console draws a space by moving the cursor).
std::string visible_text(const std::string& screen) {
  std::string text;
  for (size_t i = 0; i < screen.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(screen[i]);
    if (c == 0x1B && i + 1 < screen.size() && screen[i + 1] == '[') {
      for (i += 2; i < screen.size() && !(screen[i] >= 0x40 && screen[i] <= 0x7E); ++i) {
      }
    } else if (c == 0x1B && i + 1 < screen.size() && screen[i + 1] == ']') {
      for (i += 2; i < screen.size() && screen[i] != '\a'; ++i) {
      }
    } else if (c > ' ') {
      text.push_back(static_cast<char>(c));
    }
  }
  return text;
}

// Reads what the terminal shows into *screen, as long as it comes.
void drain(int terminal, std::string* screen) {
  char buffer[4096];
  struct pollfd p = {terminal, POLLIN, 0};
  while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) return;
    screen->append(buffer, static_cast<size_t>(n));
  }
}

TEST(WindowsPrograms, AProgramAloneOnItsConsoleWaitsForEnter) {
  if (!windows_programs()) GTEST_SKIP() << WINDOWS_ONLY;
  // Started on a terminal, wine gives the program a console that no other
  // Windows process shares: what a double-click in Explorer gives it.
  const std::vector<std::string> command = command_for({CORVANE_BIN});
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) exec_command(command);

  std::string screen;
  const bool prompted = wait_until([&] {
    drain(terminal, &screen);
    return visible_text(screen).find("PressEntertoclosethiswindow.") != std::string::npos;
  });
  EXPECT_TRUE(prompted) << screen;
  EXPECT_NE(visible_text(screen).find("Usage:"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  drain(terminal, &screen);
  EXPECT_EQ(exit_status_now(pid), -1) << "ended without waiting";

  EXPECT_EQ(write(terminal, "\r", 1), 1);
  EXPECT_EQ(wait_for_exit(pid, [&] { drain(terminal, &screen); }), 2)  // the usage's status
      << screen;
  close(terminal);
}

// What a program started on a terminal of its own (as Explorer starts one)
// showed and its exit status. It gets Enter once it asks for it; `out`, when
// not -1, becomes its standard output in place of the terminal.
struct TerminalRun {
  std::string screen;
  int status = -1;
};

TerminalRun run_on_terminal(const std::vector<std::string>& command, int out = -1) {
  TerminalRun run;
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    if (out >= 0 && dup2(out, 1) == 1) close(out);
    exec_command(command);
  }
  const bool prompted = wait_until([&] {
    drain(terminal, &run.screen);
    return visible_text(run.screen).find("PressEntertoclosethiswindow.") != std::string::npos;
  });
  // Wine's console may take a moment before it reads the terminal's keys.
  if (prompted) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  drain(terminal, &run.screen);
  if (prompted && write(terminal, "\r", 1) == 1) {
    run.status = wait_for_exit(pid, [&] { drain(terminal, &run.screen); });
  } else {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(terminal);
  return run;
}

std::string without_spaces(const std::string& text) {
  std::string kept;
  for (char c : text) {
    if (c != ' ') kept.push_back(c);
  }
  return kept;
}

// A console shows the letters of every name (the bytes are handed to it as
// UTF-16); a stream that is redirected gets the UTF-8 bytes, even while the
// other stream is on the console. (corvane: corvane-fit, alone on its console
// with arguments, takes them for dropped pictures.)
TEST(WindowsPrograms, AConsoleShowsEveryLetterAndARedirectedStreamGetsUtf8) {
  if (!windows_programs()) GTEST_SKIP() << WINDOWS_ONLY;
  TempDir dir;
  const std::string in = dir.file("\xC5\x81\xC3\xB3" "d\xC5\xBA \xC4\x85\xE2\x82\xAC.bmp");  // Łódź ą€
  const std::string missing = dir.file("missing/\xC3\xB3.he_");
  write_file(in, bitmap_24(800, 600, shapes_rgb));
  const std::vector<std::string> command =
      command_for({CORVANE_BIN, in, missing, dir.file("out.he_")});
  const std::string reading = "Reading input file \"" + in + "\"";
  const std::string refused = "Error opening file " + missing;

  const TerminalRun console = run_on_terminal(command);
  EXPECT_EQ(console.status, 1) << console.screen;
  const std::string shown = visible_text(console.screen);
  EXPECT_NE(shown.find(without_spaces(reading)), std::string::npos) << shown;
  EXPECT_NE(shown.find(without_spaces(refused)), std::string::npos) << shown;

  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  const int write_end = fcntl(pipe_ends[1], F_DUPFD, 10);  // kept open across exec
  close(pipe_ends[1]);
  const TerminalRun mixed = run_on_terminal(command, write_end);
  close(write_end);
  std::string piped;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    piped.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_ends[0]);
  EXPECT_EQ(mixed.status, 1) << mixed.screen;
  EXPECT_NE(piped.find("\r\n" + reading + "\r\n"), std::string::npos) << piped;
  EXPECT_NE(visible_text(mixed.screen).find(without_spaces(refused)), std::string::npos)
      << mixed.screen;
}

// Pictures dropped onto corvane-fit.exe in Explorer arrive as its arguments,
// the program alone on its console: every argument is a picture, fitted into
// NAME-fitted.bmp beside it (replacing nothing), and the window waits for
// Enter. The fitted pictures are those of the command line.
TEST(WindowsPrograms, PicturesDroppedOntoCorvaneFitAreFittedBesideThemselves) {
  if (!windows_programs()) GTEST_SKIP() << WINDOWS_ONLY;
  ASSERT_FALSE(test_pictures::folder().empty()) << "the test pictures could not be made";
  TempDir dir, elsewhere;
  const std::string photo = dir.file("\xC5\x81\xC3\xB3" "d\xC5\xBA.png");  // Łódź.png
  const std::string logo = dir.file("logo.bmp");
  write_file(photo, test_pictures::file("pattern.png"));
  write_file(logo, bitmap_24(40, 30, shapes_rgb));
  const std::string present = "a file that was there before\n";
  write_file(dir.file("logo-fitted.bmp"), present);

  const TerminalRun run =
      run_on_terminal(command_for({CORVANE_FIT_BIN, photo, dir.file("missing.jpg"), logo}));
  EXPECT_EQ(run.status, 1) << run.screen;  // one of the three is missing
  const std::string shown = visible_text(run.screen);
  EXPECT_NE(shown.find(without_spaces("Error opening file " + dir.file("missing.jpg"))),
            std::string::npos) << shown;
  EXPECT_EQ(read_file(dir.file("logo-fitted.bmp")), present);
  EXPECT_EQ(sorted(dir.entries()),
            sorted({"\xC5\x81\xC3\xB3" "d\xC5\xBA.png", "logo.bmp", "logo-fitted.bmp",
                    "\xC5\x81\xC3\xB3" "d\xC5\xBA-fitted.bmp", "logo-fitted-2.bmp"}));
  struct Made {
    std::string picture, fitted;
  } made[] = {{photo, dir.file("\xC5\x81\xC3\xB3" "d\xC5\xBA-fitted.bmp")},
              {logo, dir.file("logo-fitted-2.bmp")}};
  for (const Made& m : made) {
    SCOPED_TRACE(m.fitted);
    EXPECT_NE(shown.find(without_spaces("Writing output file \"" + m.fitted + "\"")),
              std::string::npos) << shown;
    ProcessResult line = run_process({CORVANE_FIT_BIN, m.picture, elsewhere.file("line.bmp")});
    ASSERT_EQ(line.status, 0) << line.err;
    EXPECT_TRUE(read_file(m.fitted) == read_file(elsewhere.file("line.bmp")));
  }
}

// Started from a command prompt, a program shares the prompt's console: it
// is not alone on it, so its arguments are its command line, and it ends
// without waiting for Enter.
TEST(WindowsPrograms, AProgramStartedFromACommandPromptNeverWaits) {
  if (!windows_programs()) GTEST_SKIP() << WINDOWS_ONLY;
  TempDir dir;
  write_file(dir.file("in.bmp"), bitmap_24(40, 30, shapes_rgb));
  const std::vector<std::string> command =
      through_runner({"cmd", "/c", windows_path(windows_program(CORVANE_FIT_BIN)),
                      windows_path(dir.file("in.bmp")), windows_path(dir.file("out.bmp"))});
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) exec_command(command);
  std::string screen;
  EXPECT_EQ(wait_for_exit(pid, [&] { drain(terminal, &screen); }), 0) << screen;
  drain(terminal, &screen);
  close(terminal);
  EXPECT_EQ(visible_text(screen).find("PressEnter"), std::string::npos) << screen;
  EXPECT_EQ(sorted(dir.entries()), sorted({"in.bmp", "out.bmp"}));
}

// The attribute letters that wine's attrib.exe shows for a file ("A S H").
std::string attributes_of(const std::string& path) {
  ProcessResult r = run_process(through_runner({"attrib", windows_path(path)}));
  const size_t drive = r.out.find("Z:\\");
  std::string letters;
  for (char c : r.out.substr(0, drive)) {
    if (c != ' ') letters.push_back(c);
  }
  return letters;
}

// What the POSIX programs do with permission bits: the file that is
// replaced hands its attributes on; a new file has the plain ones.
TEST(WindowsPrograms, AReplacedOutputKeepsItsAttributes) {
  if (!windows_programs()) GTEST_SKIP() << WINDOWS_ONLY;
  TempDir dir;
  write_file(dir.file("in.bmp"), bitmap_24(800, 600, shapes_rgb));
  write_file(dir.file("t.he_"), hex_builder::join(hex_builder::TEMPLATE_LINES));
  write_file(dir.file("old.he_"), "an older output\n");
  for (const char* attribute : {"+s", "+h"}) {
    ASSERT_EQ(
        run_process(through_runner({"attrib", attribute, windows_path(dir.file("old.he_"))})).status,
        0);
  }
  ASSERT_EQ(attributes_of(dir.file("old.he_")), "ASH");
  for (const char* output : {"old.he_", "new.he_"}) {
    ProcessResult r =
        run_process({CORVANE_BIN, dir.file("in.bmp"), dir.file("t.he_"), dir.file(output)});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(read_file(dir.file("old.he_")), read_file(dir.file("new.he_")));
  EXPECT_EQ(attributes_of(dir.file("old.he_")), "ASH");
  EXPECT_EQ(attributes_of(dir.file("new.he_")), "A");
}

// A name of 255 characters (the most a Windows file system takes), in a
// folder deeper than MAX_PATH; one character more is refused before any
// work. The temporary file's name stays short.
TEST(WindowsPrograms, LongNamesAndDeepFolders) {
  if (!windows_programs()) GTEST_SKIP() << WINDOWS_ONLY;
  TempDir dir;
  write_file(dir.file("in.bmp"), bitmap_24(800, 600, shapes_rgb));
  write_file(dir.file("t.he_"), hex_builder::join(hex_builder::TEMPLATE_LINES));
  std::string deep = dir.path();
  for (int i = 0; i < 4; ++i) {
    deep += "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  const std::string longest(255, 'n');
  for (const std::string& output : {dir.file(longest), deep + "/" + longest}) {
    SCOPED_TRACE("a path of " + std::to_string(output.size()) + " characters");
    ProcessResult r = run_process({CORVANE_BIN, dir.file("in.bmp"), dir.file("t.he_"), output});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(file_exists(output));
  }
  const std::string too_long = dir.file(longest + "n");
  ProcessResult r = run_process({CORVANE_BIN, dir.file("in.bmp"), dir.file("t.he_"), too_long});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error opening output file " + too_long + "\n");
  EXPECT_EQ(sorted(dir.entries()), sorted({"in.bmp", "t.he_", longest, std::string(200, 'd')}));
}

TEST(WindowsPrograms, NulIsWrittenInPlaceAndAReadOnlyOutputIsRefused) {
  if (!windows_programs()) GTEST_SKIP() << WINDOWS_ONLY;
  TempDir dir;
  write_file(dir.file("in.bmp"), bitmap_24(800, 600, shapes_rgb));
  write_file(dir.file("t.he_"), hex_builder::join(hex_builder::TEMPLATE_LINES));
  const std::string kept = "a read-only file\n";
  write_file(dir.file("locked.he_"), kept);
  ASSERT_EQ(chmod(dir.file("locked.he_").c_str(), 0444), 0);  // wine: FILE_ATTRIBUTE_READONLY

  ProcessResult nul = run_process({CORVANE_BIN, dir.file("in.bmp"), dir.file("t.he_"), "NUL"});
  EXPECT_EQ(nul.status, 0) << nul.err;
  // Windows refuses to write a read-only file, whoever asks; as root, POSIX
  // would replace it.
  ProcessResult locked =
      run_process({CORVANE_BIN, dir.file("in.bmp"), dir.file("t.he_"), dir.file("locked.he_")});
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.err, "Error opening output file " + dir.file("locked.he_") + "\n");
  EXPECT_EQ(read_file(dir.file("locked.he_")), kept);
  EXPECT_EQ(sorted(dir.entries()), sorted({"in.bmp", "t.he_", "locked.he_"}));
}

}  // namespace
