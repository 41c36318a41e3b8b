#include "app/endpoints.h"

#include <exception>
#include <string>

#include "base/json.h"
#include "base/settings.h"
#include "export/clients.h"
#include "export/save.h"
#include "shell/activity.h"
#include "shell/reply.h"
#include "survey/scan_stream.h"
#include "survey/visit_requests.h"
#include "tools/live.h"
#include "tools/ping.h"
#include "tools/speed.h"

namespace lanvela {

namespace {

constexpr char kJSONType[] = "application/json; charset=utf-8";

// The reply of make as JSON. These endpoints never fail with an exception:
// a failure to allocate answers {"err":...,"ok":false} with its text.
template <class Make>
void answerJSON(httplib::Response& res, Make make) {
  res.set_header("Content-Type", kJSONType);
  try {
    writeJSON(res, make());
  } catch (const std::exception& e) {
    res.body.clear();
    writeJSON(res, jsonMap({{"ok", false}, {"err", e.what()}}));
  }
}

std::string query(const httplib::Request& req, std::string_view key) {
  return queryValue(req, key).value_or("");
}

}  // namespace

void scanHandler(const httplib::Request& req, httplib::Response& res) {
  touch();
  res.set_header("Cache-Control", "no-cache");
  res.set_header("Connection", "keep-alive");
  auto next = startScanStream(query(req, "site"), query(req, "net"));
  // Exactly this type: the library would compress and buffer any other.
  res.set_chunked_content_provider(
      "text/event-stream", [next](size_t, httplib::DataSink& sink) {
        const ScanEvent event = next();
        sink.write(event.text.data(), event.text.size());
        touch();
        if (event.last) sink.done();
        return true;
      });
}

void visitsHandler(const httplib::Request& req, httplib::Response& res) {
  touch();
  answerJSON(res, [&] { return listVisits(query(req, "site")); });
}

void compareHandler(const httplib::Request& req, httplib::Response& res) {
  touch();
  answerJSON(res, [&] { return compareWithVisit(query(req, "visit")); });
}

void labelHandler(const httplib::Request& req, httplib::Response& res) {
  touch();
  answerJSON(res, [&] {
    return labelDevice({formValue(req, "ip"), formValue(req, "label"), formValue(req, "floor"),
                        formValue(req, "place")});
  });
}

void importVisitHandler(const httplib::Request& req, httplib::Response& res) {
  touch();
  answerJSON(res, [&] { return importVisit(req.body); });
}

void clientsHandler(const httplib::Request&, httplib::Response& res) {
  touch();
  answerJSON(res, listClients);
}

void saveHandler(const httplib::Request&, httplib::Response& res) {
  touch();
  answerJSON(res, saveLastSurvey);
}

void openFolderHandler(const httplib::Request&, httplib::Response& res) {
  touch();
  revealLastWorkbook();
  res.set_content(R"({"ok":true})", "text/plain; charset=utf-8");
}

void openLedgerHandler(const httplib::Request&, httplib::Response& res) {
  touch();
  revealLastLedger();
  res.set_content(R"({"ok":true})", "text/plain; charset=utf-8");
}

void pingHandler(const httplib::Request& req, httplib::Response& res) {
  touch();
  res.set_header("Content-Type", kJSONType);
  writeJSON(res, pingTest(query(req, "ip")));
}

void liveHandler(const httplib::Request&, httplib::Response& res) {
  touch();
  res.set_header("Content-Type", kJSONType);
  writeJSON(res, livePoll());
}

void speedHandler(const httplib::Request&, httplib::Response& res) {
  touch();
  res.set_header("Content-Type", kJSONType);
  writeJSON(res, speedTest(settings().SpeedtestURL));
}

void savemonHandler(const httplib::Request& req, httplib::Response& res) {
  touch();
  const std::string body = req.body.substr(0, kSummaryMaxBytes);
  const Json reply = saveSummary(body, query(req, "site"));
  res.status = 200;
  res.set_header("Content-Type", kJSONType);
  res.body.clear();
  writeJSON(res, reply);
}

}  // namespace lanvela
