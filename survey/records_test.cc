#include "survey/records.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace lanvela {
namespace {

TEST(RowJson, FieldsInOrderWithoutLast) {
  Row r{"192.168.0.9", "00-1A-2B-3C-4D-5E", "Synology", "NAS", "Linux/기기",
        "22(SSH) 5000(DSM)", "", "ds<1>", "응답", "", "IP변경", "Synology DS920+",
        "192.168.0.8", "백업 NAS", "2층", "서버실", 9, {22, 5000}};
  EXPECT_EQ(encodeJSON(toJson(r)),
            R"j({"ip":"192.168.0.9","mac":"00-1A-2B-3C-4D-5E","vendor":"Synology",)j"
            R"j("kind":"NAS","os":"Linux/기기","open":"22(SSH) 5000(DSM)","warn":"",)j"
            R"j("host":"ds\u003c1\u003e","stat":"응답","note":"","change":"IP변경",)j"
            R"j("model":"Synology DS920+","from":"192.168.0.8","label":"백업 NAS",)j"
            R"j("floor":"2층","place":"서버실"})j");
}

TEST(RowJson, InvalidUtf8BecomesReplacementCharacter) {
  Row r;
  r.Vendor = "HP LaserJet \xbf\xeb (SNMP)";  // an EUC-KR byte pair cut short
  std::string json = encodeJSON(toJson(r));
  EXPECT_NE(json.find("\"vendor\":\"HP LaserJet \xef\xbf\xbd\xef\xbf\xbd (SNMP)\""),
            std::string::npos)
      << json;
}

TEST(PCInfoJson, EmptyHeaderOfAScanThatCouldNotRun) {
  PCInfo p;
  p.Site = "미지정";
  p.Time = "2025-03-04 09:05:07";
  p.Host = "DESK-1";
  p.User = "\\";
  p.OS = "Windows";
  EXPECT_EQ(encodeJSON(toJson(p)),
            R"j({"site":"미지정","time":"2025-03-04 09:05:07","host":"DESK-1",)j"
            R"j("user":"\\","os":"Windows","ip":"","prefix":24,"gateway":"-",)j"
            R"j("adapter":"-","publicIP":"","range":"","base":"","hasPrev":false,)j"
            R"j("prevTime":"","newN":0,"goneN":0,"chgN":0,"gone":null,"anomaly":null,)j"
            R"j("movedN":0,"goneDev":null,"visit":"","baseline":"","histWarn":""})j");
}

TEST(PCInfoJson, ListsAndCounts) {
  PCInfo p;
  p.HasPrev = true;
  p.PrevTime = "2025-02-11 14:30";
  p.NewN = 2;
  p.GoneN = 1;
  p.Gone = {"192.168.10.23 (00-1A-2B-3C-4D-5E) 프린터"};
  p.Anomaly = {"a", "b"};
  Json j = toJson(p);
  EXPECT_EQ(encodeJSON(j["gone"]), R"j(["192.168.10.23 (00-1A-2B-3C-4D-5E) 프린터"])j");
  EXPECT_EQ(encodeJSON(j["anomaly"]), R"j(["a","b"])j");
  EXPECT_EQ(j["hasPrev"], true);
  EXPECT_EQ(j["newN"], 2);
  p.GoneDev = {{"192.168.10.23", "00-1A-2B-3C-4D-5E", "프린터", "BRN3C", "Brother", "2층 복합기"}};
  EXPECT_EQ(encodeJSON(toJson(p)["goneDev"]),
            R"j([{"ip":"192.168.10.23","mac":"00-1A-2B-3C-4D-5E","kind":"프린터",)j"
            R"j("host":"BRN3C","vendor":"Brother","label":"2층 복합기"}])j");
}

TEST(RowsJson, EmptyListIsNull) {
  EXPECT_EQ(encodeJSON(toJson(std::vector<Row>{})), "null");
  std::vector<Row> one(1);
  one[0].IP = "10.0.0.1";
  EXPECT_EQ(encodeJSON(toJson(one)).substr(0, 17), R"j([{"ip":"10.0.0.1")j");
}

}  // namespace
}  // namespace lanvela
