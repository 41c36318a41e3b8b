// Times one live-monitor poll of a full /24 (254 surveyed devices at
// 127.0.0.1-254) inside a network namespace that scripts/bench-live.sh
// prepared: some addresses answer ICMP echo, the others drop it, so each
// of those pings waits its whole second.
//   lanvela_live_bench <label> [polls]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_host.h"
#include "survey/store.h"
#include "tools/live.h"

using lanvela::bench::peakMiB;

int main(int argc, char** argv) {
  const char* label = argc > 1 ? argv[1] : "poll";
  const int polls = argc > 2 ? std::atoi(argv[2]) : 3;
  std::vector<lanvela::Row> rows;
  for (int last = 1; last <= 254; ++last) {
    lanvela::Row r;
    r.IP = "127.0.0." + std::to_string(last);
    r.Host = "-";
    r.Kind = "기타";
    r.Last = last;
    rows.push_back(r);
  }
  lanvela::PCInfo pc;
  pc.IP = "127.0.0.1";
  lanvela::storeScan(pc, rows);

  for (int i = 0; i < polls; ++i) {
    auto start = std::chrono::steady_clock::now();
    const lanvela::Json reply = lanvela::livePoll();
    const std::string body = lanvela::encodeJSON(reply);  // as the endpoint writes it
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int up = 0;
    for (const auto& st : reply["list"]) up += st["alive"].get<bool>() ? 1 : 0;
    std::printf("%-10s poll %d: %zu records, %d up, wall %.3f s, peak %.1f MiB\n", label,
                i + 1, reply["list"].size(), up, wall, peakMiB());
  }
  return 0;
}
