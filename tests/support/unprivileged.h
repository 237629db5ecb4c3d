// SPDX-License-Identifier: MIT
// Running a case as an unprivileged user: nobody (uid and gid 65534, no
// other groups) through setpriv, on a folder given to that user. Only a
// test that runs as root can switch; elsewhere the case is skipped with the
// reason.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace unprivileged {

constexpr unsigned NOBODY = 65534;
inline const char* SETPRIV = "/usr/bin/setpriv";

// `args` run as nobody; `groups` lists supplementary groups to keep
// ("" for none).
inline std::vector<std::string> as_nobody(const std::vector<std::string>& args,
                                          const std::string& groups = "") {
  std::vector<std::string> all = {SETPRIV, "--reuid=65534", "--regid=65534"};
  all.push_back(groups.empty() ? "--clear-groups" : "--groups=" + groups);
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// Why `program` cannot be run as nobody here, or "" when it can: the test
// must run as root, setpriv must exist, and nobody must be able to start
// the program (each folder above it searchable).
inline std::string unavailable(const std::string& program) {
  if (geteuid() != 0) return "the tests do not run as root, so they cannot switch to nobody";
  if (access(SETPRIV, X_OK) != 0) return std::string(SETPRIV) + " is missing";
  ProcessResult probe =
      run_process(as_nobody({"/bin/sh", "-c", "test -x \"$0\"", program}));
  if (probe.status != 0) return "nobody cannot run " + program + " (" + probe.err + ")";
  return "";
}

// Hands a folder (or file) to nobody.
inline bool give(const std::string& path) { return chown(path.c_str(), NOBODY, NOBODY) == 0; }

}  // namespace unprivileged
