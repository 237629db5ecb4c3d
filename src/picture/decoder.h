// SPDX-License-Identifier: MIT
// corvane-fit's picture decoder, a program of its own (corvane-fit-decode,
// decoder_main.cpp) installed beside the libvips module it loads: what the
// picture reader (child_decode.cpp) and the decoder agree on.
//
// The reader starts the decoder for every picture that corvane's own BMP
// loader does not take, in a temporary folder of its own, with
//
//   corvane-fit-decode FOLDER FORMAT MODE WIDTH HEIGHT ZOOM INPUT
//
// FOLDER its temporary folder, FORMAT a name of picture_format_name, MODE,
// WIDTH, HEIGHT and ZOOM the placement (fit mode, screen and zoom, the zoom
// as parse_zoom reads it, written so that it reads back exactly: the
// position does not change what is decoded), INPUT "file" when
// its standard input is the picture's file, which seeks, or "stream" when
// it is read as it comes (a pipe), after the bytes that the reader took
// first (its descriptor 3, a file). The decoder loads its module, confines
// itself (decoder_sandbox_rules), decodes and writes its answer on standard
// output (picture/pixel_stream.h).
#pragma once

#include <cstdint>
#include <string>

#include "base/sandbox.h"

constexpr const char* DECODER_FILE = "corvane-fit-decode";

// The decoder's bounds: address space, processor time, wall-clock time (a
// picture from a pipe must have come by then), and the largest file it may
// write (ImageMagick's pixel cache of a BMP at the bound is 800 MB).
constexpr uint64_t DECODER_MEMORY_MIB = 1024;
constexpr int32_t DECODER_CPU_SECONDS = 20;
constexpr int32_t DECODER_WALL_SECONDS = 60;
constexpr uint64_t DECODER_FILE_BYTES = uint64_t{2} << 30;

// Its exit statuses besides 0 (a whole answer) and 1 (an answer that ends
// in FAIL): 2, its command line is wrong; DECODER_EXIT_NO_MEMORY, a library
// aborted or crashed after an allocation had failed.
constexpr int DECODER_EXIT_USAGE = 2;
constexpr int DECODER_EXIT_NO_MEMORY = 3;

// What the decoder may reach once confined: the system's library and data
// folders (read only) and its temporary folder.
SandboxRules decoder_sandbox_rules(const std::string& folder);
