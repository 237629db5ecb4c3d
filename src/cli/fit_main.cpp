#include <cstdio>

#include "cli/common.h"

int main(int argc, char** argv) { return run_corvane_fit(argc, argv, stdout, stderr); }
