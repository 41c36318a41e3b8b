#include "export/clients.h"

#include <gtest/gtest.h>

namespace lanvela {
namespace {

TEST(LedgerClients, FirstColumnOnceInOrder) {
  const std::string ledger =
      "\xEF\xBB\xBF거래처,조사일시,IP\r\n"
      "한빛의원,2026-12-01 10:00:00,10.0.0.1\r\n"
      "\"서울, 내과\",2026-12-01 11:00:00,\"a\r\nb\"\r\n"
      "한빛의원,2026-12-02 10:00:00,10.0.0.2\r\n"
      "\"따옴표 \"\"치과\"\"\",x,y\r\n"
      " ,x,y\r\n"
      "\xff\xfe,x,y\r\n"
      "끝에 줄바꿈 없음,x";
  EXPECT_EQ(ledgerClients(ledger), (std::vector<std::string>{"한빛의원", "서울, 내과",
                                                             "따옴표 \"치과\"", "끝에 줄바꿈 없음"}));
  EXPECT_TRUE(ledgerClients("").empty());
  EXPECT_TRUE(ledgerClients("\xEF\xBB\xBF거래처,조사일시\r\n").empty());
}

}  // namespace
}  // namespace lanvela
