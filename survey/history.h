// The last survey of every client, kept to compare the next one with.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "survey/records.h"

namespace lanvela {

struct SnapDevice {
  std::string IP, MAC, Kind, Host;
  std::string Model;  // absent from snapshots written before models were read
};

struct Snapshot {
  std::string Time;  // year-month-day hour:minute
  std::vector<SnapDevice> Devices;
  // The client name as typed and the visit this is (visits.h); absent from
  // snapshots written before visits were kept.
  std::string Site, Visit;
};

// The history folder, created with its parents when missing.
std::string histDir();

// The file of a client name in the history folder.
std::string histPath(const std::string& site);

// The file of a client name in the history folder dir, its name cut so
// that the file with reserve more bytes of name still fits the system's
// file calls (histPath reserves what its temporary file adds).
std::string histPathIn(const std::string& dir, const std::string& site, size_t reserve = 0);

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
// writer's own; on failure the previous file stays and no temporary file
// is left.
FileError saveSnapshot(const std::string& site, const std::vector<Row>& rows);

// Puts the client's labels on the rows, marks them and fills the comparison
// fields of pc from the client's latest visit, then keeps this survey as a
// new visit, unless it found no device: then the latest visit stays the
// one the next survey compares with (visits.h).
void compareWithHistory(std::vector<Row>& rows, PCInfo& pc);

}  // namespace lanvela
