// SPDX-License-Identifier: MIT
#include "cli/common.h"

// Hands run_preview and the command line to run_program, with an out-of-memory message.
int main(int argc, char** argv) { return run_program(run_preview, argc, argv, "corvane-preview: out of memory\n"); }
