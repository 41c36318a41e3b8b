// The last survey of every client, kept to compare the next one with.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "survey/records.h"

namespace lanvela {

struct SnapDevice {
  std::string IP, MAC, Kind, Host;
};

struct Snapshot {
  std::string Time;  // year-month-day hour:minute
  std::vector<SnapDevice> Devices;
};

// The history folder, created with its parents when missing.
std::string histDir();

// The file of a client name in the history folder.
std::string histPath(const std::string& site);

// The file name part of histPath: the nine characters \ / : * ? " < > |
// and control characters become "_", a blank name becomes "미지정".
std::string histName(const std::string& site);

// Nothing when the file cannot be read or decoded.
std::optional<Snapshot> loadSnapshot(const std::string& site);
std::optional<Snapshot> decodeSnapshot(const std::string& text);

std::string encodeSnapshot(const Snapshot& snap);
void saveSnapshot(const std::string& site, const std::vector<Row>& rows);

// Marks the rows and fills the comparison fields of pc from the stored
// survey of pc.Site, then stores this survey in its place.
void compareWithHistory(std::vector<Row>& rows, PCInfo& pc);

}  // namespace lanvela
