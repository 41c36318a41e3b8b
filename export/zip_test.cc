#include "export/zip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "export/zip_testing.h"
#include "platform/process.h"

namespace lanvela {
namespace {

namespace fs = std::filesystem;

using ziptesting::Entry;
using ziptesting::readZip;

std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string randomBytes(size_t n) {
  std::mt19937 gen(42);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

class Zip : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("lanvela-zip-" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Zip, EmptySmallAndLargeEntriesReadBack) {
  const std::string path = (dir_ / "a.zip").string();
  const std::string big = randomBytes(1 << 20);
  const std::string text(5000, 'a');
  ZipWriter z;
  ASSERT_FALSE(z.create(path, fs::perms(0644)));
  EXPECT_FALSE(z.add("empty", ""));
  EXPECT_FALSE(z.add("dir/text.txt", text));
  EXPECT_FALSE(z.add("random.bin", big));
  EXPECT_FALSE(z.add("폴더/이름.txt", "한글"));
  ASSERT_FALSE(z.close());

  const std::string zip = readFile(path);
  EXPECT_LT(zip.size(), big.size() + 2000) << "repetitive text compresses";
  std::vector<Entry> got = readZip(zip);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].name, "empty");
  EXPECT_EQ(got[0].data, "");
  EXPECT_EQ(got[1].name, "dir/text.txt");
  EXPECT_EQ(got[1].data, text);
  EXPECT_EQ(got[2].name, "random.bin");
  EXPECT_TRUE(got[2].data == big);
  EXPECT_EQ(got[3].name, "폴더/이름.txt");
  EXPECT_EQ(got[3].data, "한글");
  EXPECT_EQ(got[0].flags, 0u);
  EXPECT_EQ(got[3].flags, 1u << 11) << "a UTF-8 name is flagged as such";

  // Another reader: Python's zipfile checks every CRC and reads the names.
  const std::string script =
      "import sys, zipfile, zlib\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "bad = z.testzip()\n"
      "if bad: sys.exit('bad entry ' + bad)\n"
      "for i in z.infolist():\n"
      "    line = '%s %d %s %d %d %08x\\n' % (i.filename, i.compress_type, i.date_time,\n"
      "        len(i.extra), i.file_size, zlib.crc32(z.read(i)))\n"
      "    sys.stdout.buffer.write(line.encode())\n";
  platform::CommandResult r = platform::runCommand({"python3", {"-c", script, path}, 60000});
  ASSERT_TRUE(r.ok()) << r.error << r.output << r.errors;
  std::string want;
  for (const Entry& e : got) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08lx",
                  crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                        static_cast<uInt>(e.data.size())));
    want += e.name + " 8 (1980, 0, 0, 0, 0, 0) 0 " + std::to_string(e.data.size()) + " " +
            crc + "\n";
  }
  EXPECT_EQ(r.output, want);
}

TEST_F(Zip, ArchiveWithoutEntries) {
  const std::string path = (dir_ / "none.zip").string();
  ZipWriter z;
  ASSERT_FALSE(z.create(path, fs::perms(0644)));
  ASSERT_FALSE(z.close());
  EXPECT_EQ(readFile(path), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_TRUE(readZip(readFile(path)).empty());
}

TEST_F(Zip, PermissionsOnlyForNewFiles) {
  const std::string fresh = (dir_ / "fresh.zip").string();
  {
    ZipWriter z;
    ASSERT_FALSE(z.create(fresh, fs::perms(0640)));
    ASSERT_FALSE(z.close());
  }
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms(0640));
  fs::permissions(fresh, fs::perms(0600));
  {
    ZipWriter z;
    ASSERT_FALSE(z.create(fresh, fs::perms(0666)));
    ASSERT_FALSE(z.close());
  }
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms(0600));
}

TEST_F(Zip, UnwritablePaths) {
  const std::string missing = (dir_ / "missing" / "a.zip").string();
  ZipWriter z;
  EXPECT_EQ(z.create(missing, fs::perms(0644)).text(), "open " + missing + ": No such file or directory");
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(z.add("a", "b"));
  EXPECT_TRUE(z.close());

  ZipWriter d;
  EXPECT_EQ(d.create(dir_.string(), fs::perms(0644)).text(), "open " + dir_.string() + ": Is a directory");
}

TEST_F(Zip, WriteErrorStopsTheArchive) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ZipWriter z;
  ASSERT_FALSE(z.create("/dev/full", fs::perms(0644)));
  FileError err = z.add("random.bin", randomBytes(1 << 20));
  if (!err) err = z.close();  // the buffered tail fails at the latest here
  EXPECT_EQ(err.text(), "write /dev/full: No space left on device");
  EXPECT_EQ(z.add("more", "x").text(), err.text()) << "nothing is written after an error";
  EXPECT_EQ(z.close().text(), err.text());
}

TEST_F(Zip, CallsOutOfOrder) {
  ZipWriter z;
  EXPECT_TRUE(z.add("a", "b"));
  EXPECT_TRUE(z.close());
  const std::string path = (dir_ / "b.zip").string();
  ZipWriter w;
  ASSERT_FALSE(w.create(path, fs::perms(0644)));
  EXPECT_TRUE(w.create(path, fs::perms(0644)));
  ASSERT_FALSE(w.add("a", "b"));
  ASSERT_FALSE(w.close());
  EXPECT_TRUE(w.add("c", "d"));
  EXPECT_TRUE(w.close());
  ASSERT_EQ(readZip(readFile(path)).size(), 1u);
}

}  // namespace
}  // namespace lanvela
