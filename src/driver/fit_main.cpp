/*
 * Runs the fitting driver on the standard streams; its status becomes the exit code.
 */
#include <cstdio>

#include "driver/fit.h"

int main(int argc, char** argv) { return run_corvane_fit(argc, argv, stdout, stderr); }
