// Options for patterns over raw bytes: command output in the console's code
// page (CP949 on Korean Windows), device texts and web pages in any
// encoding. In UTF-8 mode `.` and `[^>]` would not match an invalid byte.
#pragma once

#include <re2/re2.h>

namespace lanvela::platform {

// Any byte is one character, whatever the code page; a pattern that does
// not compile logs nothing.
inline RE2::Options byteWise() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

}  // namespace lanvela::platform
