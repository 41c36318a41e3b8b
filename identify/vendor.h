// The vendor registry: MAC prefix to the maker's short name, from the IEEE
// MA-L registry carried inside the executable.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lanvela {

// Vendor texts that are not a maker's name.
inline constexpr std::string_view kVendorRandom = "(랜덤MAC)";  // locally administered
inline constexpr std::string_view kVendorUnknown = "-";

// The embedded vendor data: one gzip stream of "PREFIX\tname" lines.
std::string_view vendorData();

// Fills the vendor table from the embedded data. Called once at start-up,
// before any lookup; a damaged stream leaves the table empty.
void loadOUI();

// Replaces the vendor table with the lines of the gzip stream gz. On any
// header, decompression or check-sum failure the table is left empty and
// the result is false. Not safe while lookups run.
bool loadOUIFrom(std::string_view gz);

// Rows in the vendor table.
size_t vendorCount();

// The vendor text of a MAC given as AA-BB-CC-DD-EE-FF (either case): the
// maker's short name, kVendorRandom or kVendorUnknown. Safe to call from
// many threads once the table is loaded.
std::string vendorOf(std::string_view mac);

}  // namespace lanvela
