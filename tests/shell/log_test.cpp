// Log line layout and the keep-one rotation of the log file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "fifo_guard.h"
#include "shell/log.h"

namespace fs = std::filesystem;
using namespace tl::log;

namespace {

// The process id in the name keeps test programs running side by side apart, and `name` keeps the
// tests of one program apart. Clearing the directory first matters because a run that ended early
// leaves its files behind, and a log file found there would be continued.
fs::path fresh_dir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("tl-log-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Reads the raw bytes, so sizes and line feeds compare exactly. A file that cannot be opened gives
// an empty string, which shows up in the callers as missing lines and not as an error here.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The line feed that ends the text adds no empty entry: "a\nb\n" gives two lines. A last line
// without a line feed still counts, so a record cut off there is seen too.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The layout of one line without its message part.
const std::regex kLine(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[(ERROR|WARN|INFO|DEBUG|TRACE)\]\[[^\]]+\] .*)");

}  // namespace

TEST(LogFormat, LineLayoutInUtc) {
  struct Row {
    Level level;
    int64_t when;
    const char* message;
    const char* line;
  };
  // The times cover the epoch itself and a leap day: 951782400 is 11016 whole days, which is 29
  // February 2000. The last row has line breaks inside the message; they come out as the two
  // characters `\n` or `\r`, so one record stays one line and counting lines counts records.
  const Row rows[] = {
      {Level::Info, 1797261023, "capture 3 started", "[2026-12-14][15:10:23][INFO][tessaloop_lib::capture] capture 3 started\n"},
      {Level::Error, 0, "x", "[1970-01-01][00:00:00][ERROR][tessaloop_lib::capture] x\n"},
      {Level::Warn, 951782400, "", "[2000-02-29][00:00:00][WARN][tessaloop_lib::capture] \n"},
      {Level::Debug, 1797261023, "a", "[2026-12-14][15:10:23][DEBUG][tessaloop_lib::capture] a\n"},
      {Level::Trace, 1797261023, "a", "[2026-12-14][15:10:23][TRACE][tessaloop_lib::capture] a\n"},
      {Level::Info, 1797261023, "two\nlines\r\nhere", "[2026-12-14][15:10:23][INFO][tessaloop_lib::capture] two\\nlines\\r\\nhere\n"},
  };
  for (const auto& r : rows) {
    // The source file and line number are given but appear in none of the expected lines.
    Record rec{r.level, "tessaloop_lib::capture", "f.cpp", 1, r.message};
    EXPECT_EQ(format_line(rec, r.when), r.line);
  }
}

TEST(LogFile, InfoFilterAndBothTargets) {
  fs::path dir = fresh_dir("filter");
  init({(dir / "tessaloop.log").string(), false, 40000});
  std::vector<std::string> seen;
  // The observer holds a reference to the local `seen`, so it has to be taken off again before
  // this test returns.
  set_observer([&](const Record& r) { seen.emplace_back(r.message); });
  TL_INFO("tessaloop_lib", "kept info");
  TL_WARN("tessaloop_lib", "kept warn");
  TL_ERROR("tessaloop_lib", "kept error");
  TL_DEBUG("tessaloop_lib", "dropped debug");
  TL_LOG(Level::Trace, "tessaloop_lib", "dropped trace");
  set_observer(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"kept info", "kept warn", "kept error"}));
  auto lines = lines_of(read(dir / "tessaloop.log"));
  ASSERT_EQ(lines.size(), 3u);
  for (auto& l : lines) EXPECT_TRUE(std::regex_match(l, kLine)) << l;
  EXPECT_NE(lines[1].find("[WARN][tessaloop_lib] kept warn"), std::string::npos);
  fs::remove_all(dir);
}

TEST(LogFile, ReachesExactlyTheLimitThenStartsAFreshFile) {
  fs::path dir = fresh_dir("rotate");
  fs::path file = dir / "tessaloop.log";
  init({file.string(), false, 40000});
  // Every line is 100 bytes: the prefix "[date][time][INFO][t] " is 36 bytes.
  const std::string prefix_probe = format_line({Level::Info, "t", "", 0, ""}, 0);
  // Measured, so the test follows the layout: 12 bytes of date, 10 of time, 6 for the level, 3 for
  // the target, a space and the line feed make 33. The body is then 67 bytes and each record 100,
  // and 400 of them fill the limit to the byte.
  const size_t fixed = prefix_probe.size();  // with the line feed
  std::string body(100 - fixed, 'x');
  for (int i = 0; i < 400; ++i) TL_INFO("t", body);
  EXPECT_EQ(fs::file_size(file), 40000u);  // exactly the limit is allowed
  TL_INFO("t", "one more");
  // The new record has 33 + 8 = 41 bytes; 40041 would pass the limit, so the old content goes
  // before it is written.
  EXPECT_EQ(fs::file_size(file), fixed + 8);  // a fresh file holding only the new record
  EXPECT_TRUE(std::regex_match(lines_of(read(file)).at(0), kLine));
  size_t files = 0;
  for (auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // never a second file
  // An existing file is continued, and counted, after a restart.
  init({file.string(), false, 40000});
  // The 41 bytes left from before and 399 records of 100 bytes make 39941, which fits without
  // another fresh start.
  for (int i = 0; i < 399; ++i) TL_INFO("t", body);
  EXPECT_LE(fs::file_size(file), 40000u);
  fs::remove_all(dir);
}

TEST(LogFile, ALinkedLogFileIsKeptAndRotatedWhereItLies) {
  fs::path dir = fresh_dir("link");
  fs::create_directories(dir / "elsewhere");
  // The link is relative and its target does not exist yet, so the first record also has to create
  // the file behind the link.
  fs::create_symlink("elsewhere/kept.log", dir / "tessaloop.log");
  init({(dir / "tessaloop.log").string(), false, 200});
  // One record takes 33 + 28 = 61 bytes, so three fit into 200 and the fourth starts afresh.
  // Replacing the link by a plain file on the way would fail the two link checks below.
  for (int i = 0; i < 10; ++i) TL_INFO("t", "a record of some forty bytes");  // several rotations
  EXPECT_TRUE(fs::is_symlink(dir / "tessaloop.log"));
  EXPECT_EQ(fs::read_symlink(dir / "tessaloop.log"), "elsewhere/kept.log");
  auto lines = lines_of(read(dir / "elsewhere/kept.log"));
  ASSERT_FALSE(lines.empty());
  EXPECT_LE(fs::file_size(dir / "elsewhere/kept.log"), 200u);
  EXPECT_NE(lines.back().find("a record of some forty bytes"), std::string::npos);
  init({"", false, 40000});
  fs::remove_all(dir);
}

TEST(LogFile, AFifoOrADeviceInPlaceOfTheLogFileIsNotWrittenAndNeverWaitedFor) {
  fs::path dir = fresh_dir("fifo");
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/full", dir / "device.log");  // any write to it fails
  for (const std::string path : {fifo, (dir / "device.log").string()}) {
    SCOPED_TRACE(path);
    // Opening a FIFO for writing normally waits until someone reads from it, and nobody does here,
    // so a plain open would hang the logging thread.
    EXPECT_FALSE(tl::testing::blocked_on_fifos({fifo}, [&] {
      init({path, false, 40000});
      TL_INFO("t", "only to where it can go");
    }));
  }
  init({"", false, 40000});
  struct stat st {};
  // `lstat` looks at the path itself without opening it, so this shows that the FIFO was neither
  // replaced nor removed.
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(fs::is_symlink(dir / "device.log"));
  fs::remove_all(dir);
}

TEST(LogFile, RecordsFromManyThreadsNeverInterleave) {
  fs::path dir = fresh_dir("threads");
  fs::path file = dir / "tessaloop.log";
  // The 3200 records stay below 2 MB in total, so the file is never started afresh and every
  // record can be counted.
  init({file.string(), false, 100u * 1024 * 1024});
  constexpr int kThreads = 8, kEach = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i)
        TL_INFO("tessaloop_lib::test", std::string(200 + t * 37, char('a' + t)) + " " + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  auto lines = lines_of(read(file));
  ASSERT_EQ(lines.size(), size_t(kThreads * kEach));
  std::set<std::pair<int, int>> seen;
  // The back-reference accepts a run of one letter only, so text of another thread inside it fails
  // the match. The letter names the thread and gives the length to expect: 'c' is thread 2, with
  // 274 letters.
  const std::regex record(R"(\[[^\]]+\]\[[^\]]+\]\[INFO\]\[tessaloop_lib::test\] (([a-h])\2*) (\d+))");
  for (auto& l : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, record)) << l.substr(0, 80);
    int t = m[2].str()[0] - 'a';
    EXPECT_EQ(m[1].length(), 200 + t * 37);
    seen.insert({t, std::stoi(m[3])});
  }
  // With the line count checked above, as many different pairs as lines means that no record was
  // lost or written twice.
  EXPECT_EQ(seen.size(), size_t(kThreads * kEach));
  fs::remove_all(dir);
}

TEST(LogFile, ARecordLargerThanTheFileIsCutToFit) {
  fs::path dir = fresh_dir("huge");
  fs::path file = dir / "tessaloop.log";
  init({file.string(), false, 40000});
  TL_INFO("t", "before");
  std::string umlauts;
  for (int i = 0; i < 5'000'000; ++i) umlauts += "ä";  // 10 MB
  TL_WARN("t", "huge " + umlauts);
  std::string text = read(file);
  EXPECT_LE(text.size(), 40000u);  // a fresh file holding only the cut record
  // The prefix, "huge ", the ellipsis and the line feed take 32 + 5 + 3 + 1 = 41 bytes. The 39959
  // left hold 19979 whole two-byte characters, which makes 39999; the margin of 4 allows for such
  // a remainder.
  EXPECT_GE(text.size(), 40000u - 4);
  auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0].substr(0, 40), kLine));  // (std::regex recurses per character)
  // The level follows 12 bytes of date and 10 of time, hence position 22.
  EXPECT_EQ(lines[0].find("[WARN][t] huge ää"), 22u);
  // Cut at a character boundary, marked with an ellipsis.
  ASSERT_GE(lines[0].size(), 5u);
  // Five bytes are the last whole "ä" with two and the ellipsis with three; half a character
  // before the ellipsis would not compare equal.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 5), "ä…");
  TL_INFO("t", "after");
  EXPECT_EQ(lines_of(read(file)).size(), 1u);  // the next record starts a fresh file again
  fs::remove_all(dir);
}
