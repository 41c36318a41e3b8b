#include "shell/routes.h"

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

void heartbeatHandler(const httplib::Request&, httplib::Response& res) {
  touch();
  res.set_content("ok", "text/plain; charset=utf-8");
}

void quitHandler(const httplib::Request&, httplib::Response& res) {
  res.set_content("bye", "text/plain; charset=utf-8");
  exitLater(std::chrono::milliseconds(200));
}

}  // namespace lanvela
