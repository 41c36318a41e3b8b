#include "tools/speed.h"

#include <chrono>
#include <map>
#include <optional>

#include "base/http.h"

namespace lanvela {

namespace {

constexpr char kFailed[] = "측정 실패 — 인터넷 연결(또는 방화벽)을 확인하세요.";

// One request of the test on the process-wide pool, its body read to the
// end and counted; upload, when given, is POSTed as
// application/octet-stream. A transfer cut after the response began still
// counts what arrived; the clock runs from the start of the request.
HttpResponse perform(const std::string& url, std::optional<std::string> upload = std::nullopt) {
  HttpRequest req;
  req.url = url;
  req.timeout = std::chrono::milliseconds(kSpeedRequestLimitMs);
  req.verifyTls = true;
  req.environmentProxy = true;
  req.connections = HttpConnections::kPooled;
  req.keepBody = false;
  if (upload) {
    req.headers = {"Content-Type: application/octet-stream"};
    req.post = std::move(upload);
  }
  return httpClient().Fetch(req);
}

}  // namespace

double mbps(int64_t bytes, double seconds) {
  if (!(seconds > 0)) return 0;
  return static_cast<double>(bytes) * 8 / seconds / 1000000;
}

Json speedTest(const std::string& base) {
  std::map<std::string, Json> reply = {{"ok", true}};

  HttpResponse probe = perform(base + "/__down?bytes=" + std::to_string(kLatencyBytes));
  if (probe.responded) {
    reply["ping_ms"] = static_cast<int64_t>(probe.seconds * 1000);
  }

  HttpResponse down = perform(base + "/__down?bytes=" + std::to_string(kDownloadBytes));
  if (down.responded) reply["down_mbps"] = mbps(down.bodyBytes, down.seconds);

  HttpResponse up = perform(base + "/__up", std::string(static_cast<size_t>(kUploadBytes), '\0'));
  if (up.responded) reply["up_mbps"] = mbps(kUploadBytes, up.seconds);

  if (!down.responded) {
    reply["ok"] = false;
    reply["err"] = kFailed;
  }
  return jsonMap(reply);
}

}  // namespace lanvela
