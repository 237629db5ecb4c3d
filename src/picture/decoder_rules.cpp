// SPDX-License-Identifier: MIT
// What the decoder may read once confined (decoder.h): the libraries and
// their data, loaded as pictures need them (ImageMagick's BMP coder, the
// fonts of an SVG's text, glibc's character sets for an XML encoding), and
// the few files of /etc and /var that they read. Nothing of a user's.
#include "picture/decoder.h"

SandboxRules decoder_sandbox_rules(const std::string& folder) {
  SandboxRules rules;
  rules.read = {
      "/usr",          // libraries, their modules and data (Debian's /lib is /usr/lib)
      "/lib", "/lib64",
      "/etc/ld.so.cache",
      "/etc/fonts",    // fontconfig
      "/var/cache/fontconfig",
      "/etc/ImageMagick-6", "/etc/ImageMagick-7",
      "/dev/null", "/dev/urandom",
  };
  rules.write = {folder};
  return rules;
}
