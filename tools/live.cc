#include "tools/live.h"

#include <vector>

#include "base/files.h"
#include "base/parallel.h"
#include "base/text.h"
#include "export/save.h"
#include "platform/env.h"
#include "survey/store.h"

namespace lanvela {

namespace {

constexpr int kPollCount = 1;

// Named for a file in dir, the client part cut as far as the path needs.
std::string summaryFileName(const std::string& dir, const std::string& site,
                            const std::tm& now) {
  return fittedFileName(dir, "실시간감시요약_", sanitize(site), "_" + nameStamp(now) + ".txt");
}

}  // namespace

Json liveStatus(const Row& row, const platform::PingResult& ping) {
  Json st = Json::object();
  st["ip"] = row.IP;
  st["host"] = row.Host;
  st["kind"] = row.Kind;
  st["alive"] = ping.replies > 0;
  st["ms"] = ping.timesMs.empty() ? -1 : ping.timesMs.front();
  return st;
}

Json livePoll() {
  const std::vector<Row> rows = lastRows();
  std::vector<Json> records(rows.size());
  forEachParallel(rows.size(), kLivePingSlots, [&](size_t i) {
    records[i] = liveStatus(rows[i], platform::env().Ping(rows[i].IP, kPollCount));
  });
  Json list = Json::array();
  for (Json& r : records) list.push_back(std::move(r));
  return jsonMap({{"list", std::move(list)}, {"ok", true}});
}

Json saveSummary(const std::string& body, const std::string& site) {
  if (trimAsciiSpace(body).empty()) {
    return jsonMap({{"err", "요약 내용이 비어 있습니다"}, {"ok", false}});
  }
  const std::string base = outputBase();
  const std::string path =
      joinPath(base, summaryFileName(base, site, platform::env().LocalTime()));
  if (FileError failed = writeWholeFile(path, std::string(kBOM) + body))
    return jsonMap({{"err", failed.text()}, {"ok", false}});
  openExplorer(path);
  return jsonMap({{"ok", true}, {"path", path}});
}

}  // namespace lanvela
