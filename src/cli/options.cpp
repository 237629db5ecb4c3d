// SPDX-License-Identifier: MIT
#include "cli/options.h"

#include <getopt.h>

#include "base/print.h"
#include "corvane_version.h"

namespace {

constexpr int OPTION_HELP = 'h';
constexpr int OPTION_VERSION = 0x100;  // long only

}  // namespace

int parse_command_line(int argc, const char* const* argv, const std::vector<ValueOption>& own,
                       CommandLine* line) {
  std::vector<option> options = {{"help", no_argument, nullptr, OPTION_HELP},
                                 {"version", no_argument, nullptr, OPTION_VERSION}};
  for (const ValueOption& o : own) options.push_back({o.name, required_argument, nullptr, o.id});
  options.push_back({nullptr, 0, nullptr, 0});

  // getopt_long may reorder the array it is given: it gets a copy.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
  args.push_back(nullptr);

  *line = CommandLine{};
  opterr = 0;  // the programs word their own complaints
  optind = 0;  // a fresh scan, also when one process parses several lines
  // ':' first: a missing value is told apart from an unknown option.
  for (;;) {
    const int c = getopt_long(argc, args.data(), ":h", options.data(), nullptr);
    if (c == -1) break;
    if (c == OPTION_HELP) {
      line->help = true;
      return 0;
    }
    if (c == OPTION_VERSION) {
      line->version = true;
      return 0;
    }
    if (c == ':') {  // only a program's own options take a value
      for (const ValueOption& o : own) {
        if (o.id != optopt) continue;
        line->bad_option = std::string("--") + o.name;
        line->missing_value = true;
        return -1;
      }
      // A value given to an option that takes none ("--version=2"): glibc
      // answers '?', the BSD getopt_long of MinGW-w64 ':'. Either way it is
      // an option the program does not take.
      line->bad_option = args[static_cast<size_t>(optind - 1)];
      return -1;
    }
    if (c == '?') {
      // An unknown short option is reported by its letter (it may stand in a
      // cluster); any other fault by the argument as it was given.
      const bool short_option = optopt > 0 && optopt < OPTION_VERSION && optopt != OPTION_HELP;
      line->bad_option = short_option ? std::string("-") + static_cast<char>(optopt)
                                      : std::string(args[static_cast<size_t>(optind - 1)]);
      return -1;
    }
    line->values.push_back({c, optarg});
  }
  for (int i = optind; i < argc; ++i) line->names.push_back(args[static_cast<size_t>(i)]);
  return 0;
}

void print_help(std::FILE* out, const char* usage_program, const char* usage_args,
                const char* about, const char* own_options, const char* output,
                const char* example) {
  say(out, "Usage: ", usage_program, usage_args, "\n", about, "\n", own_options);
  say(out, "  -h, --help   print this text\n", "  --version    print the version\n");
  say(out, "\nExit status: 0 when ", output, " is written, 1 on any error (nothing is\n");
  say(out, "written), 2 for a command line it does not take.\n");
  say(out, "\nExample:\n  ", example, "\n");
}

std::string version_text(const char* program) {
  return std::string(program) + " " CORVANE_VERSION "\n";
}
