// SPDX-License-Identifier: MIT
// The template: the device's firmware file, Intel HEX text (intel_hex.h),
// whose startup image the output replaces.
//
//   line 1, line 2              copied unexamined
//   the old image's records     from line 3 up to the image's end line
//   :02000002F60006...          the image's end line: the first line from
//                               line 3 on whose first 15 characters are
//                               IMAGE_END_RECORD (a record that sets segment
//                               F600); it must be followed by a line break
//   everything after            the rest of the firmware
//
// The image's records are data records whose addresses follow on from the
// first one's without a gap, so the image is at most 65,536 bytes.
#pragma once

#include <cstddef>
#include <cstring>

constexpr char IMAGE_END_RECORD[] = ":02000002F60006";
constexpr size_t IMAGE_END_RECORD_LENGTH = sizeof IMAGE_END_RECORD - 1;
constexpr int TEMPLATE_HEAD_LINES = 2;  // copied before the image, unexamined

// True when a line's first characters are IMAGE_END_RECORD.
inline bool is_image_end(const char* line, size_t length) {
  return length >= IMAGE_END_RECORD_LENGTH &&
         std::memcmp(line, IMAGE_END_RECORD, IMAGE_END_RECORD_LENGTH) == 0;
}
