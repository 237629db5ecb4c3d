// SPDX-License-Identifier: MIT
// The template reader and the splicer, run over templates in memory and in
// files: line ends, the text end, the search for the image end record, the
// rejections, read and write errors, and the check of the template's rest.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "base/byte_sink.h"
#include "hexfile/image_records.h"
#include "hexfile/splice.h"
#include "hexfile/template_reader.h"
#include "hexfile/template_rest.h"
#include "screen/startup_image.h"
#include "support/hex_parse.h"

namespace {

using namespace std::string_literals;

const char* const SOURCES[] = {"memory", "file"};

// Runs `use` on a reader of `bytes`, from memory or from a temporary file.
void with_reader(const std::string& bytes, const char* source,
                 const std::function<void(TemplateReader&)>& use) {
  if (std::string(source) == "memory") {
    TemplateReader in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    use(in);
    return;
  }
  TempFile file(bytes);
  ASSERT_GE(file.fd(), 0);
  ByteSource reader_file(file.fd());
  TemplateReader in(reader_file);
  use(in);
}

// A long line whose characters vary, so a lost or repeated piece shows.
std::string long_line(size_t n) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7) % 26);
  return s;
}

TEST(TemplateReader, LinesAndTheTextEnd) {
  using Read = std::pair<LineStatus, std::string>;
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Read> reads;  // up to and including the first LINE_NONE
  } cases[] = {
      {"empty", "", {{LINE_NONE, ""}}},
      {"one line without a break", "a", {{LINE_LAST, "a"}, {LINE_NONE, ""}}},
      {"LF", "a\n", {{LINE_COMPLETE, "a"}, {LINE_NONE, ""}}},
      {"CR LF", "a\r\n", {{LINE_COMPLETE, "a"}, {LINE_NONE, ""}}},
      {"last line without a break", "a\nb", {{LINE_COMPLETE, "a"}, {LINE_LAST, "b"}, {LINE_NONE, ""}}},
      {"CR before CR LF is a character", "X\r\r\n", {{LINE_COMPLETE, "X\r"}, {LINE_NONE, ""}}},
      {"lone CR inside a line", "a\rb\n", {{LINE_COMPLETE, "a\rb"}, {LINE_NONE, ""}}},
      {"CR at the very end", "a\r", {{LINE_LAST, "a\r"}, {LINE_NONE, ""}}},
      {"empty lines", "\n\r\n\n", {{LINE_COMPLETE, ""}, {LINE_COMPLETE, ""}, {LINE_COMPLETE, ""},
                                   {LINE_NONE, ""}}},
      {"Ctrl-Z inside a line", "ab\x1A" "cd\nef\n", {{LINE_LAST, "ab"}, {LINE_NONE, ""}}},
      {"Ctrl-Z first", "\x1A" "a\n", {{LINE_NONE, ""}}},
      {"Ctrl-Z after a line break", "ab\n\x1A\n", {{LINE_COMPLETE, "ab"}, {LINE_NONE, ""}}},
      {"Ctrl-Z after a CR", "a\r\x1A\n", {{LINE_LAST, "a\r"}, {LINE_NONE, ""}}},
      {"NUL and high bytes", "a\0b\xFF\x80\n\0"s,
       {{LINE_COMPLETE, "a\0b\xFF\x80"s}, {LINE_LAST, "\0"s}, {LINE_NONE, ""}}},
      {"line longer than the buffer", long_line(3 * TemplateReader::BUFFER_SIZE + 5) + "\r\nz",
       {{LINE_COMPLETE, long_line(3 * TemplateReader::BUFFER_SIZE + 5)}, {LINE_LAST, "z"},
        {LINE_NONE, ""}}},
  };
  for (const char* source : SOURCES) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + source);
      with_reader(c.bytes, source, [&](TemplateReader& in) {
        std::string line = "left over";
        for (size_t i = 0; i < c.reads.size(); ++i) {
          SCOPED_TRACE("read " + std::to_string(i + 1));
          LineStatus status = in.read_line(&line);
          ASSERT_EQ(status, c.reads[i].first);
          if (status != LINE_NONE) {
            EXPECT_TRUE(line == c.reads[i].second) << line.size();
          }
        }
        EXPECT_EQ(in.read_line(&line), LINE_NONE) << "the end stays the end";
      });
    }
  }
}

// The image spliced in every case: the 800 x 600 header and three words.
// Its records, worked out by hand (the independent reader checks them too).
const std::string RECORDS =
    ":1000000020035802100100000000001A0000E00068\r\n"
    ":1000100000000000000000000001010002000300D9\r\n";

class Splice : public ::testing::Test {
 protected:
  void SetUp() override {
    const uint16_t words[] = {1, 2, 3};
    ASSERT_EQ(build_startup_image(800, 600, words, 3, &image_), 0);
    std::vector<uint8_t> bytes;
    size_t n = 0;
    ASSERT_EQ(hex_parse::read_data_records(RECORDS, &bytes, &n), "");
  }

  std::pair<int, std::string> splice(TemplateReader& in) {
    std::string out;
    ByteSink sink(&out);
    int status = splice_template(in, sink, image_);
    EXPECT_TRUE(sink.flush());
    return {status, out};
  }

  StartupImage image_;
};

const std::string END = ":02000002F60006";

struct Layout {
  std::string name;
  std::string bytes;
  int status;
  std::string head;  // the output before the records (all of it if rejected)
  std::string tail;  // the output after the records
};

std::vector<Layout> layouts() {
  const std::string k1 = long_line(1000), k100 = long_line(100000);
  // The end record inside a long old line, at offsets where a reader of
  // fixed-size pieces would begin a new piece (the last one puts it at the
  // start of the second file buffer).
  auto buried = [&](size_t offset) {
    return Layout{"end record buried at offset " + std::to_string(offset),
                  "H1\nH2\n" + long_line(offset) + END + "\n" + END + "AA\nT\n", HEX_OK,
                  "H1\r\nH2\r\n", END + "AA\r\nT\r\n"};
  };
  const size_t B = TemplateReader::BUFFER_SIZE;
  return {
      {"end record on line 3", "H1\nH2\n" + END + "\n:00000001FF\n", HEX_OK,
       "H1\r\nH2\r\n", END + "\r\n:00000001FF\r\n"},
      {"old image dropped", "H1\nH2\nold1\nold2\n" + END + "\nT\n", HEX_OK,
       "H1\r\nH2\r\n", END + "\r\nT\r\n"},
      {"end record only on lines 1 and 2", END + "\n" + END + "\nold\n", HEX_ERR_NO_END,
       END + "\r\n" + END + "\r\n", ""},
      {"end record on line 2 and line 3", "H1\n" + END + "\n" + END + "\nT\n", HEX_OK,
       "H1\r\n" + END + "\r\n", END + "\r\nT\r\n"},
      {"first of several wins", "H1\nH2\nold\n" + END + "AA\nmid\n" + END + "BB\nT\n",
       HEX_OK, "H1\r\nH2\r\n", END + "AA\r\nmid\r\n" + END + "BB\r\nT\r\n"},
      {"last line, with a break", "H1\nH2\nold\n" + END + "\n", HEX_OK, "H1\r\nH2\r\n",
       END + "\r\n"},
      {"last line, without a break", "H1\nH2\nold\n" + END, HEX_ERR_NO_END, "H1\r\nH2\r\n", ""},
      {"lower case", "H1\nH2\n:02000002f60006\n", HEX_ERR_NO_END, "H1\r\nH2\r\n", ""},
      {"after a leading blank", "H1\nH2\n " + END + "\n", HEX_ERR_NO_END, "H1\r\nH2\r\n", ""},
      {"inside a line", "H1\nH2\nX" + END + "\n", HEX_ERR_NO_END, "H1\r\nH2\r\n", ""},
      {"14 characters of it", "H1\nH2\n:02000002F6000\n", HEX_ERR_NO_END, "H1\r\nH2\r\n", ""},
      {"near miss in the 15th character, dropped with the old image",
       "H1\nH2\n:02000002F60007\nold\n" + END + "\nT\n", HEX_OK, "H1\r\nH2\r\n",
       END + "\r\nT\r\n"},
      {"longer line matches, copied whole", "H1\nH2\nold\n" + END + k100 + "\nT\n",
       HEX_OK, "H1\r\nH2\r\n", END + k100 + "\r\nT\r\n"},
      // Read in parts, the end line is known to have no line break only
      // after the records and its first parts have gone out: rejected all
      // the same (what was written by then is not for use).
      {"longer line matches, last, without a break", "H1\nH2\nold\n" + END + k100, HEX_ERR_NO_END,
       "H1\r\nH2\r\n" + RECORDS + END + k100, ""},
      {"CR LF template", "H1\r\nH2\r\nold\r\n" + END + "\r\n\r\nT\r\n", HEX_OK,
       "H1\r\nH2\r\n", END + "\r\n\r\nT\r\n"},
      {"lone CRs", "H1\r\r\nH2\rX\nold\r\r\n" + END + "\r\r\nT\rU\n", HEX_OK,
       "H1\r\r\nH2\rX\r\n", END + "\r\r\nT\rU\r\n"},
      {"Ctrl-Z in the tail", "H1\nH2\n" + END + "\nT1\n\x1AT2\n", HEX_OK, "H1\r\nH2\r\n",
       END + "\r\nT1\r\n"},
      {"Ctrl-Z inside a tail line", "H1\nH2\n" + END + "\nAB\x1A" "CD\nEF\n", HEX_OK,
       "H1\r\nH2\r\n", END + "\r\nAB\r\n"},
      {"Ctrl-Z in the search", "H1\nH2\nold\n\x1A" + END + "\nT\n", HEX_ERR_NO_END,
       "H1\r\nH2\r\n", ""},
      {"Ctrl-Z right after the end record", "H1\nH2\n" + END + "\x1A\nT\n", HEX_ERR_NO_END,
       "H1\r\nH2\r\n", ""},
      {"Ctrl-Z inside line 1", "H1\x1A\nH2\n" + END + "\n", HEX_ERR_NO_END, "H1\r\n", ""},
      {"empty tail line", "H1\nH2\n" + END + "\n\nT\n\n", HEX_OK, "H1\r\nH2\r\n",
       END + "\r\n\r\nT\r\n\r\n"},
      {"empty head lines", "\n\n" + END + "\n", HEX_OK, "\r\n\r\n", END + "\r\n"},
      {"'%' lines", "%s%n\nH2 %d\n" + END + "\n100% %x\n", HEX_OK, "%s%n\r\nH2 %d\r\n",
       END + "\r\n100% %x\r\n"},
      {"NUL and 0xFF bytes", "H\0" "1\xFF\nH2\0\n\0old\n"s + END + "\0\xFF\n\xFF\0T\n"s,
       HEX_OK, "H\0" "1\xFF\r\nH2\0\r\n"s, END + "\0\xFF\r\n\xFF\0T\r\n"s},
      {"1,000-character lines", k1 + "\n" + k1 + "\n" + k1 + "\n" + END + "\n" + k1 + "\n",
       HEX_OK, k1 + "\r\n" + k1 + "\r\n", END + "\r\n" + k1 + "\r\n"},
      {"100,000-character lines", k100 + "\n" + k100 + "\n" + k100 + "\n" + END + "\n" + k100 + "\n",
       HEX_OK, k100 + "\r\n" + k100 + "\r\n", END + "\r\n" + k100 + "\r\n"},
      buried(253), buried(254), buried(255), buried(256), buried(B - 6), buried(B - 7),
      {"CR LF split by the file buffer", long_line(B - 1) + "\r\nH2\n" + END + "\n",
       HEX_OK, long_line(B - 1) + "\r\nH2\r\n", END + "\r\n"},
      {"lone CR at the file buffer's end", long_line(B - 1) + "\rX\nH2\n" + END + "\n",
       HEX_OK, long_line(B - 1) + "\rX\r\nH2\r\n", END + "\r\n"},
      {"CR LF split by the third buffer fill of a line", long_line(3 * B - 1) + "\r\nH2\n" + END + "\n",
       HEX_OK, long_line(3 * B - 1) + "\r\nH2\r\n", END + "\r\n"},
      {"lone CR at the third buffer fill of a line", long_line(3 * B - 1) + "\rX\nH2\n" + END + "\n",
       HEX_OK, long_line(3 * B - 1) + "\rX\r\nH2\r\n", END + "\r\n"},
      {"Ctrl-Z at the file buffer's start", "H1\nH2\n" + END + "\n" + long_line(B - 22) + "\x1A\n",
       HEX_OK, "H1\r\nH2\r\n", END + "\r\n" + long_line(B - 22) + "\r\n"},
      {"last tail line without a break", "H1\nH2\n" + END + "\nT", HEX_OK,
       "H1\r\nH2\r\n", END + "\r\nT\r\n"},
      {"exactly two lines", "H1\nH2\n", HEX_ERR_NO_END, "H1\r\nH2\r\n", ""},
      {"two lines, the second without a break", "H1\nH2", HEX_ERR_NO_END, "H1\r\nH2\r\n", ""},
      {"one line without a break", "H1", HEX_ERR_NO_END, "H1\r\n", ""},
      {"empty template", "", HEX_ERR_NO_END, "", ""},
  };
}

TEST_F(Splice, Layouts) {
  for (const Layout& c : layouts()) {
    for (const char* source : SOURCES) {
      SCOPED_TRACE(c.name + ", " + source);
      with_reader(c.bytes, source, [&](TemplateReader& in) {
        auto [status, out] = splice(in);
        EXPECT_EQ(status, c.status);
        std::string want = c.head + (c.status == HEX_OK ? RECORDS : "") + c.tail;
        EXPECT_EQ(out.size(), want.size());
        if (out.size() < 2000) {
          EXPECT_EQ(out, want);
        } else {
          EXPECT_TRUE(out == want) << "long output differs";
        }
      });
    }
  }
}

TEST_F(Splice, LineEndingsDoNotChangeTheOutput) {
  const std::string lf =
      ":020000040000FA\nH2\n:10000000000102030405060708090A0B0C0D0E0F78\n" + END +
      "\n:10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\n\n:00000001FF\n";
  std::string crlf, mixed;
  bool toggle = false;
  for (char ch : lf) {
    if (ch == '\n') {
      crlf += "\r\n";
      mixed += toggle ? "\r\n" : "\n";
      toggle = !toggle;
    } else {
      crlf += ch;
      mixed += ch;
    }
  }
  std::string outputs[3];
  const std::string* templates[3] = {&lf, &crlf, &mixed};
  for (int i = 0; i < 3; ++i) {
    with_reader(*templates[i], "file", [&](TemplateReader& in) {
      auto [status, out] = splice(in);
      EXPECT_EQ(status, HEX_OK);
      outputs[i] = out;
    });
  }
  EXPECT_EQ(outputs[0], ":020000040000FA\r\nH2\r\n" + RECORDS + END +
                            "\r\n:10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r\n\r\n:00000001FF\r\n");
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(outputs[2], outputs[0]);
}

// The rest of the template, after the image's end line (line 3 here), is
// copied as it stands and checked as it is copied: every non-empty line a
// record, the last one the end-of-file record. The splicer's check and the
// one that reads the rest of a firmware file (corvane-preview's) agree.
TEST_F(Splice, RestIsCheckedAsItIsCopied) {
  const std::string DATA = ":10000000000102030405060708090A0B0C0D0E0F78";
  const std::string EOF_LINE = ":00000001FF";
  struct Case {
    const char* name;
    std::string rest;
    int status;     // HEX_OK: well-formed
    int64_t line;   // of a record's fault
  } cases[] = {
      {"records and the end record", DATA + "\n" + EOF_LINE + "\n", HEX_OK, 0},
      {"CR LF line ends", DATA + "\r\n" + EOF_LINE + "\r\n", HEX_OK, 0},
      {"the end record in lower case", ":00000001ff\n", HEX_OK, 0},
      {"digits in lower case, any record type", ":020000040000fa\n" + EOF_LINE + "\n", HEX_OK, 0},
      {"empty lines between records and after the end",
       "\n" + DATA + "\n\r\n\n" + EOF_LINE + "\n\n\r\n", HEX_OK, 0},
      {"the end record last, without a line break", DATA + "\n" + EOF_LINE, HEX_OK, 0},
      {"a Ctrl-Z after the end record", EOF_LINE + "\n\x1A" "garbage\n", HEX_OK, 0},
      {"the text ends right after the image's end line", "", HEX_ERR_NO_EOF, 0},
      {"empty lines only", "\n\r\n", HEX_ERR_NO_EOF, 0},
      {"cut at a line end, before the end record", DATA + "\n", HEX_ERR_NO_EOF, 0},
      {"cut inside a record", DATA + "\n" + DATA.substr(0, 21), HEX_ERR_COUNT, 5},
      {"cut inside the end record", DATA + "\n:0000000", HEX_ERR_ODD, 5},
      {"a record after the end record", EOF_LINE + "\n" + DATA + "\n", HEX_ERR_NO_EOF, 0},
      {"a Ctrl-Z before the end record", DATA + "\n\x1A" + EOF_LINE + "\n", HEX_ERR_NO_EOF, 0},
      {"a bad checksum", DATA.substr(0, DATA.size() - 1) + "9\n" + EOF_LINE + "\n", HEX_ERR_CHECKSUM, 4},
      {"a character that is no hex digit", ":10000000000102030405060708090A0B0C0D0E0G78\n" + EOF_LINE + "\n",
       HEX_ERR_DIGIT, 4},
      {"an odd number of digits", DATA + "0\n" + EOF_LINE + "\n", HEX_ERR_ODD, 4},
      {"a wrong count byte", ":11000000000102030405060708090A0B0C0D0E0F77\n" + EOF_LINE + "\n",
       HEX_ERR_COUNT, 4},
      {"too few digits", ":00000001\n" + EOF_LINE + "\n", HEX_ERR_SHORT, 4},
      {"no colon", "00000001FF\n", HEX_ERR_START, 4},
      {"NUL bytes after the end record", EOF_LINE + "\n\0\0\n"s, HEX_ERR_START, 5},
      {"a NUL inside a record", ":00000001\0FF\n"s + EOF_LINE + "\n", HEX_ERR_DIGIT, 4},
      {"a blank after the end record", EOF_LINE + " \n", HEX_ERR_DIGIT, 4},
      {"a lone CR after the end record", EOF_LINE + "\r\r\n", HEX_ERR_DIGIT, 4},
      {"a blank line", DATA + "\n \n" + EOF_LINE + "\n", HEX_ERR_START, 5},
      {"a line longer than any record", ":" + std::string(600, '0') + "\n" + EOF_LINE + "\n",
       HEX_ERR_LONG, 4},
      {"a long line of text", long_line(200000) + "\n" + EOF_LINE + "\n", HEX_ERR_START, 4},
  };
  for (const Case& c : cases) {
    for (const char* source : SOURCES) {
      SCOPED_TRACE(std::string(c.name) + ", " + source);
      const std::string text = "H1\nH2\n" + END + "\n" + c.rest;
      with_reader(text, source, [&](TemplateReader& in) {
        std::string out;
        ByteSink sink(&out);
        TemplateRest rest;
        ASSERT_EQ(splice_template(in, sink, image_, &rest), HEX_OK);
        HexFault fault;
        EXPECT_EQ(rest.status(&fault), c.status);
        EXPECT_EQ(rest.well_formed(), c.status == HEX_OK);
        if (c.status != HEX_OK) {
          EXPECT_EQ(fault.status, c.status);
          EXPECT_EQ(fault.line, c.line);
        }
      });
      with_reader(text, source, [&](TemplateReader& in) {
        HexImage image;
        HexFault fault;
        ASSERT_EQ(read_image_records(in, &image, &fault), HEX_OK);
        EXPECT_EQ(check_template_rest(in, image.end_line, &fault), c.status);
        if (c.status != HEX_OK) {
          EXPECT_EQ(fault.line, c.line);
        }
      });
    }
  }
}

// A line, with its break or as the text's last, read through and copied:
// its characters, then CR LF, and the reader stands at the next line.
TEST(CopyLine, WritesTheCharactersThenCrLf) {
  struct Case {
    const char* name;
    std::string line;
  } cases[] = {
      {"empty", ""},
      {"'%' signs", "%s%d%n%%"},
      {"NUL, CR and high bytes", "a\0\r\xFF"s},
      {"long", long_line(200000)},
  };
  for (const auto& c : cases) {
    for (const char* end : {"\n", "\r\n", ""}) {
      SCOPED_TRACE(std::string(c.name) + (*end ? "" : ", the text's last line"));
      const std::string text = c.line + end + (*end ? "next" : "");
      TemplateReader reader(reinterpret_cast<const uint8_t*>(text.data()), text.size());
      const char* data;
      size_t length;
      LineStatus status = reader.next_part(&data, &length);
      if (c.line.empty() && !*end) {
        EXPECT_EQ(status, LINE_NONE);  // no line at all
        continue;
      }
      std::string out;
      ByteSink sink(&out);
      status = copy_line(reader, sink, status, data, length, nullptr);
      ASSERT_TRUE(sink.flush());
      EXPECT_TRUE(out == c.line + "\r\n");
      EXPECT_EQ(status, *end ? LINE_COMPLETE : LINE_LAST);
      if (*end) {
        ASSERT_EQ(reader.next_part(&data, &length), LINE_LAST);
        EXPECT_EQ(std::string(data, length), "next");
      }
    }
  }
}

// A pipe that delivers `bytes`, then, its writer still open and nothing more
// to read, fails each read with EAGAIN: a read error at any chosen place.
class FailingPipe {
 public:
  explicit FailingPipe(const std::string& bytes) {
    if (pipe(fds_) != 0) return;
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    ok_ = ::write(fds_[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    alarm(20);  // a reader that waits for more instead of failing ends the run
  }
  ~FailingPipe() {
    alarm(0);
    close(fds_[0]);
    close(fds_[1]);
  }
  FailingPipe(const FailingPipe&) = delete;
  FailingPipe& operator=(const FailingPipe&) = delete;
  bool ok() const { return ok_; }
  int fd() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
  bool ok_ = false;
};

TEST_F(Splice, ReadErrorAnywhereIsAnError) {
  struct Case {
    const char* name;
    std::string before_error;
  } cases[] = {
      {"before line 1", ""},
      {"inside line 1", "H1"},
      {"inside line 2", "H1\nH2"},
      {"in the search", "H1\nH2\nold\n"},
      {"inside the end record", "H1\nH2\nold\n" + END},
      {"at the start of the tail", "H1\nH2\n" + END + "\n"},
      {"inside a tail line", "H1\nH2\n" + END + "\nT1\nT2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FailingPipe p(c.before_error);
    ASSERT_TRUE(p.ok());
    ByteSource source(p.fd());
    TemplateReader in(source);
    EXPECT_EQ(splice(in).first, HEX_ERR_READ);
  }
}

// A write that fails ends the copy there: the rest of the template is not
// read, so an endless line (the template is /dev/zero) or a huge tail
// costs nothing once the output cannot take more. /dev/full fails every
// write with ENOSPC.
TEST_F(Splice, AWriteFailureStopsTheCopyAtOnce) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full to fail the writes";
  std::string tail;
  for (int i = 0; tail.size() < 3 * 1000 * 1000; ++i) tail += long_line(40) + "\n";
  TempFile huge_tail("H1\nH2\n" + END + "\n" + tail + ":00000001FF\n");
  const int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(huge_tail.fd(), 0);
  ASSERT_GE(zero, 0);
  struct Case {
    const char* name;
    int fd;
  } cases[] = {{"a 3 MB tail", huge_tail.fd()}, {"an endless first line", zero}};
  alarm(20);  // a copy that goes on after the failure ends the run
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteSource source(c.fd);
    TemplateReader in(source);
    ByteSink sink(full);
    EXPECT_EQ(splice_template(in, sink, image_), HEX_ERR_WRITE);
    EXPECT_TRUE(sink.failed());
  }
  alarm(0);
  // The first block that failed was the sink's first: the reader stopped
  // within a few of its buffers, far from the template's end.
  EXPECT_LE(lseek(huge_tail.fd(), 0, SEEK_CUR), static_cast<off_t>(4 * TemplateReader::BUFFER_SIZE));
  close(zero);
  close(full);
}

TEST_F(Splice, DirectoryIsAReadError) {
  int dir = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  {
    ByteSource source(dir);
    TemplateReader in(source);
    std::string line;
    EXPECT_EQ(in.read_line(&line), LINE_ERROR);
  }
  {
    ByteSource source(dir);
    TemplateReader in(source);
    EXPECT_EQ(splice(in).first, HEX_ERR_READ);
  }
  close(dir);
}

// A line is never held whole: up to MAX_WHOLE_LINE characters it comes in
// one part, a longer one in parts of at least that many but the last, so the
// first characters of every line are in its first part.
TEST(TemplateReader, LongLinesComeInPartsThatMakeTheLine) {
  const size_t M = TemplateReader::MAX_WHOLE_LINE;
  for (size_t n : {M - 1, M, M + 1, 5 * TemplateReader::BUFFER_SIZE + 3}) {
    SCOPED_TRACE("a line of " + std::to_string(n) + " characters");
    const std::string line = long_line(n);
    TempFile file("short\n" + line + "\r\nnext\n");
    ASSERT_GE(file.fd(), 0);
    ByteSource source(file.fd());
    TemplateReader in(source);
    const char* data;
    size_t length;
    ASSERT_EQ(in.next_part(&data, &length), LINE_COMPLETE);
    std::string joined;
    LineStatus status;
    int parts = 0;
    do {
      status = in.next_part(&data, &length);
      if (status == LINE_PART) {
        EXPECT_GE(length, M) << "part " << parts;
      }
      joined.append(data, length);
      ++parts;
    } while (status == LINE_PART);
    EXPECT_EQ(status, LINE_COMPLETE);
    if (n <= M) {
      EXPECT_EQ(parts, 1);
    }
    if (n > TemplateReader::BUFFER_SIZE) {
      EXPECT_GT(parts, 1);
    }
    EXPECT_TRUE(joined == line) << "the parts do not make the line";
    ASSERT_EQ(in.next_part(&data, &length), LINE_COMPLETE);
    EXPECT_EQ(std::string(data, length), "next");
  }
}

TEST(TemplateReader, ReadErrorAfterALine) {
  FailingPipe p("H1\nH2");
  ASSERT_TRUE(p.ok());
  ByteSource source(p.fd());
  TemplateReader in(source);
  std::string line;
  ASSERT_EQ(in.read_line(&line), LINE_COMPLETE);
  EXPECT_EQ(line, "H1");
  EXPECT_EQ(in.read_line(&line), LINE_ERROR) << "not the end of the text";
}

}  // namespace
