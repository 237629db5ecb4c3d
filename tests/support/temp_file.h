// File descriptors for the sink and reader tests: a temporary file with given
// contents, and a whole-file read.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// A temporary file holding `contents`, open for reading and writing at its
// start; removed when the object goes.
class TempFile {
 public:
  explicit TempFile(const std::string& contents = "") {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir && *dir ? dir : "/tmp") + "/corvane-test-XXXXXX";
    fd_ = mkstemp(path_.data());
    if (fd_ < 0) return;
    size_t done = 0;
    while (done < contents.size()) {
      ssize_t k = ::write(fd_, contents.data() + done, contents.size() - done);
      if (k <= 0) break;
      done += static_cast<size_t>(k);
    }
    lseek(fd_, 0, SEEK_SET);
  }
  ~TempFile() {
    if (fd_ >= 0) {
      close(fd_);
      unlink(path_.c_str());
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }

  // The whole file as it stands now.
  std::string contents() const {
    std::string out;
    char buf[65536];
    for (off_t pos = 0;;) {
      ssize_t k = pread(fd_, buf, sizeof buf, pos);
      if (k <= 0) break;
      out.append(buf, static_cast<size_t>(k));
      pos += k;
    }
    return out;
  }

 private:
  std::string path_;
  int fd_ = -1;
};
