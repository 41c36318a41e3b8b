#include "survey/records.h"

#include "base/json.h"

namespace lanvela {

Json toJson(const Row& r) {
  Json j = Json::object();
  j["ip"] = r.IP;
  j["mac"] = r.MAC;
  j["vendor"] = r.Vendor;
  j["kind"] = r.Kind;
  j["os"] = r.OS;
  j["open"] = r.Open;
  j["warn"] = r.Warn;
  j["host"] = r.Host;
  j["stat"] = r.Stat;
  j["note"] = r.Note;
  j["change"] = r.Change;
  j["model"] = r.Model;
  j["from"] = r.From;
  j["label"] = r.Label;
  j["floor"] = r.Floor;
  j["place"] = r.Place;
  return j;
}

Json toJson(const PCInfo& p) {
  Json j = Json::object();
  j["site"] = p.Site;
  j["time"] = p.Time;
  j["host"] = p.Host;
  j["user"] = p.User;
  j["os"] = p.OS;
  j["ip"] = p.IP;
  j["prefix"] = p.Prefix;
  j["gateway"] = p.Gateway;
  j["adapter"] = p.Adapter;
  j["publicIP"] = p.PublicIP;
  j["range"] = p.Rng;
  j["base"] = p.Base;
  j["hasPrev"] = p.HasPrev;
  j["prevTime"] = p.PrevTime;
  j["newN"] = p.NewN;
  j["goneN"] = p.GoneN;
  j["chgN"] = p.ChgN;
  j["gone"] = listOrNull(p.Gone);
  j["anomaly"] = listOrNull(p.Anomaly);
  j["movedN"] = p.MovedN;
  Json gone = nullptr;
  for (const GoneDevice& d : p.GoneDev) {
    Json o = Json::object();
    o["ip"] = d.IP;
    o["mac"] = d.MAC;
    o["kind"] = d.Kind;
    o["host"] = d.Host;
    o["vendor"] = d.Vendor;
    o["label"] = d.Label;
    gone.push_back(std::move(o));
  }
  j["goneDev"] = std::move(gone);
  j["visit"] = p.Visit;
  j["baseline"] = p.Baseline;
  j["histWarn"] = p.HistWarn;
  return j;
}

Json toJson(const std::vector<Row>& rows) {
  if (rows.empty()) return nullptr;
  Json list = Json::array();
  for (const auto& r : rows) list.push_back(toJson(r));
  return list;
}

}  // namespace lanvela
