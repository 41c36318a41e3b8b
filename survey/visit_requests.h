// The client's memory on the page: its visits, comparing the last survey
// with one of them, labelling its devices and taking a colleague's visit.
// Each request answers its reply object; a failure is {"err":...,"ok":false}.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json_fwd.h"

namespace lanvela {

// A visit file taken by "/importvisit" is at most this long.
inline constexpr size_t kVisitFileMax = 8u << 20;

// "/visits?site=": the client's visits, newest first, each with its ID,
// time, range and number of devices.
Json listVisits(const std::string& site);

// "/compare?visit=": the last survey compared again with that visit of its
// client (an empty ID: with none); the result store follows, so that the
// saved files and the live monitor show the same comparison.
Json compareWithVisit(const std::string& visitID);

// "/label" (form ip, label, floor, place): what the technician writes
// about a device of the last survey, kept with the client by the device's
// identity. Empty texts clear it.
struct LabelForm {
  std::string ip, label, floor, place;
};
Json labelDevice(const LabelForm& form);

// "/importvisit" (the bytes of a visit file as the body): the visit joins
// its client's history under its own ID (taking the same file twice keeps
// one); when the last survey is of that client, it is compared with it.
Json importVisit(std::string_view bytes);

}  // namespace lanvela
