// The whole update road as the main page walks it, against a release server on 127.0.0.1
// and keys made here with the minisign tool: check → download (progress with the announced
// size) → signature check → install over the program file → restart request, which executes
// the installed file in place (in a child process, so this test's own binary is never
// replaced) with the environment the program was started with. Then the refusals: each leaves
// the program file as it was and nothing beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/process_start.h"
#include "fake_app.h"
#include "loopback_server.h"
#include "platform/fake_window_manager.h"
#include "recording_responder.h"
#include "shell/services/process_control.h"
#include "shell/services/updater/updater.h"
#include "temp_dir.h"

namespace tl::shell::services {
namespace {

using testing::LoopbackServer;
using testing::RecordingChannel;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

std::string base64(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[n & 63] : '=';
  }
  return out;
}

// A key pair made by `minisign -G` (no password), as a release would be signed.
struct MinisignKey {
  MinisignKey(const TempDir& dir, const std::string& name) : pub(dir / (name + ".pub")), sec(dir / (name + ".key")) {
    std::string command = "minisign -G -W -p " + pub + " -s " + sec + " >/dev/null 2>&1";
    made = std::system(command.c_str()) == 0;
  }
  // The configuration form: Base64 of the public-key file.
  std::string public_key() const { return base64(read_bytes(pub)); }
  // The signature file of `file` (minisign's default, the hashed form).
  std::string sign(const std::string& file, const std::string& trusted) const {
    std::string sig = file + ".minisig";
    std::string command = "minisign -S -s " + sec + " -m " + file + " -x " + sig + " -t '" + trusted + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return "";
    return read_bytes(sig);
  }
  std::string pub, sec;
  bool made = false;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> out;
  for (auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

struct UpdaterRoad : ::testing::Test {
  TempDir keys_dir, release_dir, install_dir;
  LoopbackServer server;
  MinisignKey ours{keys_dir, "ours"}, stranger{keys_dir, "stranger"};
  std::string program = install_dir / "tessaloop";
  std::string marker = keys_dir / "restarted";
  const std::string old_bytes = "#!/bin/sh\necho old > \"$1\"\n";
  std::string archive;    // the new program: a script that tells it ran and its environment, padded
  std::string signature;  // its signature file, by our key
  uint64_t cap = 512ull * 1024 * 1024;

  void SetUp() override {
    ASSERT_TRUE(ours.made && stranger.made) << "minisign is missing (scripts/install-deps.sh installs it)";
    archive = "#!/bin/sh\necho \"restarted by the update: $*\" > \"$1\"\n/usr/bin/env > \"$1.env\"\nexit 0\n";
    for (int i = 0; archive.size() < 300 * 1024; ++i) archive += "# padding line " + std::to_string(i) + "\n";
    write_bytes(release_dir / "tessaloop", archive);
    signature = ours.sign(release_dir / "tessaloop", "timestamp:1765700000\tfile:tessaloop\thashed");
    ASSERT_FALSE(signature.empty());
    write_bytes(program, old_bytes);
    ::chmod(program.c_str(), 0755);
    ::unlink(marker.c_str());
  }

  void offer(const std::string& version, const std::string& sig, LoopbackServer::Response download) {
    server.set("/latest.json?running=0.2.3", {200, Json{{"version", version},
                                          {"notes", "Neu"},
                                          {"pub_date", "2026-12-14T12:00:00Z"},
                                          {"platforms", {{"linux-x86_64", {{"url", server.url("/download/tessaloop")},
                                                                           {"signature", base64(sig)}}}}}}
                                         .dump()});
    server.set("/download/tessaloop", std::move(download));
  }

  UpdaterConfig config() const {
    UpdaterConfig c{{server.url("/latest.json?running={{current_version}}")}, ours.public_key(), "0.2.3", "linux-x86_64",
                    program};
    c.max_download_bytes = cap;
    return c;
  }

  struct Outcome {
    bool offered = false;
    bool installed = false;
    std::string failure;
    std::vector<Json> events;
  };
  // The page's calls: check, then download_and_install on the update found.
  Outcome walk() {
    Outcome out;
    testing::FakeApp app;
    UpdaterService service(std::make_shared<Updater>(config()));
    auto [check, checked] = testing::make_call("plugin:updater|check", R"({"timeout":30000})");
    EXPECT_TRUE(service.handle("check", check, app));
    checked->wait();
    if (checked->rejected) return out.failure = checked->value.get<std::string>(), out;
    if (checked->value.is_null()) return out;
    out.offered = true;
    auto channel = std::make_shared<RecordingChannel>();
    auto [install, installed] = testing::make_call(
        "plugin:updater|download_and_install", Json{{"rid", checked->value["rid"]}, {"onEvent", "__CHANNEL__:7"}}.dump());
    install.open_channel = [&](const Json&) -> Result<ChannelPtr> { return ChannelPtr(channel); };
    EXPECT_TRUE(service.handle("download_and_install", install, app));
    installed->wait();
    out.installed = !installed->rejected;
    if (installed->rejected) out.failure = installed->value.get<std::string>();
    std::lock_guard lock(channel->mutex);
    out.events = channel->messages;
    return out;
  }
};

// The percentages the update row shows for these events (the page's rule: received ÷ announced
// size, rounded, at most 100).
std::vector<int> percentages(const std::vector<Json>& events) {
  std::vector<int> shown;
  double total = 0, received = 0;
  for (const auto& e : events) {
    if (e["event"] == "Started") total = e["data"].value("contentLength", 0.0);
    if (e["event"] == "Progress" && total > 0) {
      received += e["data"]["chunkLength"].get<double>();
      shown.push_back(static_cast<int>(std::min(100.0, std::round(received / total * 100))));
    }
  }
  return shown;
}

TEST_F(UpdaterRoad, CheckDownloadVerifyInstallAndRestartIntoTheNewProgram) {
  offer("0.3.0", signature, {200, archive});
  Outcome out = walk();
  ASSERT_TRUE(out.offered);
  ASSERT_TRUE(out.installed) << out.failure;

  // Progress: the announced size first, pieces adding up to it, then the end.
  ASSERT_GE(out.events.size(), 3u);
  EXPECT_EQ(out.events.front(), (Json{{"event", "Started"}, {"data", {{"contentLength", archive.size()}}}}));
  EXPECT_EQ(out.events.back(), Json::parse(R"({"event":"Finished"})"));
  uint64_t received = 0;
  for (size_t i = 1; i + 1 < out.events.size(); ++i) {
    ASSERT_EQ(out.events[i]["event"], "Progress");
    received += out.events[i]["data"]["chunkLength"].get<uint64_t>();
  }
  EXPECT_EQ(received, archive.size());
  auto shown = percentages(out.events);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), 100);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));

  // Installed in place, executable, with nothing left beside it.
  EXPECT_EQ(read_bytes(program), archive);
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(names_in(install_dir.path()), std::set<std::string>{"tessaloop"});

  // The page's next call: plugin:process|restart. It executes the program file in place,
  // which is now the new one. A child process, started as the program starts, takes the call,
  // so it is the child that turns into the installed program. The restart names no environment:
  // the new program gets the one the program was started with, not the one of the moment.
  pid_t child = ::fork();
  if (child == 0) {
    ::setenv("TL_STARTED_WITH", "yes", 1);
    platform::FakeWindowManager screen;
    screen.compositor = platform::CompositingManager::Runs;
    if (!core::start_process(screen)) ::_exit(91);
    ::setenv("TL_SET_LATER", "set", 1);
    auto control = std::make_shared<SystemProcessControl>(ProgramImage{program, {program, marker, "again"}},
                                                          SystemProcessControl::Hooks{});
    ProcessService service(control);
    testing::FakeApp app;
    auto [restart, answered] = testing::make_call("plugin:process|restart", "{}");
    service.handle("restart", restart, app);
    ::_exit(90);  // only reached when the restart failed
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the restart did not execute the installed program";
  EXPECT_EQ(read_bytes(marker), "restarted by the update: " + marker + " again\n");
  const auto environment = lines_of(read_bytes(marker + ".env"));
  auto has = [&](const std::string& entry) {
    return std::find(environment.begin(), environment.end(), entry) != environment.end();
  };
  EXPECT_TRUE(has("TL_STARTED_WITH=yes")) << "the new program did not get the environment the program was started with";
  EXPECT_FALSE(has("TL_SET_LATER=set"));
}

TEST_F(UpdaterRoad, EveryRefusalLeavesTheProgramAsItWasAndWritesNothing) {
  auto lines = lines_of(signature);
  ASSERT_EQ(lines.size(), 4u);
  std::string changed_signature;
  {
    auto l = lines;
    char& c = l[1][40];  // inside the signature bytes, past the algorithm and key id
    c = c == 'A' ? 'B' : 'A';
    changed_signature = joined(l);
  }
  std::string changed_comment;
  {
    auto l = lines;
    l[2] += " channel:beta";
    changed_comment = joined(l);
  }
  write_bytes(release_dir / "foreign", archive);
  std::string foreign = stranger.sign(release_dir / "foreign", "timestamp:1765700000\tfile:tessaloop\thashed");
  ASSERT_FALSE(foreign.empty());
  std::string half = archive.substr(0, archive.size() / 2);

  struct Case {
    const char* what;
    std::string version;
    std::string sig;
    LoopbackServer::Response download;
    uint64_t cap;
    std::string failure;  // part of the refusal; empty: the check offers nothing
  };
  const uint64_t no_cap = 512ull * 1024 * 1024;
  const std::vector<Case> cases = {
      {"signed with another key", "0.3.0", foreign, {200, archive}, no_cap, "passt nicht zum Schlüssel"},
      {"changed signature", "0.3.0", changed_signature, {200, archive}, no_cap, "verändert oder falsch signiert"},
      {"changed trusted comment", "0.3.0", changed_comment, {200, archive}, no_cap,
       "vertrauenswürdige Kommentar wurde verändert"},
      {"archive cut short in transit", "0.3.0", signature, {200, half, {}, archive.size()}, no_cap,
       "Übertragung"},
      {"truncated archive served whole", "0.3.0", signature, {200, half}, no_cap, "verändert oder falsch signiert"},
      {"announced size past the cap", "0.3.0", signature, {200, archive}, archive.size() - 1, "größer als"},
      {"unannounced size past the cap", "0.3.0", signature, {200, archive, {}, std::nullopt, true},
       archive.size() - 1, "größer als"},
      {"manifest with a lower version", "0.2.2", signature, {200, archive}, no_cap, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(program, old_bytes);
    offer(c.version, c.sig, c.download);
    cap = c.cap;
    Outcome out = walk();
    EXPECT_FALSE(out.installed);
    if (c.failure.empty()) {
      EXPECT_FALSE(out.offered);
      EXPECT_TRUE(out.failure.empty()) << out.failure;
    } else {
      EXPECT_TRUE(out.offered);
      EXPECT_NE(out.failure.find(c.failure), std::string::npos) << out.failure;
    }
    EXPECT_EQ(read_bytes(program), old_bytes);
    EXPECT_EQ(names_in(install_dir.path()), std::set<std::string>{"tessaloop"});
  }
}

}  // namespace
}  // namespace tl::shell::services
