// The JSON value type by name only, for headers that declare functions of
// it; base/json.h has the whole of it.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace lanvela {

// Members keep the order they were added in: records list their fields in
// declared order; maps are built with jsonMap, which sorts.
using Json = nlohmann::ordered_json;

}  // namespace lanvela
