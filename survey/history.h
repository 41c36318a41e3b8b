// The last survey of every client, kept to compare the next one with.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "survey/records.h"

namespace lanvela {

struct SnapDevice {
  std::string IP, MAC, Kind, Host;
  std::string Model;  // absent from snapshots written before models were read
};

struct Snapshot {
  std::string Time;  // year-month-day hour:minute
  std::vector<SnapDevice> Devices;
};

// The history folder, created with its parents when missing.
std::string histDir();

// The file of a client name in the history folder.
std::string histPath(const std::string& site);

// The file name part of histPath: bytes that are not UTF-8 become U+FFFD,
// the nine characters \ / : * ? " < > | and control characters become "_",
// a blank name becomes "미지정", a name Windows would take for a device
// (CON, com1.txt, ...) gets a leading "_", and ".json" follows.
std::string histName(const std::string& site);

// Nothing when the file cannot be read or decoded.
std::optional<Snapshot> loadSnapshot(const std::string& site);
std::optional<Snapshot> decodeSnapshot(const std::string& text);

std::string encodeSnapshot(const Snapshot& snap);

// Replaces the client's file in one step through a temporary file of this
// writer's own. "" on success, else the path and the system's text; on
// failure the previous file stays and no temporary file is left.
std::string saveSnapshot(const std::string& site, const std::vector<Row>& rows);

// Marks the rows and fills the comparison fields of pc from the stored
// survey of pc.Site, then stores this survey in its place, unless it found
// no device: then the stored survey stays for the next comparison.
void compareWithHistory(std::vector<Row>& rows, PCInfo& pc);

}  // namespace lanvela
