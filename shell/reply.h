// Replies (JSON and plain) and the reading of query and form values.
#pragma once

#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace lanvela {

// Appends encodeJSON(value) to the reply. Sets no header and no status:
// callers set the content type first.
void writeJSON(httplib::Response& res, const Json& value);

// The plain error reply: text/plain, nosniff, the message and a newline.
void plainError(httplib::Response& res, int status, std::string_view message);

// Pairs of a query or form text ("a=1&b=x+y") in order, decoded ('+' is a
// space, %XX a byte). A pair with a bad escape or a ';' is skipped.
std::vector<std::pair<std::string, std::string>> parseForm(
    std::string_view text);

// The first value of key in the query of the request target.
std::optional<std::string> queryValue(const httplib::Request& req,
                                      std::string_view key);

// The first value of key in a form-encoded body (POST, PUT or PATCH with
// Content-Type application/x-www-form-urlencoded).
std::optional<std::string> bodyValue(const httplib::Request& req,
                                     std::string_view key);

// The form value of key: the body first, then the query; "" when missing.
std::string formValue(const httplib::Request& req, std::string_view key);

}  // namespace lanvela
