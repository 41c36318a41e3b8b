// The product's version and build date, as the build found them
// (cmake/Version.cmake): the same in the program, its pages and files, and
// the version resource of the Windows build.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lanvela {

// "1.1.0", or what `git describe` says of a tagged checkout
// ("1.2.0-3-g1a2b3c4", "-dirty" when the tree had changes).
std::string_view productVersion();

// The build date, "YYYY-MM-DD" in UTC: SOURCE_DATE_EPOCH, the last
// commit's date or the VERSION file's, never the time of the build.
std::string_view buildDate();

// The same moment in seconds since 1970.
int64_t buildEpoch();

// "버전 <version> · 빌드 <date>", as the page, the summaries and the
// start-up line show it.
std::string versionText();

}  // namespace lanvela
