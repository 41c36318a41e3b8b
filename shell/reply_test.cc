#include "shell/reply.h"

#include <gtest/gtest.h>

namespace lanvela {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ParseForm, DecodesInOrderAndSkipsBadPairs) {
  EXPECT_EQ(parseForm("a=1&b=x+y&c=%ED%95%9C&d"),
            (Pairs{{"a", "1"}, {"b", "x y"}, {"c", "한"}, {"d", ""}}));
  EXPECT_EQ(parseForm("&&a=%2&b=%zz&c=ok;d=1&e=%41%"),
            (Pairs{}));  // every pair here is malformed
  EXPECT_EQ(parseForm("k=%3D%26=&=v"), (Pairs{{"k", "=&="}, {"", "v"}}));
  EXPECT_EQ(parseForm(""), Pairs{});
}

TEST(FormValue, BodyFirstThenQuery) {
  httplib::Request req;
  req.method = "POST";
  req.target = "/login?pw=query&only=q";
  req.body = "pw=body";
  req.headers.emplace("Content-Type", "application/x-www-form-urlencoded");
  EXPECT_EQ(formValue(req, "pw"), "body");
  EXPECT_EQ(formValue(req, "only"), "q");
  EXPECT_EQ(formValue(req, "none"), "");
  EXPECT_EQ(queryValue(req, "pw"), std::optional<std::string>("query"));
  req.method = "DELETE";
  EXPECT_EQ(formValue(req, "pw"), "query");
}

TEST(PlainError, IsTextWithNewlineAndNosniff) {
  httplib::Response res;
  res.set_header("Content-Length", "99");
  plainError(res, 404, "404 page not found");
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, "404 page not found\n");
  EXPECT_FALSE(res.has_header("Content-Length"));
  EXPECT_EQ(res.get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(res.get_header_value("X-Content-Type-Options"), "nosniff");
}

TEST(Reply, WritesBodyOnlyWithoutNewline) {
  httplib::Response res;
  res.set_header("Content-Type", "application/json");
  writeJSON(res, jsonMap({{"set", true}}));
  EXPECT_EQ(res.body, R"({"set":true})");
  EXPECT_EQ(res.status, -1);
  EXPECT_EQ(res.headers.size(), 1u);
}

}  // namespace
}  // namespace lanvela
