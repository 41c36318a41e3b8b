#include "base/version.h"

// The one file that includes the generated header, so that a new version
// recompiles only this.
#include "base/build_version.h"

namespace lanvela {

std::string_view productVersion() { return LANVELA_VERSION; }

std::string_view buildDate() { return LANVELA_BUILD_DATE; }

int64_t buildEpoch() { return LANVELA_BUILD_EPOCH; }

std::string versionText() {
  return "버전 " + std::string(productVersion()) + " · 빌드 " + std::string(buildDate());
}

}  // namespace lanvela
