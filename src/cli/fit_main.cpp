// SPDX-License-Identifier: MIT
#include "cli/common.h"

// Hands run_corvane_fit to run_program, along with the text for exhausted memory.
int main(int argc, char** argv) { return run_program(run_corvane_fit, argc, argv, "Out of mem!\n"); }
