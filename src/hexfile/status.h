// SPDX-License-Identifier: MIT
// The status codes of src/hexfile, one numbering for the whole module: 0 for
// success, then the faults of one record line (intel_hex.h), of the image's
// lines as a whole (image_records.h), of the template's rest
// (template_rest.h), and the splicer's own (splice.h). A fault's place and
// values are in its HexFault (intel_hex.h).
#pragma once

constexpr int HEX_OK = 0;

// One record line.
constexpr int HEX_ERR_START = 1;     // the line does not begin with ':'
constexpr int HEX_ERR_DIGIT = 2;     // a character after ':' that is not a hex digit
constexpr int HEX_ERR_ODD = 3;       // an odd number of digits
constexpr int HEX_ERR_SHORT = 4;     // fewer digits than count, address, type and checksum take
constexpr int HEX_ERR_COUNT = 5;     // the byte count differs from the data bytes on the line
constexpr int HEX_ERR_CHECKSUM = 6;  // the checksum does not make the byte sum 0
constexpr int HEX_ERR_TYPE = 7;      // a sound record of a type other than 00

// The image's lines as a whole.
constexpr int HEX_ERR_ADDRESS = 8;   // a record does not begin where the one before ended
constexpr int HEX_ERR_WRAP = 9;      // a record runs past address FFFF
constexpr int HEX_ERR_NO_END = 10;   // the text ends with no IMAGE_END_RECORD line from line 3 on
                                     // (the splicer: none where one is required)
constexpr int HEX_ERR_END_LAST = 11; // that line is the text's last and has no line break
constexpr int HEX_ERR_READ = 12;     // the file could not be read
constexpr int HEX_ERR_LONG = 13;     // a line of the image longer than HEX_MAX_RECORD_LINE

// The template's rest: its last non-empty line is not the end-of-file
// record (or it has none).
constexpr int HEX_ERR_NO_EOF = 14;

// The splicer: the output could not take what was written.
constexpr int HEX_ERR_WRITE = 15;
