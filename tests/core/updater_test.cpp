/*
 * Runs the updater against a loopback HTTP server with keys made by libsodium inside the test, so
 * signatures can be built with exactly one part wrong. The fixture owns the folder with the old
 * program, the server and the key pair. A test sets the server's answers first, then goes through
 * check, download and install in that order, and compares the error text, the events or the bytes
 * of the program file. Some tests call Updater directly; others go through UpdaterService with
 * recorded calls, to see what the page is answered.
 */
#include "shell/services/updater/updater.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <mutex>

#include "fake_app.h"
#include "log_observer.h"
#include "loopback_server.h"
#include "recording_responder.h"
#include "shell/log.h"
#include "shell/services/updater/minisign.h"
#include "temp_dir.h"
#include "text_checks.h"

namespace tl::shell::services {
namespace {

using testing::repeat;
using testing::valid_utf8;

using testing::LoopbackServer;
using testing::RecordingChannel;
using testing::read_bytes;
using testing::TempDir;

std::string b64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the closing NUL, which is cut off here: 3 bytes give a buffer of 5
  // and a text of 4.
  out.resize(std::strlen(out.c_str()));
  return out;
}

// A minisign key pair made for the test.
struct KeyPair {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
  // The id in its stored byte order; the comment line in public_key() shows the same bytes
  // reversed, 08 first.
  std::string id = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  KeyPair() {
    // sodium_init answers 1 when the library is already set up, as for a second KeyPair, so only a
    // negative result is a failure.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk.data(), sk.data());
  }
  // The configuration form: Base64 of the key file.
  std::string public_key() const {
    // The key line holds "Ed", the 8 id bytes and the 32 key bytes: 42 bytes, or 56 Base64
    // characters without padding.
    std::string file = "untrusted comment: minisign public key " + std::string("0807060504030201") + "\n" +
                       b64("Ed" + id + std::string(reinterpret_cast<const char*>(pk.data()), pk.size())) + "\n";
    // The whole file is encoded once more, so the key itself is in Base64 twice.
    return b64(file);
  }
  // Signs exactly the bytes given, without hashing them first; signature() does that for the "ED"
  // form. The length pointer is null because a detached signature has the fixed size
  // crypto_sign_BYTES.
  std::string sign_raw(const std::string& message) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk.data());
    return sig;
  }
  // The release-document form: Base64 of the signature file. `hashed`: the "ED" form.
  std::string signature(const std::string& data, bool hashed, const std::string& key_id,
                        const std::string& trusted = "timestamp:1765700000\tfile:tessaloop",
                        const std::string& shown_trusted = "") const {
    // `key_id` is a parameter and not taken from `id`, so a test can name one key and sign with
    // another.
    std::string message = data;
    if (hashed) {
      // The message becomes the 64-byte unkeyed BLAKE2b hash of the data. The hash has to read
      // `data`, since `message` is overwritten here.
      message.assign(crypto_generichash_BYTES_MAX, '\0');
      crypto_generichash(reinterpret_cast<unsigned char*>(message.data()), message.size(),
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    }
    std::string sig = sign_raw(message);
    // The second signature covers the first one followed by the trusted comment, which ties the
    // comment to this file. It covers `trusted` even when `shown_trusted` is what gets printed;
    // that is how a changed comment is made.
    std::string global = sign_raw(sig + trusted);
    std::string file = "untrusted comment: signature from minisign secret key\n" + b64((hashed ? "ED" : "Ed") + key_id + sig) +
                       "\ntrusted comment: " + (shown_trusted.empty() ? trusted : shown_trusted) + "\n" + b64(global) + "\n";
    return b64(file);
  }
};

// `signature` must already be in the Base64 form that KeyPair::signature returns. The one platform
// key is the same as in UpdaterFixture::config().
std::string release(const std::string& version, const std::string& url, const std::string& signature) {
  return Json{{"version", version},
              {"notes", "Neu"},
              {"pub_date", "2026-12-14T12:00:00Z"},
              {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}}
      .dump();
}

// GoogleTest builds a new fixture for each test, so folder, server and keys are not carried over.
// `dir` has to stay declared before `program`, whose path is made from it.
struct UpdaterFixture : ::testing::Test {
  TempDir dir;
  LoopbackServer server;
  KeyPair keys;
  std::string program = dir / "tessaloop";
  // The literal is split because E is a hex digit: in one piece the escape would be read as \x7fE.
  const std::string old_bytes = "\x7f" "ELF old program";
  const std::string new_bytes = "\x7f" "ELF new program, version 0.3.0";

  void SetUp() override { testing::write_bytes(program, old_bytes); }

  UpdaterConfig config() const {
    return {{server.url("/latest.json")}, keys.public_key(), "0.2.3", "linux-x86_64", program};
  }
  // Runs check, download and install as the updater page does; answers the first failure.
  Status update(std::vector<std::string>* events = nullptr) {
    Updater updater(config());
    auto found = updater.check(std::chrono::milliseconds(5000));
    if (!found) return Error{found.error()};
    // A check without a result is a success with an empty optional. It becomes an error here so
    // that callers can treat every outcome but an installed update as a failure.
    if (!*found) return err("no update");
    auto bytes = updater.download(**found, [&](const Json& e) {
      if (events) events->push_back(e["event"].get<std::string>());
    });
    if (!bytes) return Error{bytes.error()};
    return updater.install(*bytes);
  }
};

TEST_F(UpdaterFixture, AGoodUpdateInstallsInBothSignatureForms) {
  for (bool hashed : {true, false}) {
    SCOPED_TRACE(hashed ? "ED" : "Ed");
    // The old bytes go back before each form; otherwise the second round would find the new
    // program from the first and prove nothing.
    testing::write_bytes(program, old_bytes);
    server.set("/latest.json", {200, release("0.3.0", server.url("/tessaloop"), keys.signature(new_bytes, hashed, keys.id))});
    server.set("/tessaloop", {200, new_bytes});
    std::vector<std::string> events;
    Status s = update(&events);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(read_bytes(program), new_bytes);
    struct stat st {};
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    // write_bytes creates the old program without execute permission, so in the first round these
    // bits can only come from the install.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // Started, at least one Progress and Finished; the body may arrive in more than one piece.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), "Started");
    EXPECT_EQ(events[1], "Progress");
    EXPECT_EQ(events.back(), "Finished");
  }
}

TEST_F(UpdaterFixture, EveryDoubtfulUpdateIsRefusedAndTheProgramLeftUntouched) {
  KeyPair stranger;
  // Used with our own secret key: the signature is good, but the id in it is not that of the
  // configured key.
  std::string other_id = std::string("\x11\x12\x13\x14\x15\x16\x17\x18", 8);
  struct Case {
    const char* what;
    LoopbackServer::Response latest;
    std::string download;
    std::string failure;  // part of the error; "no update" when the check finds none
  };
  std::string file = server.url("/tessaloop");
  // The signature cases differ in one part each. "Tampered file" signs other data than the server
  // sends, and "another key with our id" passes the id comparison and fails only at the signature
  // itself. "v0.2.3" counts as equal to the running 0.2.3. Plain HTTP is accepted for the loopback
  // server, as the other cases show, but not for another host.
  std::vector<Case> cases = {
      {"tampered file", {200, release("0.3.0", file, keys.signature("something else", true, keys.id))}, new_bytes, "verändert"},
      {"wrong key id", {200, release("0.3.0", file, keys.signature(new_bytes, true, other_id))}, new_bytes,
       "passt nicht zum Schlüssel"},
      {"another key with our id", {200, release("0.3.0", file, stranger.signature(new_bytes, true, keys.id))}, new_bytes,
       "verändert"},
      {"tampered trusted comment",
       {200, release("0.3.0", file, keys.signature(new_bytes, true, keys.id, "timestamp:1\tfile:a", "timestamp:1\tfile:b"))},
       new_bytes, "vertrauenswürdige Kommentar"},
      {"older version", {200, release("0.2.2", file, keys.signature(new_bytes, true, keys.id))}, new_bytes, "no update"},
      {"same version", {200, release("v0.2.3", file, keys.signature(new_bytes, true, keys.id))}, new_bytes, "no update"},
      {"no update (204)", {204, ""}, new_bytes, "no update"},
      {"server error", {500, "oops"}, new_bytes, "Update-Server antwortete mit 500"},
      {"not a release document", {200, "[]"}, new_bytes, "Ungültige Update-Beschreibung"},
      {"deeply nested release document",
       {200, "{\"version\":\"0.3.0\",\"notes\":" + std::string(100000, '[') + std::string(100000, ']') + "}"}, new_bytes,
       "Ungültige Update-Beschreibung"},
      {"number beyond the double range", {200, "{\"version\":\"0.3.0\",\"size\":1e400}"}, new_bytes,
       "Ungültige Update-Beschreibung"},
      {"download not found", {200, release("0.3.0", server.url("/missing"), keys.signature(new_bytes, true, keys.id))},
       new_bytes, "404"},
      {"plain http elsewhere",
       {200, release("0.3.0", "http://updates.example/tessaloop", keys.signature(new_bytes, true, keys.id))}, new_bytes,
       "nur HTTPS"},
      {"time-out", {200, "{}", std::chrono::milliseconds(20000)}, new_bytes, "Zeitüberschreitung"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.set("/latest.json", c.latest);
    server.set("/tessaloop", {200, c.download});
    Updater updater(config());
    Status s;
    // Only the delayed case gets the short limit: 300 ms against an answer held back for 20
    // seconds. The others have 5 seconds, so a slow machine does not turn their errors into
    // time-outs.
    auto found = updater.check(std::chrono::milliseconds(c.latest.delay.count() ? 300 : 5000));
    // Each stage runs only if the one before succeeded, so `s` holds the first failure. `bytes` is
    // declared in the condition and still visible in the last else.
    if (!found) s = Error{found.error()};
    else if (!*found) s = err("no update");
    else if (auto bytes = updater.download(**found, nullptr); !bytes) s = Error{bytes.error()};
    else s = updater.install(*bytes);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().find(c.failure), std::string::npos) << s.error();
    EXPECT_EQ(read_bytes(program), old_bytes);
  }
  // Nothing but the program file is in its folder: no half-written update was left.
  size_t files = 0;
  // Counted once after all cases, so a file left behind by any of them would show.
  for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
}



TEST_F(UpdaterFixture, OutsideValuesInFailureTextsAndLogLinesAreCutWithAnEllipsis) {
  std::vector<std::string> logged;
  std::mutex log_mutex;
  // The callback refers to `logged` and `log_mutex`, so both are declared before the observer and
  // outlive it. The mutex allows records to arrive from another thread.
  testing::LogObserver observer([&](const log::Record& r) {
    std::lock_guard lock(log_mutex);
    logged.emplace_back(r.message);
  });
  const std::string digits(200000, '7');
  const std::string signature = keys.signature(new_bytes, true, keys.id);
  struct Case {
    const char* what;
    std::string latest;
    std::string failure;  // the whole text the page gets; empty when the check finds an update or none
  };
  const std::string long_host = "http://updates.example/" + std::string(200000, 'a');
  const Case cases[] = {
      {"a version of 200,000 digits", release(digits, server.url("/tessaloop"), signature),
       "Ungültige Update-Beschreibung: „" + digits.substr(0, 200) + "…“ ist keine Versionsnummer"},
      {"a version of 100,000 letters ä", release(repeat("ä", 100000), server.url("/tessaloop"), signature),
       "Ungültige Update-Beschreibung: „" + repeat("ä", 200) + "…“ ist keine Versionsnummer"},
      {"a download address of 200,000 characters", release("0.3.0", long_host, signature),
       "Update-Adresse abgelehnt: nur HTTPS ist erlaubt (" + long_host.substr(0, 200) + "…)"},
      // Versions that parse, with a long pre-release part: only log lines quote them.
      {"a newer version with a long pre-release part", release("0.3.0-" + digits, server.url("/tessaloop"), signature), ""},
      {"an older version with a long pre-release part", release("0.1.0-" + digits, server.url("/tessaloop"), signature), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The lock gets a block of its own: held any longer, it would block the observer as soon as
      // the calls below write a log line.
      std::lock_guard lock(log_mutex);
      logged.clear();
    }
    server.set("/latest.json", {200, c.latest});
    server.set("/tessaloop", {200, new_bytes});
    // As the page asks: through the service, whose rejection the update row shows.
    testing::FakeApp app;
    UpdaterService service(std::make_shared<Updater>(config()));
    auto [check, checked] = testing::make_call("plugin:updater|check", R"({"timeout":30000})");
    ASSERT_TRUE(service.handle("check", check, app));
    checked->wait();
    std::string failure;
    // Three answers are possible: a rejection with its text, null for no update, or an update
    // whose download is then tried. `failure` stays empty when nothing is rejected, which the two
    // pre-release cases expect.
    if (checked->rejected) {
      ASSERT_TRUE(checked->value.is_string()) << checked->value.dump().substr(0, 200);
      failure = checked->value.get<std::string>();
    } else if (!checked->value.is_null()) {
      // `rid` is the handle from the check answer; it tells the service which found update to
      // download.
      auto [download, downloaded] = testing::make_call(
          "plugin:updater|download", Json{{"rid", checked->value["rid"]}, {"onEvent", "__CHANNEL__:1"}}.dump());
      download.open_channel = [](const Json&) -> Result<ChannelPtr> {
        return ChannelPtr(std::make_shared<RecordingChannel>());
      };
      ASSERT_TRUE(service.handle("download", download, app));
      downloaded->wait();
      if (downloaded->rejected) failure = downloaded->value.get<std::string>();
    }
    EXPECT_EQ(failure, c.failure);
    // A cut in the middle of a two-byte ä would leave invalid UTF-8.
    EXPECT_TRUE(valid_utf8(failure));
    // The limit is in bytes: 200 characters of up to 4 bytes make 800, which leaves room for the
    // text around them.
    EXPECT_LT(failure.size(), 1000u);
    std::lock_guard lock(log_mutex);
    for (const auto& line : logged) {
      EXPECT_LT(line.size(), 1000u) << line.substr(0, 120);
      EXPECT_TRUE(valid_utf8(line));
    }
  }
}

TEST(Updater, WithoutAnEndpointACheckFailsHonestly) {
  Updater updater(UpdaterConfig{{}, "", "0.2.3", "linux-x86_64", ""});
  // No time limit is given. The missing endpoint must come back as an error, not as an empty
  // result, which would read as "no update".
  auto r = updater.check(std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "Keine Update-Quelle eingerichtet: Diese Ausgabe des Programms wurde ohne Update-Adresse gebaut und kann "
            "nicht nach Updates suchen.");
}

TEST(Updater, VersionsCompareBySemanticVersionPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    // 1 when `a` ranks higher, -1 when lower, 0 when equal; no value when one of the two is not a
    // valid version.
    std::optional<int> order;
  };
  // Numbers compare as numbers, so 0.2.10 is above 0.2.9 and 1.0.0-2 below 1.0.0-10. A pre-release
  // ranks below its release, a numeric part below a word, and a longer list above its own
  // beginning. Build data after + has no weight. Two-part numbers, leading zeros and an empty
  // pre-release are refused.
  const Case cases[] = {
      {"0.2.10", "0.2.9", 1},          {"0.3.0", "0.2.3", 1},           {"v1.0.0", "1.0.0", 0},
      {"1.0.0-alpha", "1.0.0", -1},    {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-2", "1.0.0-10", -1},     {"1.0.0-rc.1", "1.0.0-rc", 1}, {"1.0.0+build.5", "1.0.0", 0},
      {"0.3", "0.2.3", std::nullopt},  {"01.0.0", "1.0.0", std::nullopt}, {"1.0.0-", "1.0.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST_F(UpdaterFixture, AnOversizedReleaseDocumentIsRefusedWithOrWithoutALength) {
  const std::string doc = release("0.3.0", server.url("/tessaloop"), keys.signature(new_bytes, true, keys.id));
  // The document as it is, padded with blanks (still good JSON) to `size` bytes.
  auto padded = [&](size_t size) { return doc + std::string(size - doc.size(), ' '); };
  // The number is spelled out here while the sizes below use kMaxManifestBytes, so the two have to
  // change together.
  const std::string refusal = "Ungültige Update-Beschreibung: größer als 262144 Bytes";
  struct Case {
    const char* what;
    LoopbackServer::Response response;
    std::string failure;  // empty: the update is offered
  };
  // The cap itself is still allowed; one byte more is not. Without an announced length the excess
  // can only be noticed by counting while the body is read.
  const Case cases[] = {
      {"at the cap", {200, padded(kMaxManifestBytes)}, ""},
      {"past the cap, with its length", {200, padded(kMaxManifestBytes + 1)}, refusal},
      {"past the cap, without a length", {200, padded(kMaxManifestBytes + 1), {}, std::nullopt, true}, refusal},
      {"far past the cap, without a length", {200, padded(16 * kMaxManifestBytes), {}, std::nullopt, true}, refusal},
      // Refused on the announced length alone, before the body is read.
      {"a length past the cap", {200, doc, {}, kMaxManifestBytes + 1}, refusal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.set("/latest.json", c.response);
    Updater updater(config());
    auto found = updater.check(std::chrono::milliseconds(30000));
    if (c.failure.empty()) {
      // Two checks are needed: ok() is also true for a check that found no update.
      ASSERT_TRUE(found.ok()) << found.error();
      ASSERT_TRUE(found->has_value());
      EXPECT_EQ((*found)->version, "0.3.0");
    } else {
      ASSERT_FALSE(found.ok());
      EXPECT_EQ(found.error(), c.failure);
    }
  }
}

TEST_F(UpdaterFixture, TheTimeLimitCoversTheWholeCheckWhateverTheEndpoints) {
  const std::string doc = release("0.3.0", server.url("/tessaloop"), keys.signature(new_bytes, true, keys.id));
  server.set("/stalled.json", {200, doc, std::chrono::milliseconds(5000)});
  server.set("/latest.json", {200, doc});
  UpdaterConfig c = config();
  // The stalled endpoint has to come first. With a limit per endpoint, the second would still
  // answer in time and the check would succeed.
  c.endpoints = {server.url("/stalled.json"), server.url("/latest.json")};
  Updater updater(c);
  auto found = updater.check(std::chrono::milliseconds(300));
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error(), "Zeitüberschreitung: Update-Prüfung nach 300 ms abgebrochen");
  // The time was used up by the first endpoint: the second one is not asked at all.
  EXPECT_EQ(server.hits("/latest.json"), 0);
}

TEST_F(UpdaterFixture, ThePageDrivesCheckAndDownloadAndInstallThroughTheService) {
  server.set("/latest.json", {200, release("0.3.0", server.url("/tessaloop"), keys.signature(new_bytes, true, keys.id))});
  server.set("/tessaloop", {200, new_bytes});
  testing::FakeApp app;
  UpdaterService service(std::make_shared<Updater>(config()));

  auto [check, checked] = testing::make_call("plugin:updater|check", R"({"timeout":30000})");
  ASSERT_TRUE(service.handle("check", check, app));
  checked->wait();
  ASSERT_FALSE(checked->rejected) << checked->value;
  EXPECT_EQ(checked->value["version"], "0.3.0");
  EXPECT_EQ(checked->value["currentVersion"], "0.2.3");
  uint64_t rid = checked->value["rid"].get<uint64_t>();

  // The test keeps its own pointer to the channel, so the messages can be read after the call is
  // over.
  auto channel = std::make_shared<RecordingChannel>();
  auto [install, installed] = testing::make_call("plugin:updater|download_and_install",
                                                 Json{{"rid", rid}, {"onEvent", "__CHANNEL__:1"}}.dump());
  install.open_channel = [&](const Json& v) -> Result<ChannelPtr> {
    // Only the exact string sent as `onEvent` is accepted, which shows that the service passes it
    // on unchanged.
    if (v != "__CHANNEL__:1") return err("not a channel");
    return ChannelPtr(channel);
  };
  ASSERT_TRUE(service.handle("download_and_install", install, app));
  installed->wait();
  ASSERT_FALSE(installed->rejected) << installed->value;
  EXPECT_EQ(read_bytes(program), new_bytes);
  ASSERT_FALSE(channel->messages.empty());
  EXPECT_EQ(channel->messages.front(), (Json{{"event", "Started"}, {"data", {{"contentLength", new_bytes.size()}}}}));
  // The whole program of 31 bytes is expected in a single piece.
  EXPECT_EQ(channel->messages[1], (Json{{"event", "Progress"}, {"data", {{"chunkLength", new_bytes.size()}}}}));
  EXPECT_EQ(channel->messages.back(), Json::parse(R"({"event":"Finished"})"));

  auto [unknown, refused] = testing::make_call("plugin:updater|install", R"({"rid":999})");
  // handle() answers true even for an unknown `rid`: the command was taken, and the failure is
  // reported through the responder. There is no wait, so the rejection must be there when handle()
  // returns.
  ASSERT_TRUE(service.handle("install", unknown, app));
  EXPECT_TRUE(refused->rejected);
}

}  // namespace
}  // namespace tl::shell::services
