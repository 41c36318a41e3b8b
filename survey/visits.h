// Every survey of a client kept as a visit, the devices known by their
// identity across visits, and what the technician wrote about them.
//
// The history folder holds, per client, the latest survey in its
// long-standing form (<client>.json, see history.h) and beside it the
// folder <client>.visits with one file per visit and <client>.labels with
// one file per label edit. A file is written under a temporary name and
// renamed, and no file is ever rewritten or deleted, so that several
// programs (two technicians on one synchronised or shared folder) can save
// the same client at the same moment without losing anything.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "survey/records.h"

namespace lanvela {

struct VisitDevice {
  std::string IP, MAC, Kind, Host, Vendor, Model;
  std::vector<int> Open;  // open TCP ports, ascending
  std::string Label, Floor, Place;
};

struct Visit {
  std::string ID;    // unique; also the visit's file name without ".json"
  std::string Site;  // the client name as the technician typed it
  std::string Time;  // year-month-day hour:minute:second
  std::string Range, Base, PCHost, PCIP;
  std::vector<VisitDevice> Devices;
};

// The visit of a finished survey; pc.Visit is its ID.
Visit visitOf(const std::vector<Row>& rows, const PCInfo& pc);

// The visit file: compact JSON in UTF-8.
std::string encodeVisit(const Visit& visit);
// Nothing when the text is not a visit file.
std::optional<Visit> decodeVisit(std::string_view text);

// A new visit ID for a survey started at time (year-month-day
// hour:minute:second): the time's digits and random hex digits.
std::string newVisitID(std::string_view time);

// A device's identity across visits: its MAC when that is globally
// administered; otherwise its address and its name.
std::string identityOf(std::string_view ip, std::string_view mac, std::string_view host);
bool isGlobalMAC(std::string_view mac);

struct LabelEntry {
  std::string Label, Floor, Place;
  std::string Time;  // when it was written; the later edit wins
};
using Labels = std::map<std::string, LabelEntry>;  // by identity

// Compares rows with baseline (nothing: no previous visit), marks them and
// fills the comparison fields of pc; clears earlier marks first, so that
// the same survey can be compared again with another visit.
void compareRows(std::vector<Row>& rows, PCInfo& pc, const Visit* baseline);

// Puts the labels of the rows' devices on the rows.
void applyLabels(std::vector<Row>& rows, const Labels& labels);

// How two client names are taken for the same client when offered: letter
// case, white space and punctuation do not count.
std::string clientKey(std::string_view name);

// ---- the history folder ----

struct HistoryFolder {
  std::string Dir;   // where the history is read and written now
  std::string Warn;  // "" or why the set shared folder is not used
};

// The folder the setting names (LANVELA_HISTORY_DIR) when it can be
// reached, else the local one with a message; visits and labels written
// locally while the shared folder was away are copied there once it is
// back.
HistoryFolder historyFolder();

// The client's visits, oldest first. A history file of a survey made
// before visits were kept counts as that client's first visit.
std::vector<Visit> loadVisits(const std::string& dir, const std::string& site);

// Writes a visit beside the client's history file and makes it the
// client's latest survey, written at written (year-month-day hour:minute;
// "" now), when it is newer than the one there. Fails only when the visit
// file could not be written.
FileError saveVisit(const std::string& dir, const Visit& visit, std::string_view written = "");

Labels loadLabels(const std::string& dir, const std::string& site);
FileError saveLabel(const std::string& dir, const std::string& site,
                    const std::string& identity, const LabelEntry& entry);

// The client names of the history folder.
std::vector<std::string> historyClients(const std::string& dir);

}  // namespace lanvela
