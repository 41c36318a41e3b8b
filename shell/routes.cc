#include "shell/routes.h"

#include "shell/activity.h"
#include "shell/json.h"
#include "shell/reply.h"
#include "web/pages.h"

namespace lanvela {

namespace {

void servePage(httplib::Response& res, std::string_view document) {
  res.set_content(std::string(document), "text/html; charset=utf-8");
}

}  // namespace

void rootHandler(const httplib::Request& req, httplib::Response& res) {
  if (req.path != "/") {
    plainError(res, 404, "404 page not found");
    return;
  }
  touch();
  servePage(res, web::mainPage());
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
