#include "base/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <utility>

namespace lanvela {
namespace {

std::string gzipOf(std::string_view text) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&zs, static_cast<uLong>(text.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Decoded in pieces of `step` bytes; whether the stream ended whole.
std::pair<std::string, bool> inPieces(const std::string& gz, size_t step) {
  Gunzip g;
  std::string out;
  bool ok = true;
  for (size_t at = 0; at < gz.size() && ok; at += step) {
    ok = g.feed(gz.data() + at, std::min(step, gz.size() - at), [&](const char* d, size_t n) {
      out.append(d, n);
      return true;
    });
  }
  return {out, ok && g.complete()};
}

TEST(Gzip, MembersWholeAndInPieces) {
  const std::string big(100000, 'x');
  const std::string two = gzipOf("첫째 ") + gzipOf("둘째");
  for (size_t step : {size_t{1}, size_t{7}, size_t{1} << 20}) {
    EXPECT_EQ(inPieces(two, step), std::make_pair(std::string("첫째 둘째"), true)) << step;
    EXPECT_EQ(inPieces(gzipOf(big), step), std::make_pair(big, true)) << step;
  }
  std::string out;
  EXPECT_TRUE(gunzip(two, out));
  EXPECT_EQ(out, "첫째 둘째");
}

TEST(Gzip, BrokenOrUnfinishedStreams) {
  const std::string good = gzipOf("00-11-32\tSynology\n");
  std::string badCrc = good;
  badCrc[good.size() - 6] ^= 0x01;
  const std::string cases[] = {"", "not gzip at all", good.substr(0, good.size() - 4),
                               good.substr(0, 12), badCrc, good + "trailing"};
  for (const std::string& gz : cases) {
    std::string out;
    EXPECT_FALSE(gunzip(gz, out)) << gz.size();
  }
  // A stream that stops inside a member is not complete, though nothing in
  // it was wrong yet.
  EXPECT_FALSE(inPieces(good.substr(0, good.size() - 1), 3).second);
}

// A sink that has enough stops the decoding without an error.
TEST(Gzip, TheSinkMayStop) {
  Gunzip g;
  const std::string gz = gzipOf(std::string(200000, 'a'));
  size_t got = 0;
  EXPECT_TRUE(g.feed(gz.data(), gz.size(), [&](const char*, size_t n) {
    got += n;
    return false;
  }));
  EXPECT_GT(got, 0u);
  EXPECT_LT(got, 200000u);
}

}  // namespace
}  // namespace lanvela
