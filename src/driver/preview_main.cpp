/*
 * Runs the preview driver on the standard streams; its status becomes the exit code.
 */
#include <cstdio>

#include "driver/preview.h"

int main(int argc, char** argv) { return run_preview(argc, argv, stdout, stderr); }
