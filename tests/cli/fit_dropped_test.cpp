// SPDX-License-Identifier: MIT
// corvane-fit for pictures dropped onto it (on Windows, the program alone on
// its console with arguments), run in-process: each picture fitted beside
// itself into a name that replaces nothing, a failure passed over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/common.h"
#include "support/files.h"
#include "support/pictures.h"
#include "support/programs.h"

namespace {

// What one run leaves behind. The status stays -1 until the entry point has returned its own.
struct InProcess {
  int status = -1;
  std::string out, err;
};

using Entry = int (*)(int, const char* const*, std::FILE*, std::FILE*);

// Calls the entry point as a main would be called, with the program name put first and its two
// streams held in memory. The argument array borrows the strings of args and ends without a null
// pointer, so its count alone bounds it.
InProcess run_in_process(Entry entry, const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"corvane-fit"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  char* out_text = nullptr;
  char* err_text = nullptr;
  size_t out_size = 0, err_size = 0;
  std::FILE* out = open_memstream(&out_text, &out_size);
  std::FILE* err = open_memstream(&err_text, &err_size);
  InProcess run;
  run.status = entry(static_cast<int>(argv.size()), argv.data(), out, err);
  // The streams are closed before their text is read: a memory stream's pointer and size are
  // current only after a flush or a close. The buffers outlive the streams and are freed below.
  std::fclose(out);
  std::fclose(err);
  run.out.assign(out_text, out_size);
  run.err.assign(err_text, err_size);
  std::free(out_text);
  std::free(err_text);
  return run;
}

// Takes a copy to sort, so that listings compare whatever order the folder gives its names in.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DroppedPictures, EachIsFittedBesideItselfReplacingNothing) {
  TempDir dir;
  const std::vector<uint8_t> picture = bitmap_24(40, 30, shapes_rgb);
  const std::string present = "a file that was there before\n";
  for (const char* name : {"logo.bmp", "photo.v2.bmp", "no extension", ".hidden", "notes.bmp"}) {
    write_file(dir.file(name), picture);
  }
  // Replaces the picture written by the loop: the name still ends in .bmp, but the contents are no
  // picture.
  write_file(dir.file("notes.bmp"), std::string(300, 'x'));
  write_file(dir.file("logo-fitted.bmp"), present);
  ASSERT_EQ(mkdir(dir.file("logo-fitted-2.bmp").c_str(), 0755), 0);  // a folder takes a name too

  // What the command line makes of the same picture.
  const InProcess reference =
      run_in_process(run_corvane_fit, {dir.file("logo.bmp"), dir.file("reference.bmp")});
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::string fitted = read_file(dir.file("reference.bmp"));

  // The two failing inputs stand between good ones, so a run that stopped at the first failure
  // would leave later outputs missing.
  const InProcess run = run_in_process(
      run_corvane_fit_dropped,
      {dir.file("logo.bmp"), dir.file("missing.bmp"), dir.file("photo.v2.bmp"), dir.file("notes.bmp"),
       dir.file("no extension"), dir.file(".hidden")});
  EXPECT_EQ(run.status, 1);  // two of the six failed
  EXPECT_EQ(read_file(dir.file("logo-fitted.bmp")), present);
  // The whole folder is compared, so a stray file fails too. Only the last extension gives way:
  // photo.v2.bmp becomes photo.v2-fitted.bmp, while the leading dot of .hidden starts no
  // extension. With logo-fitted.bmp and logo-fitted-2.bmp taken, logo.bmp gets number 3.
  EXPECT_EQ(sorted(dir.entries()),
            sorted({"logo.bmp", "photo.v2.bmp", "no extension", ".hidden", "notes.bmp",
                    "reference.bmp", "logo-fitted.bmp", "logo-fitted-2.bmp", "logo-fitted-3.bmp",
                    "photo.v2-fitted.bmp", "no extension-fitted.bmp", ".hidden-fitted.bmp"}));
  for (const char* output : {"logo-fitted-3.bmp", "photo.v2-fitted.bmp", "no extension-fitted.bmp",
                             ".hidden-fitted.bmp"}) {
    SCOPED_TRACE(output);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole pictures.
    EXPECT_TRUE(read_file(dir.file(output)) == fitted);
    EXPECT_NE(run.out.find("Writing output file \"" + dir.file(output) + "\"\n"), std::string::npos)
        << run.out;
  }
  EXPECT_EQ(run.err, "Error opening file " + dir.file("missing.bmp") + "\ncorvane-fit: " +
                         dir.file("notes.bmp") +
                         ": cannot read the picture: not a picture in a format read here (JPEG, "
                         "PNG, WebP, GIF, TIFF, HEIF, SVG, BMP)\n");
  // Each picture's messages start after an empty line.
  EXPECT_EQ(run.out.rfind("Reading input file \"" + dir.file("logo.bmp") + "\"\n", 0), 0u);
  EXPECT_NE(run.out.find("\n\nReading input file \"" + dir.file("photo.v2.bmp") + "\"\n"),
            std::string::npos);

  // Everything fitted again: new names, nothing replaced.
  const InProcess again = run_in_process(run_corvane_fit_dropped, {dir.file(".hidden")});
  // The first run left .hidden-fitted.bmp, so this output takes number 2.
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(read_file(dir.file(".hidden-fitted-2.bmp")) == fitted);
}

}  // namespace
