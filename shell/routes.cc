#include "shell/routes.h"

#include <memory>
#include <thread>

#include "base/version.h"
#include "shell/activity.h"
#include "shell/reply.h"

namespace lanvela {

namespace {

void servePage(httplib::Response& res, std::string_view document) {
  res.set_content(std::string(document), "text/html; charset=utf-8");
}

}  // namespace

Handler rootHandler(std::string_view mainDocument) {
  return [mainDocument](const httplib::Request& req, httplib::Response& res) {
    if (req.path != "/") {
      plainError(res, 404, "404 page not found");
      return;
    }
    touch();
    servePage(res, mainDocument);
  };
}

Handler pageHandler(std::string_view document) {
  return [document](const httplib::Request&, httplib::Response& res) {
    touch();
    servePage(res, document);
  };
}

void aboutHandler(const httplib::Request&, httplib::Response& res) {
  touch();
  res.set_header("Content-Type", "application/json");
  writeJSON(res, jsonMap({{"ok", true},
                          {"version", std::string(productVersion())},
                          {"built", std::string(buildDate())}}));
}

void heartbeatHandler(const httplib::Request&, httplib::Response& res) {
  touch();
  res.set_content("ok", "text/plain; charset=utf-8");
}

void aliveHandler(const httplib::Request&, httplib::Response& res) {
  touch();
  res.set_header("Cache-Control", "no-cache");
  // Counted open until the reply, and with it the provider, is gone.
  auto hold = std::make_shared<StreamHold>();
  res.set_chunked_content_provider(
      "text/event-stream", [hold](size_t, httplib::DataSink& sink) {
        static constexpr char kComment[] = ": alive\n\n";
        for (auto waited = Clock::duration::zero(); waited < kStreamComment;
             waited += kStreamCheck) {
          if (!sink.is_writable()) return false;
          std::this_thread::sleep_for(kStreamCheck);
        }
        return sink.write(kComment, sizeof kComment - 1);
      });
}

void quitHandler(const httplib::Request& req, httplib::Response& res) {
  res.set_content("bye", "text/plain; charset=utf-8");
  if (req.get_param_value("reason") == "unload") {
    unloadQuit();
  } else {
    exitLater(std::chrono::milliseconds(200));
  }
}

}  // namespace lanvela
