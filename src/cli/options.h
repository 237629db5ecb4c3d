// SPDX-License-Identifier: MIT
// The programs' command lines, parsed with getopt_long, so that they behave
// as users' habits expect: options may stand anywhere among the file names,
// "--" ends the options, and a value is given as "--name=value" or
// "--name value". Long names may be shortened while they stay unambiguous.
// Every program knows -h/--help and --version; a program adds its own
// options that take a value.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// An option of a program's own that takes a value, e.g.
// {"colors", OPTION_OWN}; it has a long name only.
struct ValueOption {
  const char* name;  // the long name, without "--"
  int id;            // what the parser reports it as: OPTION_OWN or above
};

constexpr int OPTION_OWN = 0x200;  // the first id of a program's own options

struct CommandLine {
  bool help = false;     // -h or --help was met first
  bool version = false;  // --version was met first
  struct Value {
    int id;
    const char* text;
  };
  std::vector<Value> values;       // the value options given, in order
  std::vector<const char*> names;  // everything that is not an option
  // After a failure: the option as it was given ("-x", "--frob=1"), or,
  // when its value is missing, its name ("--colors").
  std::string bad_option;
  bool missing_value = false;
};

// Parses argv[1..argc-1] (argv itself is left as it is). Returns 0 with
// *line filled; parsing stops at the first -h, --help or --version, so
// whatever follows one is not looked at. Returns -1 at the first option that
// is unknown or lacks its value, with the problem in *line. Prints nothing.
int parse_command_line(int argc, const char* const* argv, const std::vector<ValueOption>& own,
                       CommandLine* line);

// Prints a program's --help on `out`: its usage line, what it does
// (`about`), its own option lines and those of -h, --help and --version, the
// exit statuses (0 once `output` is written), and one example command.
void print_help(std::FILE* out, const char* usage_program, const char* usage_args,
                const char* about, const char* own_options, const char* output,
                const char* example);

// The text of --version for `program`: "NAME VERSION\n".
std::string version_text(const char* program);
