// The two records of a survey: one Row per device and one PCInfo per scan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_fwd.h"

namespace lanvela {

struct Row {
  std::string IP;
  std::string MAC;
  std::string Vendor;
  std::string Kind;
  std::string OS;
  std::string Open;
  std::string Warn;
  std::string Host;
  std::string Stat;
  std::string Note;
  std::string Change;
  std::string Model;  // maker and model as the device announced them; "" when none
  std::string From;   // with Change "IP변경": the address the device had in the baseline
  // What the technician wrote about this device, kept with the client by
  // the device's identity; "" when nothing was written.
  std::string Label;
  std::string Floor;
  std::string Place;
  int64_t Last = 0;  // last octet of IP, the sort key; never written
  std::vector<int> Ports;  // the open ports as numbers, ascending; never written
};

// A device of the baseline that was found nowhere in this survey.
struct GoneDevice {
  std::string IP, MAC, Kind, Host, Vendor, Label;
};

// Starts as a scan's header does before the environment is read.
struct PCInfo {
  std::string Site;
  std::string Time;
  std::string Host;
  std::string User;
  std::string OS;
  std::string IP;
  int64_t Prefix = 24;
  std::string Gateway = "-";
  std::string Adapter = "-";
  std::string PublicIP;
  std::string Rng;
  std::string Base;
  bool HasPrev = false;
  std::string PrevTime;
  int64_t NewN = 0;
  int64_t GoneN = 0;
  int64_t ChgN = 0;
  std::vector<std::string> Gone;
  std::vector<std::string> Anomaly;
  int64_t MovedN = 0;             // rows whose Change is "IP변경"
  std::vector<GoneDevice> GoneDev;  // the devices of Gone, one by one
  std::string Visit;              // this survey's visit in the client's history
  std::string Baseline;           // the visit compared with; "" when none
  std::string HistWarn;           // why the history lies elsewhere than set, or ""
};

// The JSON objects of the records, fields in declared order; empty lists
// as null; Last left out.
Json toJson(const Row& row);
Json toJson(const PCInfo& pc);
Json toJson(const std::vector<Row>& rows);  // null when empty

}  // namespace lanvela
