// The command-table mechanism through the real bridge: pages in the real
// browser engine call rows that exist only in this test and see the answers,
// refusals and calling-window rule as a page sees them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/command_table.h"
#include "x_fixture.h"

namespace {

using tl::Json;
using tl::OrderedJson;
using tl::core::Answer;
using tl::core::Caller;
using tl::core::Invocation;
using tl::core::Runs;
using tl::testing::ShellEnv;
namespace arg = tl::core::arg;

// Built on first use and kept through a pointer that is never deleted, so the rows stay valid for
// tasks on other threads until the process ends.
const tl::core::CommandTable& table() {
  static const tl::core::CommandTable* t = [] {
    using tl::core::command;
    std::vector<tl::core::CommandRow> rows;
    rows.push_back(command(
        "probe_u64", Runs::MainThread, Caller::Any, [](Invocation&, uint64_t id) { return Answer::value(id); },
        arg::U64{"id"}));
    // The body answers with the caller's window label instead of the id, so a successful call also
    // shows which window the bridge saw.
    rows.push_back(command(
        "probe_select", Runs::MainThread, Caller::SelectionOnly,
        [](Invocation& in, uint64_t id) { return Answer::value(in.window_label); }, arg::U64{"captureId"}));
    // 0xff is not valid UTF-8 and 0x00 would end a C string, so these bytes arrive intact only if
    // they are not carried as text.
    rows.push_back(command("probe_bytes", Runs::Task, Caller::Any,
                           [](Invocation&) { return Answer::bytes({0xff, 0xd8, 0xff, 0x00}); }));
    // "status" before "canonical" is not alphabetical order, so an object that sorts its keys on
    // the way would be noticed.
    rows.push_back(command("probe_ordered", Runs::MainThread, Caller::Any, [](Invocation&) {
      OrderedJson o;
      o["status"] = "taken";
      o["canonical"] = "shift+control+KeyK";
      o["message"] = "x";
      return Answer::ordered(o);
    }));
    rows.push_back(command("probe_ai_error", Runs::Task, Caller::Any, [](Invocation&) {
      return Answer::reject_value(Json{{"kind", "network"}, {"message", "Netzwerkfehler"}});
    }));
    // The return type is spelled out because a body that only throws would otherwise be deduced as
    // returning void.
    rows.push_back(command("probe_throw", Runs::Task, Caller::Any,
                           [](Invocation&) -> Answer { throw std::runtime_error("boom"); }));
    // The message goes through the channel and the answer is a separate null, so the page has to
    // check both.
    rows.push_back(command(
        "probe_channel", Runs::Task, Caller::Any,
        [](Invocation&, std::string text, tl::shell::ChannelPtr channel) {
          channel->send(Json{{"type", "delta"}, {"text", text}});
          return Answer::null();
        },
        arg::Text{"text"}, arg::Channel{"onEvent"}));
    return new tl::core::CommandTable(std::move(rows));
  }();
  return *t;
}

// `call` turns each outcome into `ok` or `err`, so a refusal does not stop the script. The float
// case passes ready-made JSON text, because a JavaScript 3.0 would be serialised as 3. A channel
// message may arrive after the answer, so the script polls up to 200 times at 10 ms, about 2
// seconds. `probe_bytes` is called without the wrapper: if it were rejected, nothing would be
// reported at all.
const char* kCalls = R"JS((async () => {
  const call = async (name, args) => {
    try { return { ok: await tl.invoke(name, args) }; } catch (e) { return { err: e.value ?? null }; }
  };
  const out = {};
  out.u64 = await call("probe_u64", { id: 3 });
  out.float = await call("probe_u64", '{"id":3.0}');
  out.digits = await call("probe_u64", { id: "3" });
  out.negative = await call("probe_u64", { id: -1 });
  out.missing = await call("probe_u64", { other: 1 });
  out.trailingBlank = await call("probe_u64 ", { id: 3 });
  out.upperCase = await call("Probe_u64", { id: 3 });
  out.select = await call("probe_select", { captureId: 4 });
  out.selectMissing = await call("probe_select", {});
  const ordered = await call("probe_ordered", {});
  out.orderedKeys = Object.keys(ordered.ok);
  out.aiError = await call("probe_ai_error", {});
  out.thrown = await call("probe_throw", {});
  out.bytes = Array.from(new Uint8Array(await tl.invoke("probe_bytes", {})));
  const got = [];
  const id = window.__TL_IPC__.register((m) => got.push(m));
  out.channel = await call("probe_channel", { text: "hallo", onEvent: "__CHANNEL__:" + id });
  for (let i = 0; i < 200 && got.length === 0; i++) await new Promise((r) => setTimeout(r, 10));
  out.channelMessages = got;
  out.noChannel = await call("probe_channel", { text: "hallo" });
  tl.report(out);
})())JS";

TEST(CommandBridge, PagesSeeTheTablesAnswersAndRefusals) {
  auto& env = ShellEnv::get();
  // The lambda captures nothing, so it stays usable in the shared environment after this test
  // returns. Its false result for an unknown name leads to the "not found" answers below.
  env.extra = [](tl::shell::CommandCall& call, tl::shell::App& app) {
    return tl::core::invoke(table(), std::move(call), app);
  };
  Json r = env.run_js("main", kCalls);
  // The expected text comes from the same function the table uses, so these checks pin the key,
  // the command and the reason, not the wording around them.
  auto refusal = [](const char* key, const char* command, const char* reason) {
    return Json{{"err", tl::core::argument_refusal(command, key, reason)}};
  };
  EXPECT_EQ(r["u64"], (Json{{"ok", 3}}));
  EXPECT_EQ(r["float"], refusal("id", "probe_u64", "invalid type: floating point `3.0`, expected u64"));
  EXPECT_EQ(r["digits"], refusal("id", "probe_u64", "invalid type: string \"3\", expected u64"));
  EXPECT_EQ(r["negative"], refusal("id", "probe_u64", "invalid value: integer `-1`, expected u64"));
  EXPECT_EQ(r["missing"], refusal("id", "probe_u64", "missing field `id`"));
  // The two blanks are right: one belongs to the requested name, the other to the sentence.
  EXPECT_EQ(r["trailingBlank"], (Json{{"err", "Command probe_u64  not found"}}));
  EXPECT_EQ(r["upperCase"], (Json{{"err", "Command Probe_u64 not found"}}));
  // Arguments are decoded before the calling window is checked. With a valid id the window is
  // refused; in the next check the missing id is reported although the window is wrong too.
  EXPECT_EQ(r["select"], (Json{{"err", "nur das Auswahlfenster, nicht 'main'"}}));
  EXPECT_EQ(r["selectMissing"], refusal("captureId", "probe_select", "missing field `captureId`"));
  // JavaScript lists such string keys in insertion order, so this is the order in which the object
  // was written.
  EXPECT_EQ(r["orderedKeys"], Json::parse(R"(["status","canonical","message"])"));
  EXPECT_EQ(r["aiError"], (Json{{"err", {{"kind", "network"}, {"message", "Netzwerkfehler"}}}}));
  EXPECT_EQ(r["thrown"], (Json{{"err", "command `probe_throw` failed: boom"}}));
  EXPECT_EQ(r["bytes"], Json::parse("[255,216,255,0]"));
  // A null answer still counts as success: `ok` is present and holds null, unlike a refusal.
  EXPECT_EQ(r["channel"], (Json{{"ok", nullptr}}));
  EXPECT_EQ(r["channelMessages"], Json::parse(R"([{"type":"delta","text":"hallo"}])"));
  EXPECT_EQ(r["noChannel"], refusal("onEvent", "probe_channel", "missing field `onEvent`"));

  // The selection window passes the calling-window rule.
  ASSERT_TRUE(env.open("selection"));
  Json s = env.run_js("selection", R"JS((async () => {
    tl.report(await tl.invoke("probe_select", { captureId: 4 }));
  })())JS");
  // The label comes from the invocation, so this shows both that the rule let the call through and
  // that the caller was identified.
  EXPECT_EQ(s, "selection");
}

}  // namespace
