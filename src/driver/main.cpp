/*
 * Runs the converter on the standard streams; its status becomes the exit code.
 */
#include <cstdio>

#include "driver/convert.h"

int main(int argc, char** argv) { return run_corvane(argc, argv, stdout, stderr); }
