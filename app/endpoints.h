// The HTTP endpoints of the survey, export and tools: each reads its
// request's parameters, calls the plain function of its folder (named in
// each comment) and writes that function's reply. Every one counts as
// activity of the page.
#pragma once

#include <httplib.h>

namespace lanvela {

// "/scan?site=&net=": survey/scan_stream.h's events as a text/event-stream.
void scanHandler(const httplib::Request& req, httplib::Response& res);

// survey/visit_requests.h: "/visits?site=", "/compare?visit=", "/label"
// (form ip, label, floor, place) and "/importvisit" (the body).
void visitsHandler(const httplib::Request& req, httplib::Response& res);
void compareHandler(const httplib::Request& req, httplib::Response& res);
void labelHandler(const httplib::Request& req, httplib::Response& res);
void importVisitHandler(const httplib::Request& req, httplib::Response& res);

// export/clients.h's listClients.
void clientsHandler(const httplib::Request& req, httplib::Response& res);

// export/save.h: "/save" (saveLastSurvey), "/open" and "/openledger"
// (revealLastWorkbook, revealLastLedger: the reply is {"ok":true} as
// text/plain whatever was revealed).
void saveHandler(const httplib::Request& req, httplib::Response& res);
void openFolderHandler(const httplib::Request& req, httplib::Response& res);
void openLedgerHandler(const httplib::Request& req, httplib::Response& res);

// tools/: "/pingrun?ip=" (pingTest), "/live" (livePoll), "/speedtest"
// (speedTest against the settings' service) and "/savemon?site=" (the
// body's first kSummaryMaxBytes given to saveSummary).
void pingHandler(const httplib::Request& req, httplib::Response& res);
void liveHandler(const httplib::Request& req, httplib::Response& res);
void speedHandler(const httplib::Request& req, httplib::Response& res);
void savemonHandler(const httplib::Request& req, httplib::Response& res);

}  // namespace lanvela
