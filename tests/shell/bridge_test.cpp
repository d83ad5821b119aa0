// Routing of page commands without a display: transport checks, permission
// table, built-in services, events and channels.
#include <gtest/gtest.h>

#include <thread>

#include "bridge_fixture.h"

using tl::Json;
using namespace tl::shell;
using tl::testing::Answer;
using tl::testing::BridgeTest;


TEST(IpcTransport, RequestChecks) {
  struct Row {
    const char* method;
    const char* origin;
    const char* uri;
    const char* page;
    std::optional<uint64_t> length;
    int status;  // 0: goes on
  };
  const Row rows[] = {
      {"POST", "app://localhost", "ipc://localhost/capture_ask", "app://localhost/overlay.html", 10, 0},
      {"POST", "app://localhost", "ipc://localhost/plugin%3Astore%7Cget", "app://localhost/", std::nullopt, 0},
      {"OPTIONS", "", "ipc://localhost/x", "", std::nullopt, 204},
      {"GET", "app://localhost", "ipc://localhost/x", "app://localhost/", std::nullopt, 405},
      {"POST", "http://evil.test", "ipc://localhost/x", "app://localhost/", std::nullopt, 403},
      {"POST", "", "ipc://localhost/x", "app://localhost/", std::nullopt, 403},
      {"POST", "null", "ipc://localhost/x", "app://localhost/", std::nullopt, 403},
      {"POST", "app://localhost.evil", "ipc://localhost/x", "app://localhost/", std::nullopt, 403},
      {"POST", "app://localhost", "ipc://other/x", "app://localhost/", std::nullopt, 403},
      {"POST", "app://localhost", "ipc://localhost.evil/x", "app://localhost/", std::nullopt, 403},
      {"POST", "app://localhost", "ipc://localhost/x", "http://evil.test/", std::nullopt, 403},
      {"POST", "app://localhost", "ipc://localhost/x", "", std::nullopt, 403},
      {"POST", "app://localhost", "ipc://localhost/x", "app://localhostx/", std::nullopt, 403},
      {"POST", "app://localhost", "ipc://localhost/x", "app://localhost/", kMaxIpcBody, 0},
      {"POST", "app://localhost", "ipc://localhost/x", "app://localhost/", kMaxIpcBody + 1, 413},
  };
  for (const auto& r : rows) {
    std::string name;
    auto answer = check_ipc_request({r.method, r.origin, r.uri, r.page, r.length}, name);
    EXPECT_EQ(answer ? answer->status : 0, r.status) << r.method << " " << r.origin << " " << r.uri << " " << r.page;
    if (answer && answer->status >= 400) {
      EXPECT_EQ(answer->content_type, "application/json");
      EXPECT_TRUE(Json::parse(answer->body).is_string());
    }
  }
  std::string name;
  EXPECT_FALSE(check_ipc_request({"POST", "app://localhost", "ipc://localhost/plugin%3Astore%7Cget", "app://localhost/i"}, name));
  EXPECT_EQ(name, "plugin:store|get");
  EXPECT_FALSE(check_ipc_request({"POST", "app://localhost", "ipc://localhost/..%2fother", "app://localhost/i"}, name));
  EXPECT_EQ(name, "../other");  // decoded once, then matched only against fixed tables
}

TEST_F(BridgeTest, PermissionTableAndNotFoundTexts) {
  struct Row {
    const char* label;
    const char* name;
    std::string body;
    int status;
    Json answer;
  };
  // A page's payload of 200k nested arrays used to overflow the stack when copied and dumped.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const Row rows[] = {
      {"overlay", "plugin:store|set", "{}", 400, "Command plugin:store|set not allowed by ACL"},
      {"overlay", "plugin:store|save", "{}", 400, "Command plugin:store|save not allowed by ACL"},
      {"selection", "plugin:store|load", "{}", 400, "Command plugin:store|load not allowed by ACL"},
      {"main", "plugin:window|hide", "{}", 400, "Command plugin:window|hide not allowed by ACL"},
      {"main", "plugin:window|show", "{}", 400, "Command plugin:window|show not allowed by ACL"},
      {"main", "plugin:global-shortcut|register", "{}", 400, "Command plugin:global-shortcut|register not allowed by ACL"},
      {"overlay", "plugin:log|log", "{}", 400, "Command plugin:log|log not allowed by ACL"},
      {"main", "plugin:nosuch|x", "{}", 400, "Command plugin:nosuch|x not allowed by ACL"},
      // granted but served by nobody here: never a pretended success
      {"main", "plugin:store|get", "{}", 400, "Command plugin:store|get not found"},
      {"main", "plugin:menu|popup", "{}", 400, "Command plugin:menu|popup not found"},
      {"main", "plugin:app|name", "{}", 400, "Command plugin:app|name not found"},
      {"main", "plugin:app|version", "{}", 200, "0.2.3"},
      {"overlay", "plugin:app|version", "{}", 400, "Command plugin:app|version not allowed by ACL"},
      {"main", "nosuch_command", "{}", 400, "Command nosuch_command not found"},
      {"selection", "../other", "{}", 400, "Command ../other not found"},
      {"main", "capture_ask", "not json", 400,
       "invalid args for command capture_ask: the arguments are not a JSON object"},
      {"main", "capture_ask", "[1,2]", 400,
       "invalid args for command capture_ask: the arguments are not a JSON object"},
      {"main", "capture_ask", "", 400, "invalid args for command capture_ask: the arguments are not a JSON object"},
      {"main", "silent", "{}", 500, "command ended without an answer"},
      {"main", "throws", "{}", 400, "command throws failed: boom"},
      {"overlay", "plugin:event|listen", "{\"event\":\"a b\",\"handler\":1}", 400, "invalid event name `a b`"},
      {"overlay", "plugin:event|listen", "{\"event\":\"x\"}", 400,
       "invalid args `handler` for command `plugin:event|listen`"},
      {"overlay", "plugin:event|listen", "{\"event\":\"x\",", 400,
       "invalid args for command plugin:event|listen: the arguments are not a JSON object"},
      // The JSON reader's own reason reaches the page.
      {"overlay", "plugin:event|emit", "{\"event\":\"x\",\"payload\":" + deep + "}", 400,
       "invalid args for command plugin:event|emit: the JSON nests deeper than 512 levels at byte 535"},
      {"overlay", "plugin:event|emit_to", "{\"target\":\"main\",\"event\":\"x\",\"payload\":{\"a\":" + deep + "}}", 400,
       "invalid args for command plugin:event|emit_to: the JSON nests deeper than 512 levels at byte 555"},
      {"overlay", "plugin:event|emit", "{\"event\":\"x\",\"payload\":1e400}", 400,
       "invalid args for command plugin:event|emit: number overflow parsing '1e400'"},
      {"overlay", "plugin:event|emit", std::string("{\"event\":\"x\0\",\"payload\":1}", 26), 400,
       "invalid args for command plugin:event|emit: the JSON holds a NUL byte at byte 12"},
      {"overlay", "plugin:window|set_focusable", "{\"value\":\"yes\"}", 400,
       "invalid args `value` for command `plugin:window|set_focusable`: expected a boolean"},
  };
  for (const auto& r : rows) {
    Answer a = call(r.name, r.body, r.label);
    EXPECT_EQ(a.status, r.status) << r.label << " " << r.name;
    EXPECT_EQ(a.type, "application/json");
    EXPECT_EQ(a.json(), r.answer) << r.label << " " << r.name;
  }
  // Refused calls never reach the program's handler; unknown names do (and are refused there).
  EXPECT_EQ(std::count(handled.begin(), handled.end(), "nosuch_command"), 1);
  EXPECT_EQ(std::count(handled.begin(), handled.end(), "capture_ask"), 0);
}

TEST_F(BridgeTest, WindowCommandsActOnTheCallingWindow) {
  EXPECT_EQ(call("plugin:window|show", "{}", "overlay").status, 200);
  EXPECT_EQ(call("plugin:window|set_ignore_cursor_events", "{\"value\":true}", "overlay").status, 200);
  EXPECT_EQ(call("plugin:window|set_focusable", "{\"value\":false}", "overlay").status, 200);
  app.fake_window("overlay")->fail("hide", "kaputt");
  Answer failed = call("plugin:window|hide", "{}", "overlay");
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(failed.json(), "kaputt");
  EXPECT_EQ(app.fake_window("overlay")->calls(),
            (std::vector<std::string>{"show", "set_ignore_cursor_events true", "set_focusable false", "hide"}));
  EXPECT_TRUE(app.fake_window("main")->calls().empty());
}

TEST_F(BridgeTest, EventsReachTheirListenersOnly) {
  auto listen = [&](const char* label, const std::string& body) {
    Answer a = call("plugin:event|listen", body, label);
    EXPECT_EQ(a.status, 200) << a.body;
    return a.json().get<uint32_t>();
  };
  uint32_t overlay_any = listen("overlay", R"({"event":"capture://started","target":{"kind":"Any"},"handler":3})");
  uint32_t overlay_own =
      listen("overlay", R"({"event":"capture://started","target":{"kind":"WebviewWindow","label":"overlay"},"handler":"__CHANNEL__:4"})");
  listen("overlay", R"({"event":"capture://started","target":{"kind":"WebviewWindow","label":"main"},"handler":5})");
  listen("main", R"({"event":"capture://started","target":{"kind":"Any"},"handler":6})");
  listen("main", R"({"event":"other","handler":7})");

  ASSERT_TRUE(app.main.inline_main);
  ASSERT_TRUE(bridge.emit_to("overlay", "capture://started", {{"captureId", 1}}));
  ASSERT_EQ(host.sent.size(), 2u);
  EXPECT_EQ(host.sent[0].label, "overlay");
  EXPECT_EQ(host.sent[0].id, 3u);
  EXPECT_EQ(host.sent[0].message, (Json{{"event", "capture://started"}, {"id", overlay_any}, {"payload", {{"captureId", 1}}}}));
  EXPECT_EQ(host.sent[1].id, 4u);
  EXPECT_EQ(host.sent[1].message["id"], overlay_own);

  host.sent.clear();
  ASSERT_TRUE(bridge.emit("capture://started", nullptr));
  EXPECT_EQ(host.sent.size(), 4u);  // every listener of the name

  host.sent.clear();
  EXPECT_EQ(call("plugin:event|unlisten", "{\"event\":\"capture://started\",\"eventId\":" + std::to_string(overlay_any) + "}", "overlay").status, 200);
  ASSERT_TRUE(bridge.emit_to("overlay", "capture://started", nullptr));
  EXPECT_EQ(host.sent.size(), 1u);

  // A page that was loaded again has no listeners of the old one; what is sent to it
  // before it subscribes is held and handed over, in order, when it does.
  host.sent.clear();
  host.generations["overlay"] = 2;
  bridge.events().page_changed("overlay", 2);
  ASSERT_TRUE(bridge.emit_to("overlay", "capture://started", {{"captureId", 5}}));
  ASSERT_TRUE(bridge.emit_to("overlay", "capture://captured", {{"captureId", 5}}));
  EXPECT_TRUE(host.sent.empty());
  listen("overlay", R"({"event":"capture://captured","handler":20})");
  EXPECT_TRUE(host.sent.empty());  // the earlier event is still waiting for its listener
  listen("overlay", R"({"event":"capture://started","handler":21})");
  ASSERT_EQ(host.sent.size(), 2u);
  EXPECT_EQ(host.sent[0].id, 21u);
  EXPECT_EQ(host.sent[0].message["payload"], (Json{{"captureId", 5}}));
  EXPECT_EQ(host.sent[1].id, 20u);
  ASSERT_TRUE(bridge.emit_to("overlay", "capture://captured", nullptr));  // live again
  EXPECT_EQ(host.sent.size(), 3u);

  EXPECT_FALSE(bridge.emit_to("nowhere", "capture://started", nullptr));
  EXPECT_FALSE(bridge.emit("bad name!", nullptr));
  EXPECT_FALSE(bridge.emit_to("overlay", "", nullptr));

  // A payload given as text reaches the page byte for byte, members in its order.
  host.sent.clear();
  uint32_t end_id = listen("overlay", R"({"event":"selection://end","handler":8})");
  const std::string end = R"({"captureId":7,"result":{"kind":"selected","rect":{"x":1,"y":2,"width":3,"height":4}}})";
  ASSERT_TRUE(bridge.emit_text_to("overlay", "selection://end", end));
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(host.sent[0].text, R"({"event":"selection://end","id":)" + std::to_string(end_id) + R"(,"payload":)" + end + "}");
  // The sorted form keeps the message shape it always had.
  host.sent.clear();
  ASSERT_TRUE(bridge.emit_to("overlay", "selection://end", {{"b", 1}, {"a", 2}}));
  EXPECT_EQ(host.sent[0].text, R"({"event":"selection://end","id":)" + std::to_string(end_id) + R"(,"payload":{"a":2,"b":1}})");
  host.sent.clear();
  EXPECT_FALSE(bridge.emit_text_to("overlay", "selection://end", "{\"captureId\":"));
  EXPECT_FALSE(bridge.emit_text_to("nowhere", "selection://end", "{}"));
  EXPECT_FALSE(bridge.emit_text_to("overlay", "bad name!", "{}"));
  EXPECT_TRUE(host.sent.empty());

  // Pages emit too: to one window and to all.
  listen("selection", R"({"event":"selection://start","handler":9})");
  host.sent.clear();
  EXPECT_EQ(call("plugin:event|emit_to", R"({"target":{"kind":"WebviewWindow","label":"selection"},"event":"selection://start","payload":{"captureId":2}})", "overlay").status, 200);
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(host.sent[0].message["payload"]["captureId"], 2);
}

// Before its ready sign a page's events wait for it, behind one it does not listen for yet;
// at the sign the rest is handed over, and what it does not listen for is given up and told
// to the sender. After it, nothing waits. No timer is ever set.
TEST_F(BridgeTest, AfterItsReadySignAPageGetsWhatItListensForAndWhatItDoesNotIsGivenUpAndTold) {
  new_page("overlay");
  ASSERT_TRUE(bridge.emit_to("overlay", "legacy://gone", nullptr));  // this page never subscribes to it
  ASSERT_TRUE(bridge.emit_text_to("overlay", "capture://started", R"({"captureId":9,"mode":"region"})", 9));
  listen("overlay", "capture://started", 30);
  listen("overlay", "capture://captured", 31);
  EXPECT_TRUE(host.sent.empty());  // the page may still subscribe to the first
  EXPECT_TRUE(given_up.empty());
  EXPECT_EQ(app.main.delayed(), 0u);

  EXPECT_EQ(ready("overlay").status, 200);
  EXPECT_EQ(sent_lines(), (std::vector<std::string>{R"(30 capture://started {"captureId":9,"mode":"region"})"}));
  EXPECT_EQ(given_up, (std::vector<std::string>{"overlay legacy://gone null"}));
  // Once ready: what it listens for goes at once, anything else is given up at once.
  ASSERT_TRUE(bridge.emit_to("overlay", "legacy://gone", 1));
  ASSERT_TRUE(bridge.emit_text_to("overlay", "capture://captured", R"({"captureId":9})", 9));
  EXPECT_EQ(sent_lines().back(), R"(31 capture://captured {"captureId":9})");
  EXPECT_EQ(given_up.back(), "overlay legacy://gone 1");
  EXPECT_EQ(ready("overlay").status, 200);  // said twice: nothing more happens
  EXPECT_EQ(given_up.size(), 2u);

  // A page loaded again waits for its own sign.
  host.sent.clear();
  new_page("overlay");
  ASSERT_TRUE(bridge.emit_to("overlay", "legacy://gone", nullptr));
  ASSERT_TRUE(bridge.emit_text_to("overlay", "capture://started", R"({"captureId":10,"mode":"region"})", 10));
  listen("overlay", "capture://started", 40);
  EXPECT_TRUE(host.sent.empty());
  EXPECT_EQ(given_up.size(), 2u);
  EXPECT_EQ(ready("overlay").status, 200);
  EXPECT_EQ(sent_lines(), (std::vector<std::string>{R"(40 capture://started {"captureId":10,"mode":"region"})"}));
  EXPECT_EQ(given_up.size(), 3u);
  EXPECT_EQ(app.main.delayed(), 0u);
}

// The ready sign speaks for the calling page alone: not for another window's page, nor for a
// page that has been replaced since it asked.
TEST_F(BridgeTest, TheReadySignActsOnTheCallersOwnPageOnly) {
  new_page("overlay");
  ASSERT_TRUE(bridge.emit_to("overlay", "overlay://toggle", nullptr));
  EXPECT_EQ(ready("selection").status, 200);
  EXPECT_EQ(ready("main").status, 200);
  const uint64_t old_page = host.generations["overlay"];
  new_page("overlay");
  Answer stale;
  bridge.dispatch("plugin:event|ready", "{}", "overlay", old_page,
                  make_responder([&](IpcAnswer a) { stale = {a.status, a.content_type, a.body}; }));
  EXPECT_EQ(stale.status, 200);
  EXPECT_TRUE(given_up.empty());  // the toggle still waits for the new page
  listen("overlay", "overlay://toggle", 7);
  ASSERT_EQ(sent_lines(), (std::vector<std::string>{"7 overlay://toggle null"}));
}

// Events of a capture carry its id: held for a page, a newer capture's events take the place of
// an older capture's, and every other event keeps its place and order.
TEST_F(BridgeTest, ANewerCapturesEventsReplaceOnlyTheOlderCapturesHeldEvents) {
  new_page("overlay");
  ASSERT_TRUE(bridge.emit_to("overlay", "overlay://toggle", nullptr));
  ASSERT_TRUE(bridge.emit_text_to("overlay", "capture://started", R"({"captureId":1,"mode":"region"})", 1));
  ASSERT_TRUE(bridge.emit_text_to("overlay", "capture://captured", R"({"captureId":1})", 1));
  ASSERT_TRUE(bridge.emit_text_to("overlay", "selection://end", R"({"captureId":1,"result":{"kind":"cancelled"}})", 1));
  ASSERT_TRUE(bridge.emit_to("overlay", "overlay://toggle", nullptr));
  ASSERT_TRUE(bridge.emit_text_to("overlay", "capture://started", R"({"captureId":2,"mode":"fullscreen"})", 2));
  for (const auto& [event, handler] : std::vector<std::pair<std::string, int>>{
           {"capture://started", 1}, {"capture://captured", 2}, {"selection://end", 3}, {"overlay://toggle", 4}})
    listen("overlay", event, handler);
  EXPECT_EQ(ready("overlay").status, 200);
  EXPECT_EQ(sent_lines(), (std::vector<std::string>{"4 overlay://toggle null", "4 overlay://toggle null",
                                                    R"(1 capture://started {"captureId":2,"mode":"fullscreen"})"}));
  EXPECT_TRUE(given_up.empty());  // replaced, not given up: that capture is over
}

// An event given up is told to its sender with no lock held: what it sends in its stead
// (the capture's failure) reaches the page.
TEST_F(BridgeTest, AHeldEventGivenUpIsToldToItsSenderWhoseAnswerReachesThePage) {
  bridge.set_given_up_handler([this](const std::string& label, const HeldEvents::Event& e) {
    given_up.push_back(label + " " + e.name + " " + std::to_string(e.run));
    EXPECT_TRUE(bridge.emit_text_to(label, "capture://failed", R"({"captureId":4,"message":"nicht angenommen"})", 4));
  });
  new_page("overlay");
  listen("overlay", "capture://failed", 60);
  ASSERT_TRUE(bridge.emit_text_to("overlay", "capture://started", R"({"captureId":4,"mode":"region"})", 4));
  EXPECT_TRUE(host.sent.empty());
  EXPECT_EQ(ready("overlay").status, 200);
  EXPECT_EQ(given_up, (std::vector<std::string>{"overlay capture://started 4"}));
  EXPECT_EQ(sent_lines(),
            (std::vector<std::string>{R"(60 capture://failed {"captureId":4,"message":"nicht angenommen"})"}));
}

TEST_F(BridgeTest, ChannelsSendToTheirPageUntilItChanges) {
  Answer a = call("capture_ask", R"({"request":{},"onEvent":"__CHANNEL__:12"})", "overlay");
  EXPECT_EQ(a.status, 200);
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(host.sent[0].label, "overlay");
  EXPECT_EQ(host.sent[0].id, 12u);
  EXPECT_EQ(host.sent[0].message, (Json{{"type", "started"}}));

  Answer bad = call("capture_ask", R"({"request":{},"onEvent":"__CHANNEL__:x"})", "overlay");
  EXPECT_EQ(bad.json(), "the value is no channel of this page");
  for (const char* v : {"0", "-1", "1.5", "\"12\"", "\"__CHANNEL__:\"", "\"__CHANNEL__:4294967296\"", "null"})
    EXPECT_FALSE(parse_handler_id(Json::parse(v))) << v;
  EXPECT_EQ(parse_handler_id(Json::parse("7")), 7u);

  ChannelPtr ch = bridge.channel("overlay", 1, 5);
  std::thread([&] { EXPECT_TRUE(ch->send({{"n", 1}})); }).join();
  host.generations["overlay"] = 2;
  EXPECT_FALSE(ch->send({{"n", 2}}));
}

TEST(Responder, AnswersOnceAndRejectsWhenDropped) {
  std::vector<IpcAnswer> answers;
  {
    auto r = make_responder([&](IpcAnswer a) { answers.push_back(a); });
    r->resolve_bytes({1, 2, 255});
    r->resolve(1);
    r->reject("late");
    EXPECT_TRUE(r->answered());
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].content_type, "application/octet-stream");
  EXPECT_EQ(answers[0].body, std::string("\x01\x02\xff", 3));
  { auto r = make_responder([&](IpcAnswer a) { answers.push_back(a); }); }
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].status, 500);
  EXPECT_EQ(Json::parse(answers[1].body), "command ended without an answer");
  {
    auto r = make_responder([&](IpcAnswer a) { answers.push_back(a); });
    r->reject(Json{{"kind", "network"}, {"message", "weg"}});
  }
  EXPECT_EQ(Json::parse(answers[2].body), (Json{{"kind", "network"}, {"message", "weg"}}));
  // Text that is not UTF-8 still gives valid JSON.
  {
    auto r = make_responder([&](IpcAnswer a) { answers.push_back(a); });
    r->reject(std::string("bad \xff byte"));
  }
  EXPECT_TRUE(Json::parse(answers[3].body).is_string());
}
