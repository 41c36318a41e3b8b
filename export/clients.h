// The clients the technician has surveyed, offered as the client name is
// typed.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>
#include <vector>

namespace lanvela {

// The client names of a ledger's text (its first column, header left out),
// in the order of their first line.
std::vector<std::string> ledgerClients(std::string_view ledger);

// "/clients": {"clients":[...],"ok":true}, the names of the history folder
// and of the ledger, each once, sorted.
void clientsHandler(const httplib::Request& req, httplib::Response& res);

}  // namespace lanvela
