// The clients the technician has surveyed, offered as the client name is
// typed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace lanvela {

// The client names of a ledger's text (its first column, header left out),
// in the order of their first line.
std::vector<std::string> ledgerClients(std::string_view ledger);

// "/clients": {"clients":[...] or null,"ok":true}, the names of the
// history folder and of the ledger, each once, sorted.
Json listClients();

}  // namespace lanvela
