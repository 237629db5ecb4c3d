// SPDX-License-Identifier: MIT
// The corvane binary: every path from the command line to its end, with the
// exact messages, exit statuses, and the files left behind.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/programs.h"

namespace {

// Runs the corvane program on files in a temporary folder and compares its exit status, output
// text and resulting files with what is expected. standard() lays out a normal set of files, and
// the rows of driver_cases() use or alter it for one outcome each; the table test runs them, with
// fill() putting real names into the messages. The later tests cover what does not fit a row, such
// as a size limit, permissions and links. PRESENT is stored at the output name before a run, so an
// output left alone can be told from one replaced or emptied.
const std::string PRESENT = "an output file that was there before\n";

// The three names in the order the program takes them. standard_but() picks one through a pointer
// to member, so all three must keep the same type.
struct Paths {
  std::string bitmap, templ, output;
};

// One run and its outcome. out and err may hold @bitmap, @templ and @output, because the real
// paths exist only once setup has run in its folder. writes_output says whether out.he_ must hold
// a new file or still hold PRESENT, even where the output name given to the program is a different
// one.
struct DriverCase {
  const char* name;
  std::function<Paths(const TempDir&)> setup;  // makes the files, returns the three names
  std::string out;                             // standard output after the reading line
  std::string err;
  int status;
  bool writes_output;
};

// Makes an output file as well, so a row starts with something to lose: a failed run has to leave
// that file as it was.
Paths standard(const TempDir& d, const std::vector<uint8_t>& bitmap) {
  write_file(d.file("in.bmp"), bitmap);
  write_file(d.file("t.he_"), hex_builder::join(hex_builder::TEMPLATE_LINES, "\r\n"));
  write_file(d.file("out.he_"), PRESENT);
  return {d.file("in.bmp"), d.file("t.he_"), d.file("out.he_")};
}

// The standard files, one of the three names pointed elsewhere: at a file
// of the folder (`name`), or at the folder itself (an empty `name`).
std::function<Paths(const TempDir&)> standard_but(std::string Paths::*which, std::string name) {
  // Both values are copied into the function, which is called only after standard_but() has
  // returned.
  return [which, name](const TempDir& d) {
    Paths p = standard(d, bitmap_24(800, 600, shapes_rgb));
    // A name that standard() did not create, such as "none.bmp", gives a missing file;
    // "no/such/out.he_" gives a missing folder.
    p.*which = name.empty() ? d.path() : d.file(name);
    return p;
  };
}

// Expected in each row of the table, even where the bitmap cannot be opened, so the program has to
// print this line before it tries.
std::string reading(const Paths& p) { return "Reading input file \"" + p.bitmap + "\"\n"; }

const std::string CUT_SHORT =
    "\nWarning: the end of @templ is not well-formed Intel HEX; it may be cut short. The new "
    "file ends the same way: check it before flashing.\n\n";

// The template fixture cut `keep` bytes after its image's end line.
std::function<Paths(const TempDir&)> cut_after_the_image(size_t keep, bmp_builder::PixelFn pixel) {
  // Rewrites the template so that it stops `keep` bytes into what follows the image. With 0 the
  // file ends on a line boundary but lacks its remaining records, and the same warning is expected
  // as for a cut inside a record.
  return [keep, pixel](const TempDir& d) {
    Paths p = standard(d, bitmap_24(800, 600, pixel));
    const std::string whole = read_file(p.templ);
    // The 17 steps over the end line itself, 15 characters and the CR LF pair, so it has to change
    // if END changes length. END must occur in the fixture for the sum to mean anything.
    const size_t rest = whole.find(std::string(hex_builder::END) + "\r\n") + 17;
    write_file(p.templ, whole.substr(0, rest + keep));
    return p;
  };
}

// Progress text grows with the stage reached: a run stopped before conversion adds nothing, one
// whose image is too large adds CONVERSION, and one that gets as far as the output adds WRITING.
// WRITING is built from CONVERSION, so it must be defined after it.
const std::string CONVERSION = "Performing conversion ... Done!\n";
const std::string WRITING = CONVERSION + "Writing output file \"@output\"\n";

std::vector<DriverCase> driver_cases() {
  auto shapes = [] { return bitmap_24(800, 600, shapes_rgb); };
  return {
      {"converts", [&](const TempDir& d) { return standard(d, shapes()); }, WRITING, "", 0, true},
      {"converts a top-down bitmap",
       [&](const TempDir& d) { return standard(d, bitmap_24(800, -600, shapes_rgb)); }, WRITING,
       "", 0, true},
      {"missing bitmap",
       standard_but(&Paths::bitmap, "none.bmp"),
       "", "Error opening file @bitmap\n", 1, false},
      {"bitmap is a folder",
       standard_but(&Paths::bitmap, ""),
       "", "Error opening file @bitmap\n", 1, false},
      {"compressed bitmap",
       [&](const TempDir& d) {
         bmp_builder::Bmp b;
         b.width = 800;
         b.height = 600;
         // A non-zero compression field is enough to end the run before conversion, which is why
         // the row expects nothing after the reading line.
         b.compression = 1;
         return standard(d, bmp_builder::build(b));
       },
       "", "Error reading BMP. Try 24bit, uncompressed format.\n", 1, false},
      {"801 x 600, template never opened",
       [&](const TempDir& d) {
         Paths p = standard(d, bitmap_24(801, 600, shapes_rgb));
         // With both the size and the template wrong, the size error is the one expected. If the
         // template were opened first, the message would name it instead.
         p.templ = d.file("none.he_");
         return p;
       },
       "", "Error: Must use an 800x600 BMP!\n", 1, false},
      {"800 x 599", [&](const TempDir& d) { return standard(d, bitmap_24(800, 599, shapes_rgb)); },
       "", "Error: Must use an 800x600 BMP!\n", 1, false},
      {"600 x 800", [&](const TempDir& d) { return standard(d, bitmap_24(600, 800, shapes_rgb)); },
       "", "Error: Must use an 800x600 BMP!\n", 1, false},
      {"missing template",
       standard_but(&Paths::templ, "none.he_"),
       "", "Error opening file @templ\n", 1, false},
      {"template is a folder",
       standard_but(&Paths::templ, ""),
       "", "Error opening file @templ\n", 1, false},
      {"image too large",
       [&](const TempDir& d) { return standard(d, bitmap_24(800, 600, noise_rgb)); }, CONVERSION,
       "\nError: Encoded image is too large. Try a simpler image.\n", 1, false},
      {"output folder missing",
       standard_but(&Paths::output, "no/such/out.he_"),
       WRITING, "Error opening output file @output\n", 1,
       false},
      {"output is a folder",
       [&](const TempDir& d) {
         Paths p = standard(d, shapes());
         // Made during setup, so the folder is already in the listing taken before the run and
         // does not count as a leftover.
         mkdir(d.file("sub").c_str(), 0777);
         p.output = d.file("sub");
         return p;
       },
       WRITING, "Error opening output file @output\n", 1,
       false},
      // A template whose rest is not whole Intel HEX is copied as it
      // stands, and the run warns at its end.
      {"template cut inside a record after the image", cut_after_the_image(20, shapes_rgb), WRITING,
       CUT_SHORT, 0, true},
      {"template ending right after the image's end line", cut_after_the_image(0, shapes_rgb),
       WRITING, CUT_SHORT, 0, true},
      {"template cut short, and a colour changed: both warnings, in the run's order",
       cut_after_the_image(45, [](int r, int c) { return r < 9 ? 0x001868u : shapes_rgb(r, c); }),
       WRITING,
       "\nWarning: input file had colors with 0xCD in LSB. Changed to 0xED for consitency.\n\n" +
           CUT_SHORT,
       0, true},
      {"template without the image end",
       [&](const TempDir& d) {
         Paths p = standard(d, shapes());
         // The checksums hold, so they cannot be the reason for refusal: in the first record 02 +
         // 04 = 06, and 0x100 - 0x06 = 0xFA. What is lacking is the image end, and the row expects
         // that to be found after the writing line is printed, with the old output still intact.
         write_file(p.templ, ":020000040000FA\r\n:02000002E0001C\r\n:00000001FF\r\n");
         return p;
       },
       WRITING,
       "\n@templ doesn't appear to be a valid oemconfig!\n", 1, false},
  };
}

// Puts the paths of this run in place of the placeholders, so "Error opening file @templ" ends in
// the full path of t.he_. The search restarts from the front after each replacement, so it
// finishes only if no path contains its own placeholder.
std::string fill(std::string text, const Paths& p) {
  // The first pair spells out its type so that the list's element type can be deduced; the bare
  // braces after it rely on that.
  for (auto [key, value] : {std::pair<std::string, std::string>{"@bitmap", p.bitmap},
                            {"@templ", p.templ},
                            {"@output", p.output}}) {
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  }
  return text;
}

TEST(Driver, EveryPathPrintsItsMessagesAndLeavesNothingHalfDone) {
  for (const DriverCase& c : driver_cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Paths p = c.setup(dir);
    // Taken after setup and before the run, so the files a row makes for itself are expected to be
    // there afterwards.
    const std::vector<std::string> before = dir.entries();
    ProcessResult r = run_process({CORVANE_BIN, p.bitmap, p.templ, p.output});

    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(stdout_after_banner(r.out), reading(p) + fill(c.out, p));
    EXPECT_EQ(r.err, fill(c.err, p));

    // Read by its fixed name, not through p.output: in rows that send the output elsewhere, this
    // file must be untouched too.
    std::string output = read_file(dir.file("out.he_"));
    if (c.writes_output) {
      // Only the opening line is checked here, enough to tell a new file from PRESENT.
      EXPECT_EQ(output.rfind(hex_builder::TEMPLATE_LINES[0] + "\r\n", 0), 0u);
    } else {
      EXPECT_EQ(output, PRESENT);
    }
    // No temporary file stays behind.
    std::vector<std::string> after = dir.entries();
    // Vectors compare element by element, so both listings are sorted to keep folder order out of
    // the result.
    std::sort(after.begin(), after.end());
    std::vector<std::string> expected = before;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
  }
}

TEST(Driver, WrongArgumentCountPrintsTheBannerAndUsage) {
  // Three names make four words with the program itself, and no row has four. "-x" alone gets the
  // usage text and no complaint about an option, and "--help" with a second word is no longer a
  // request for help.
  const std::vector<std::vector<std::string>> counts = {
      {CORVANE_BIN},         {CORVANE_BIN, "a", "b"}, {CORVANE_BIN, "a", "b", "c", "d"},
      {CORVANE_BIN, "a"},    {CORVANE_BIN, "-x"},     {CORVANE_BIN, "--help", "x"},
      {CORVANE_BIN, "--version", "a", "b", "c"}};
  for (const auto& args : counts) {
    SCOPED_TRACE(testing::Message() << args.size() << " words, the second "
                                    << (args.size() > 1 ? args[1] : "none"));
    ProcessResult r = run_process(args);
    // Wrong usage gives 2, whereas the failures in the table above give 1.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.rfind(BANNER_HEAD, 0), 0u);
    EXPECT_EQ(stdout_after_banner(r.out),
              "Usage: " + name_seen_by_program(CORVANE_BIN) +
                  " <infile.bmp> <x1oemconfig.he_> <out.he_>\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Driver, BannerHasFiveLinesBeforeTheWarrantyNotice) {
  ProcessResult r = run_process({CORVANE_BIN});
  size_t tail = r.out.find(BANNER_TAIL);
  // Stops the test here, since the length computed next would be meaningless without a tail.
  ASSERT_NE(tail, std::string::npos);
  // Skips the head by its length alone, which relies on the output starting with BANNER_HEAD; the
  // usage test checks that for this same command.
  std::string middle = r.out.substr(BANNER_HEAD.size(), tail - BANNER_HEAD.size());
  // The credit line and the web address line, each one line.
  EXPECT_EQ(std::count(middle.begin(), middle.end(), '\n'), 2);
  EXPECT_NE(middle.find("http"), std::string::npos);
}

TEST(Driver, NamesArePrintedAsGivenNeverAsFormats) {
  TempDir dir;
  // Used as a printf format, this name would make %s read and %n write through arguments that were
  // never passed.
  const std::string bitmap = dir.file("100% sure %s %n.bmp");
  const std::string templ = dir.file("t %d.he_");
  // Only the bitmap is written. The run therefore gets past it and fails on the template, which
  // puts one odd name on standard output and another on standard error.
  write_file(bitmap, bitmap_24(800, 600, shapes_rgb));
  ProcessResult r = run_process({CORVANE_BIN, bitmap, templ, dir.file("o %x.he_")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(stdout_after_banner(r.out), "Reading input file \"" + bitmap + "\"\n");
  EXPECT_EQ(r.err, "Error opening file " + templ + "\n");
}

TEST(Driver, ColourChangeWarningComesBeforeTheSizeError) {
  // Every pixel different from its neighbour, and some convert to 0x..CD.
  auto cd_noise = [](int r, int c) -> uint32_t {
    // Keeping the top 5, 6 and 5 bits of FF, FB and 6F gives 11111 111110 01101, which is 0xFFCD.
    // Columns 0, 3, 6 and so on carry this colour, and the noise between them keeps the image too
    // large to encode.
    return (c % 3 == 0) ? 0xFFFB6Fu : noise_rgb(r, c);  // 0xFFFB6F converts to 0xFFCD
  };
  TempDir dir;
  write_file(dir.file("in.bmp"), bitmap_24(800, 600, cd_noise));
  write_file(dir.file("t.he_"), hex_builder::join(hex_builder::TEMPLATE_LINES, "\n"));
  ProcessResult r =
      run_process({CORVANE_BIN, dir.file("in.bmp"), dir.file("t.he_"), dir.file("o.he_")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "\nWarning: input file had colors with 0xCD in LSB. Changed to 0xED for consitency.\n\n"
            "\nError: Encoded image is too large. Try a simpler image.\n");
  // No output existed beforehand, so here the failed run must not create one.
  EXPECT_FALSE(file_exists(dir.file("o.he_")));
}

TEST(Driver, FullDiskIsReportedAndLeavesNoFile) {
  TempDir dir;
  write_file(dir.file("in.bmp"), bitmap_24(800, 600, shapes_rgb));
  write_file(dir.file("t.he_"), hex_builder::join(hex_builder::TEMPLATE_LINES, "\r\n"));
  write_file(dir.file("out.he_"), PRESENT);
  ProcessOptions limited;
  limited.file_size_limit = 4096;  // the output needs more
  // Passing the limit raises SIGXFSZ, whose default action ends the process; when it is ignored,
  // the write fails instead. Status 1 and the same message are expected both ways, so the signal
  // must not be what ends the run. Both rounds share one folder, so the second also relies on the
  // first having left it intact.
  for (bool ignored : {true, false}) {
    SCOPED_TRACE(ignored ? "SIGXFSZ ignored" : "SIGXFSZ at its default");
    // Under wine the limit still makes the Windows program's writes fail; the
    // limit's signal is POSIX alone.
    if (!ignored && windows_programs()) continue;
    limited.ignore_sigxfsz = ignored;
    ProcessResult r = run_process(
        {CORVANE_BIN, dir.file("in.bmp"), dir.file("t.he_"), dir.file("out.he_")}, limited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error writing output file " + dir.file("out.he_") + "\n");
    EXPECT_EQ(read_file(dir.file("out.he_")), PRESENT);
    // The three are the bitmap, the template and the old output; a fourth would be a temporary
    // file left behind.
    EXPECT_EQ(dir.entries().size(), 3u);
  }
}

TEST(Driver, OutputMayReplaceItsOwnTemplate) {
  TempDir dir;
  write_file(dir.file("in.bmp"), bitmap_24(800, 600, shapes_rgb));
  const std::string templ = hex_builder::join(hex_builder::TEMPLATE_LINES, "\r\n");
  write_file(dir.file("t.he_"), templ);
  // An identical template converted to a separate name serves as the reference. If opening the
  // output emptied the template before it was read, the two results would differ.
  write_file(dir.file("copy.he_"), templ);
  ProcessResult same =
      run_process({CORVANE_BIN, dir.file("in.bmp"), dir.file("t.he_"), dir.file("t.he_")});
  ProcessResult other =
      run_process({CORVANE_BIN, dir.file("in.bmp"), dir.file("copy.he_"), dir.file("o.he_")});
  ASSERT_EQ(same.status, 0);
  ASSERT_EQ(other.status, 0);
  EXPECT_EQ(read_file(dir.file("t.he_")), read_file(dir.file("o.he_")));
}

TEST(Driver, NewOutputGetsPlainPermissionsAndAReplacedOneKeepsItsOwn) {
  if (windows_programs()) {
    GTEST_SKIP() << "permission bits and the umask: a Windows file has attributes, which "
                    "ReplaceFileW carries over";
  }
  TempDir dir;
  write_file(dir.file("in.bmp"), bitmap_24(800, 600, shapes_rgb));
  write_file(dir.file("t.he_"), hex_builder::join(hex_builder::TEMPLATE_LINES, "\r\n"));
  write_file(dir.file("old.he_"), PRESENT);
  chmod(dir.file("old.he_").c_str(), 04640);  // set-user-ID is not carried over
  // umask() reveals the current mask only by setting a new one, so the old value is put back at
  // once, before the child processes inherit it.
  mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(run_process({CORVANE_BIN, dir.file("in.bmp"), dir.file("t.he_"), dir.file("new.he_")})
                .status,
            0);
  ASSERT_EQ(run_process({CORVANE_BIN, dir.file("in.bmp"), dir.file("t.he_"), dir.file("old.he_")})
                .status,
            0);
  struct stat fresh, replaced;
  ASSERT_EQ(stat(dir.file("new.he_").c_str(), &fresh), 0);
  ASSERT_EQ(stat(dir.file("old.he_").c_str(), &replaced), 0);
  // With a mask of 022, for example, a new file gets 0666 & ~022 = 0644.
  EXPECT_EQ(fresh.st_mode & 07777, 0666u & ~mask);
  // 04640 without its 04000 bit is 0640. The umask is left out of this sum, as the bits come from
  // the file being replaced.
  EXPECT_EQ(replaced.st_mode & 07777, 0640u);
}

}  // namespace

namespace {

TEST(Driver, ALinkKeepsPointingAtTheReplacedFileAndADeviceIsWrittenInPlace) {
  if (windows_programs()) {
    GTEST_SKIP() << "symbolic links and /dev/null: Windows programs are tested with NUL "
                    "(WindowsPrograms.NulIsWrittenInPlace)";
  }
  TempDir dir;
  write_file(dir.file("in.bmp"), bitmap_24(800, 600, shapes_rgb));
  write_file(dir.file("t.he_"), hex_builder::join(hex_builder::TEMPLATE_LINES, "\r\n"));
  write_file(dir.file("target.he_"), PRESENT);
  // The link holds a relative target, which is resolved from the link's own folder and not from
  // the working directory.
  ASSERT_EQ(symlink("target.he_", dir.file("link.he_").c_str()), 0);
  ASSERT_EQ(run_process({CORVANE_BIN, dir.file("in.bmp"), dir.file("t.he_"), dir.file("link.he_")})
                .status,
            0);
  struct stat link;
  // lstat looks at the link itself; stat would follow it and report on the target.
  ASSERT_EQ(lstat(dir.file("link.he_").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  // The new content has to arrive in the target, which shows that the link was followed and not
  // replaced by a file.
  EXPECT_EQ(read_file(dir.file("target.he_")).rfind(hex_builder::TEMPLATE_LINES[0], 0), 0u);

  ASSERT_EQ(run_process({CORVANE_BIN, dir.file("in.bmp"), dir.file("t.he_"), "/dev/null"}).status,
            0);
  struct stat null_device;
  ASSERT_EQ(stat("/dev/null", &null_device), 0);
  // Moving a finished file over the name would leave a regular file there, so it must still be a
  // character device.
  EXPECT_TRUE(S_ISCHR(null_device.st_mode));
  // The four are the bitmap, the template, the target and the link.
  EXPECT_EQ(dir.entries().size(), 4u);  // nothing left over
}

}  // namespace
