// The command-table mechanism, through `invoke` with rows that exist only here:
// argument kinds and their strict refusals, decoding order, the calling-window
// rule, main thread versus task, and exactly one answer per call.
#include "core/command_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "fake_app.h"
#include "fake_responder.h"

namespace {

using tl::Json;
using tl::OrderedJson;
using tl::Result;
using tl::core::Answer;
using tl::core::Caller;
using tl::core::Invocation;
using tl::core::Runs;
using tl::testing::FakeResponder;
namespace arg = tl::core::arg;

using Kind = FakeResponder::Kind;

// Shared between a test and the rows of its table. The members written by bodies are atomic
// because task rows run on a worker. `main_id` is taken at construction, so a Probe must be
// created on the thread that later calls `invoke`.
struct Probe {
  std::atomic<int> bodies{0};
  std::atomic<bool> ran_on_main{false};
  std::thread::id main_id = std::this_thread::get_id();
};

// A channel that keeps what it is sent.
struct RecordingChannel : tl::shell::Channel {
  // Appended without a lock. The test reads it only after waiting for the answer, and the channel
  // row sends before it answers.
  std::vector<Json> sent;
  tl::Status send(const Json& message) override {
    sent.push_back(message);
    return {};
  }
};

// Stands in for a structured argument reader: it checks the shape and hands the value on
// unchanged. The object check comes first so that `[]` is refused as a sequence and not for a
// missing `kind`.
Result<Json> read_tagged(const Json& v) {
  if (!v.is_object()) return tl::err(tl::args::invalid_type(v, "internally tagged enum SelectionResult"));
  if (!v.contains("kind")) return tl::err(tl::args::missing_field("kind"));
  return v;
}

// The bodies hold `probe` by reference, so it must outlive the table and any task still running.
// Each body counts itself before doing anything else, which lets a test tell a refusal made before
// the body from one the body produced.
tl::core::CommandTable test_table(Probe& probe) {
  using tl::core::command;
  std::vector<tl::core::CommandRow> rows;
  rows.push_back(command(
      "probe_u64", Runs::MainThread, Caller::Any,
      [&](Invocation&, uint64_t id) {
        ++probe.bodies;
        return Answer::value(id);
      },
      arg::U64{"id"}));
  // The order of the argument descriptors fixes both the body's parameters and the order of
  // decoding, so with several bad values the earliest descriptor here is the one named in the
  // refusal.
  rows.push_back(command(
      "probe_bounds", Runs::MainThread, Caller::Any,
      [&](Invocation&, int32_t x, int32_t y, uint32_t w, uint32_t h) {
        ++probe.bodies;
        return Answer::value(Json::array({x, y, w, h}));
      },
      arg::I32{"x"}, arg::I32{"y"}, arg::U32{"width"}, arg::U32{"height"}));
  rows.push_back(command(
      "probe_text", Runs::MainThread, Caller::Any,
      [&](Invocation&, std::string name) {
        ++probe.bodies;
        return Answer::value(name);
      },
      arg::Text{"name"}));
  // The body ignores both decoded values; the row is there for the refusals that come before it,
  // first from decoding, then from the window rule.
  rows.push_back(command(
      "probe_select", Runs::MainThread, Caller::SelectionOnly,
      [&](Invocation&, uint64_t, Json) {
        ++probe.bodies;
        return Answer::value(true);
      },
      arg::U64{"captureId"}, arg::Value<Json>{"result", read_tagged}));
  rows.push_back(command("probe_none", Runs::MainThread, Caller::Any, [&](Invocation& in) {
    ++probe.bodies;
    return Answer::value(in.window_label);
  }));
  // `ran_on_main` is only ever set, never cleared, so a single run on the wrong thread stays
  // visible.
  rows.push_back(command(
      "probe_task", Runs::Task, Caller::Any,
      [&](Invocation&, uint64_t id) {
        ++probe.bodies;
        if (std::this_thread::get_id() == probe.main_id) probe.ran_on_main = true;
        return Answer::value(id);
      },
      arg::U64{"id"}));
  // The count goes up before the throw, so throwing rows are expected to have run their body even
  // though the answer is a rejection.
  rows.push_back(command("probe_throw", Runs::MainThread, Caller::Any, [&](Invocation&) -> Answer {
    ++probe.bodies;
    throw std::runtime_error("boom");
  }));
  // The same failure on a worker, where no caller of `invoke` is left to catch it; it has to
  // become an answer there.
  rows.push_back(command("probe_task_throw", Runs::Task, Caller::Any, [&](Invocation&) -> Answer {
    ++probe.bodies;
    throw std::runtime_error("late boom");
  }));
  rows.push_back(command("probe_bytes", Runs::Task, Caller::Any, [&](Invocation&) {
    ++probe.bodies;
    return Answer::bytes({0xff, 0xd8, 0xff});
  }));
  // Rejects with an object, so the page receives `kind` and `message` as fields; the next row
  // rejects with plain text.
  rows.push_back(command("probe_ai_error", Runs::MainThread, Caller::Any, [&](Invocation&) {
    ++probe.bodies;
    return Answer::reject_value(Json{{"kind", "missingKey"}, {"message", "kein Schlüssel"}});
  }));
  rows.push_back(command("probe_text_error", Runs::MainThread, Caller::Any, [&](Invocation&) {
    ++probe.bodies;
    return Answer::reject("Aufnahme 3 ist nicht vorhanden");
  }));
  rows.push_back(command("probe_ordered", Runs::MainThread, Caller::Any, [&](Invocation&) {
    ++probe.bodies;
    OrderedJson o;
    o["status"] = "free";
    o["canonical"] = "shift+control+KeyK";
    return Answer::ordered(o);
  }));
  // Sending before returning matters: once the answer has arrived, the message is already recorded
  // and can be checked without a further wait.
  rows.push_back(command(
      "probe_channel", Runs::Task, Caller::Any,
      [&](Invocation&, std::string request, tl::shell::ChannelPtr channel) {
        ++probe.bodies;
        channel->send(Json{{"type", "done"}, {"text", request}});
        return Answer::null();
      },
      arg::Text{"request"}, arg::Channel{"onEvent"}));
  return tl::core::CommandTable(std::move(rows));
}

// One call and its expected outcome. The window is part of the input because of the calling-window
// rule.
struct Case {
  const char* name;
  std::string body;
  const char* window;
  Kind kind;             // None: the name is unknown (no answer, invoke returns false)
  std::string expected;  // the answer as written (compact JSON or raw bytes)
  // Not the same as success: a body that throws or rejects has run as well.
  bool body_runs;
};

// Rejections are compared as written JSON, so the text is dumped to gain its outer quotes and
// escapes; `string "3"` becomes `string \"3\"` inside them.
std::string refusal(const char* key, const char* command, const char* reason) {
  return Json(tl::core::argument_refusal(command, key, reason)).dump();
}

// Each row is a complete call, so a new rule is tested by adding a line. Rejections with
// `body_runs` false were made while decoding or by the window rule; those with true came from the
// body. Several rows carry two faults at once to pin which is reported: `y` is named before
// `height`, and a missing `captureId` before the wrong window.
const std::vector<Case>& cases() {
  // 18446744073709551615 is the largest 64-bit value; one more no longer fits an integer, is
  // parsed as a float and is refused as one. The byte positions count from 1: for `{` the error
  // lies just past the end, at 2. In `{"unused":1e400}` the number fills bytes 11 to 15, and the
  // overflow is reported at its last digit. In the nested case 10 bytes precede the first bracket,
  // so byte 522 is the 512th `[`: a depth limit stops the parser long before the 100000th.
  static const std::vector<Case> table = {
      // unsigned 64-bit
      {"probe_u64", R"({"id":3})", "main", Kind::Value, "3", true},
      {"probe_u64", R"({"id":0})", "main", Kind::Value, "0", true},
      {"probe_u64", R"({"id":18446744073709551615})", "main", Kind::Value, "18446744073709551615", true},
      {"probe_u64", R"({"id":3.0})", "main", Kind::Rejection,
       refusal("id", "probe_u64", "invalid type: floating point `3.0`, expected u64"), false},
      {"probe_u64", R"({"id":3e0})", "main", Kind::Rejection,
       refusal("id", "probe_u64", "invalid type: floating point `3.0`, expected u64"), false},
      {"probe_u64", R"({"id":"3"})", "main", Kind::Rejection,
       refusal("id", "probe_u64", "invalid type: string \"3\", expected u64"), false},
      {"probe_u64", R"({"id":-1})", "main", Kind::Rejection,
       refusal("id", "probe_u64", "invalid value: integer `-1`, expected u64"), false},
      {"probe_u64", R"({"id":null})", "main", Kind::Rejection,
       refusal("id", "probe_u64", "invalid type: null, expected u64"), false},
      {"probe_u64", R"({"id":18446744073709551616})", "main", Kind::Rejection,
       refusal("id", "probe_u64", "invalid type: floating point `18446744073709551616.0`, expected u64"), false},
      {"probe_u64", R"({})", "main", Kind::Rejection, refusal("id", "probe_u64", "missing field `id`"), false},
      {"probe_u64", R"({"id":1,"id":2})", "main", Kind::Rejection,
       refusal("id", "probe_u64", "duplicate field `id`"), false},
      // signed and unsigned 32-bit, decoded in the row's order (x, y, width, height)
      {"probe_bounds", R"({"x":-120,"y":-40,"width":300,"height":4294967295})", "overlay", Kind::Value,
       "[-120,-40,300,4294967295]", true},
      {"probe_bounds", R"({"x":-2147483648,"y":2147483647,"width":0,"height":0})", "overlay", Kind::Value,
       "[-2147483648,2147483647,0,0]", true},
      {"probe_bounds", R"({"x":2147483648,"y":0,"width":1,"height":1})", "overlay", Kind::Rejection,
       refusal("x", "probe_bounds", "invalid value: integer `2147483648`, expected i32"), false},
      {"probe_bounds", R"({"x":0,"y":-2147483649,"width":1,"height":1})", "overlay", Kind::Rejection,
       refusal("y", "probe_bounds", "invalid value: integer `-2147483649`, expected i32"), false},
      {"probe_bounds", R"({"x":0,"y":0,"width":-1,"height":1})", "overlay", Kind::Rejection,
       refusal("width", "probe_bounds", "invalid value: integer `-1`, expected u32"), false},
      {"probe_bounds", R"({"x":0,"y":0,"width":4294967296,"height":1})", "overlay", Kind::Rejection,
       refusal("width", "probe_bounds", "invalid value: integer `4294967296`, expected u32"), false},
      {"probe_bounds", R"({"x":0,"y":0,"width":300.5,"height":1})", "overlay", Kind::Rejection,
       refusal("width", "probe_bounds", "invalid type: floating point `300.5`, expected u32"), false},
      // the first failing key in the row's order is named, not the first in byte order
      {"probe_bounds", R"({"x":1,"y":"a","width":1,"height":1.5})", "overlay", Kind::Rejection,
       refusal("y", "probe_bounds", "invalid type: string \"a\", expected i32"), false},
      {"probe_bounds", R"({"height":1,"width":1})", "overlay", Kind::Rejection,
       refusal("x", "probe_bounds", "missing field `x`"), false},
      // text
      {"probe_text", R"({"name":""})", "main", Kind::Value, R"("")", true},
      {"probe_text", R"({"name":"settings.json","other":1})", "main", Kind::Value, R"("settings.json")", true},
      {"probe_text", R"({"name":7})", "main", Kind::Rejection,
       refusal("name", "probe_text", "invalid type: integer `7`, expected a string"), false},
      {"probe_text", R"({"name":false})", "main", Kind::Rejection,
       refusal("name", "probe_text", "invalid type: boolean `false`, expected a string"), false},
      // structured value and the calling-window rule (checked after decoding)
      {"probe_select", R"({"captureId":4,"result":{"kind":"cancelled"}})", "selection", Kind::Value, "true", true},
      {"probe_select", R"({"captureId":4,"result":{"kind":"cancelled"}})", "overlay", Kind::Rejection,
       R"("nur das Auswahlfenster, nicht 'overlay'")", false},
      {"probe_select", R"({"result":{"kind":"cancelled"}})", "main", Kind::Rejection,
       refusal("captureId", "probe_select", "missing field `captureId`"), false},
      {"probe_select", R"({"captureId":4,"result":[]})", "selection", Kind::Rejection,
       refusal("result", "probe_select", "invalid type: sequence, expected internally tagged enum SelectionResult"),
       false},
      {"probe_select", R"({"captureId":4,"result":{"kind":"failed","kind":"x"}})", "selection", Kind::Rejection,
       refusal("result", "probe_select", "duplicate field `kind`"), false},
      // no arguments: any argument object, the empty one and an empty body included
      {"probe_none", "", "main", Kind::Value, R"("main")", true},
      {"probe_none", R"({"unused":[1,2,3]})", "selection", Kind::Value, R"("selection")", true},
      {"probe_none", "[]", "main", Kind::Rejection,
       Json(tl::core::arguments_refusal("probe_none", "the arguments are not a JSON object")).dump(), false},
      {"probe_none", "{", "main", Kind::Rejection,
       Json(tl::core::arguments_refusal("probe_none", "the argument object is no valid JSON (at byte 2)")).dump(), false},
      {"probe_none", R"({"unused":1e400})", "main", Kind::Rejection,
       Json(tl::core::arguments_refusal("probe_none", "the argument object is no valid JSON (at byte 15)")).dump(), false},
      {"probe_none", "{\"unused\":" + std::string(100000, '[') + std::string(100000, ']') + "}", "main", Kind::Rejection,
       Json(tl::core::arguments_refusal("probe_none", "the argument object is no valid JSON (at byte 522)")).dump(), false},
      // answers of every kind
      {"probe_bytes", "{}", "selection", Kind::Bytes, "\xff\xd8\xff", true},
      {"probe_ai_error", "{}", "main", Kind::Rejection, R"({"kind":"missingKey","message":"kein Schlüssel"})", true},
      {"probe_text_error", "{}", "main", Kind::Rejection, R"("Aufnahme 3 ist nicht vorhanden")", true},
      {"probe_ordered", "{}", "main", Kind::Ordered, R"({"status":"free","canonical":"shift+control+KeyK"})", true},
      // a body that throws still answers exactly once
      {"probe_throw", "{}", "main", Kind::Rejection, R"("command `probe_throw` failed: boom")", true},
      {"probe_task_throw", "{}", "main", Kind::Rejection, R"("command `probe_task_throw` failed: late boom")", true},
      // tasks decode in the task
      {"probe_task", R"({"id":9})", "overlay", Kind::Value, "9", true},
      {"probe_task", R"({"id":9.5})", "overlay", Kind::Rejection,
       refusal("id", "probe_task", "invalid type: floating point `9.5`, expected u64"), false},
      // channels: decoded after the arguments before them
      {"probe_channel", R"({"request":"hi","onEvent":"__CHANNEL__:1"})", "main", Kind::Value, "null", true},
      {"probe_channel", R"({"request":"hi"})", "main", Kind::Rejection,
       refusal("onEvent", "probe_channel", "missing field `onEvent`"), false},
      {"probe_channel", R"({"request":1,"onEvent":"__CHANNEL__:1"})", "main", Kind::Rejection,
       refusal("request", "probe_channel", "invalid type: integer `1`, expected a string"), false},
      {"probe_channel", R"({"request":"hi","onEvent":5})", "main", Kind::Rejection,
       refusal("onEvent", "probe_channel", "no channel of this page"), false},
      // names are compared exactly
      {"probe_u64 ", R"({"id":3})", "main", Kind::None, "", false},
      {"Probe_u64", R"({"id":3})", "main", Kind::None, "", false},
      {"probe_u6", R"({"id":3})", "main", Kind::None, "", false},
  };
  return table;
}

TEST(CommandTable, EveryCaseAnswersAsItShould) {
  tl::testing::FakeApp app;
  for (const auto& c : cases()) {
    // The body is cut because the nested case is 200011 characters long and would flood the
    // failure output.
    SCOPED_TRACE(std::string(c.name) + " " + c.body.substr(0, 200) + " from " + c.window);
    // A new probe, table, responder and channel for each case keep the counts from carrying over.
    // The probe is declared before the table whose rows refer to it, so it is destroyed after it.
    Probe probe;
    auto table = test_table(probe);
    auto responder = std::make_shared<FakeResponder>();
    auto channel = std::make_shared<RecordingChannel>();
    auto call = tl::testing::make_call(c.name, c.body, c.window, responder);
    // Holds the channel by shared pointer, so a task can still use it independently of this scope.
    // `rfind` with position 0 tests for a prefix: "__CHANNEL__:1" passes, while the number 5 gives
    // the refusal that the table expects.
    call.open_channel = [channel](const Json& v) -> Result<tl::shell::ChannelPtr> {
      if (v.is_string() && v.get<std::string>().rfind("__CHANNEL__:", 0) == 0) return tl::shell::ChannelPtr(channel);
      return tl::err("no channel of this page");
    };
    // False means that the name is unknown and that the call was left unanswered, so the caller
    // must deal with it.
    bool known = tl::core::invoke(table, std::move(call), app);
    if (c.kind == Kind::None) {
      EXPECT_FALSE(known);
      EXPECT_EQ(responder->answers(), 0);
      EXPECT_EQ(probe.bodies, 0);
      continue;
    }
    EXPECT_TRUE(known);
    // Task rows answer after `invoke` has returned, so nothing below may be read before this wait
    // succeeds.
    ASSERT_TRUE(responder->wait());
    EXPECT_EQ(responder->kind(), c.kind);
    EXPECT_EQ(responder->text(), c.expected);
    // Checked after the answer, by which time the body has either run or been ruled out.
    EXPECT_EQ(probe.bodies, c.body_runs ? 1 : 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a second answer would show here
    EXPECT_EQ(responder->answers(), 1);
    // Converted to a string because comparing two `const char*` would compare addresses, not
    // characters.
    if (std::string(c.name) == "probe_channel" && c.kind == Kind::Value) {
      ASSERT_EQ(channel->sent.size(), 1u);
      EXPECT_EQ(channel->sent[0]["text"], "hi");
    } else {
      // Covers refused channel calls too: a call whose arguments fail must not have sent anything.
      EXPECT_TRUE(channel->sent.empty());
    }
  }
}

TEST(CommandTable, MainThreadRowsAnswerBeforeReturningAndTasksAnswerFromAWorker) {
  tl::testing::FakeApp app;
  Probe probe;
  auto table = test_table(probe);

  auto main_answer = std::make_shared<FakeResponder>();
  ASSERT_TRUE(tl::core::invoke(table, tl::testing::make_call("probe_u64", R"({"id":1})", "main", main_answer), app));
  // No wait here: a main-thread row must have answered by the time `invoke` returns.
  EXPECT_TRUE(main_answer->answered());
  EXPECT_EQ(main_answer->answered_on(), std::this_thread::get_id());

  // A task whose body cannot finish until the test lets it: invoke must return first.
  std::mutex gate;
  // Locked before the call, so the task's body cannot get past its own lock. If the row ran on
  // this thread instead, it would try to take a mutex this thread already holds, so the test could
  // not pass by accident.
  std::unique_lock hold(gate);
  std::vector<tl::core::CommandRow> rows;
  rows.push_back(tl::core::command("blocked_task", Runs::Task, Caller::Any, [&](Invocation&) {
    std::lock_guard wait_for_test(gate);
    return Answer::value(1);
  }));
  tl::core::CommandTable blocked(std::move(rows));
  auto task_answer = std::make_shared<FakeResponder>();
  ASSERT_TRUE(tl::core::invoke(blocked, tl::testing::make_call("blocked_task", "{}", "main", task_answer), app));
  // Not a race: the body is still held at the gate, so an answer at this point could not have come
  // from it.
  EXPECT_FALSE(task_answer->answered());
  // Must come before the wait, since the answer depends on the body getting the gate.
  hold.unlock();
  ASSERT_TRUE(task_answer->wait());
  EXPECT_NE(task_answer->answered_on(), std::this_thread::get_id());

  // A refusal of a task's arguments also comes from the worker.
  auto refused = std::make_shared<FakeResponder>();
  // The string "1" is no u64, so the call fails in decoding. The thread of the answer therefore
  // shows where decoding takes place.
  ASSERT_TRUE(tl::core::invoke(table, tl::testing::make_call("probe_task", R"({"id":"1"})", "main", refused), app));
  ASSERT_TRUE(refused->wait());
  EXPECT_EQ(refused->kind(), Kind::Rejection);
  EXPECT_NE(refused->answered_on(), std::this_thread::get_id());
  EXPECT_FALSE(probe.ran_on_main);
}

TEST(CommandTable, ProgramRowsAreAllPageCommands) {
  // Checks one direction only: each row must have a listed name, but a listed name without a row
  // does not fail here. EXPECT lets the loop go on and report each stray name.
  for (const auto& name : tl::core::program_commands().names())
    EXPECT_NE(std::find(tl::core::kCommandNames.begin(), tl::core::kCommandNames.end(), name),
              tl::core::kCommandNames.end())
        << name;
  // Pins the size of the list, so adding or removing a page command means changing this number as
  // well.
  EXPECT_EQ(tl::core::kCommandNames.size(), 24u);
}

}  // namespace

namespace {

// The program's own rows, through the handler start-up installs.
TEST(ProgramCommands, RowsAnswerThroughTheHandler) {
  // Smaller than the case type above: the calls all come from "main", and the real bodies have no
  // counter to check.
  struct Case {
    const char* name;
    const char* body;
    Kind kind;
    std::string expected;
  };
  // The first row passes a member the command does not take, which is ignored. "a/b" decodes as
  // valid text, so its refusal comes from the command itself, while the empty object fails
  // earlier, for the missing `name`.
  const std::vector<Case> cases = {
      {"legacy_install_present", R"({"anything":1})", Kind::Value, "false"},
      {"screen_capture_access", "{}", Kind::Value, R"({"status":"notRequired"})"},
      {"existing_store_file", R"({"name":"a/b"})", Kind::Rejection, R"("kein einfacher Dateiname: \"a/b\"")"},
      {"existing_store_file", R"({})", Kind::Rejection,
       refusal("name", "existing_store_file", "missing field `name`")},
  };
  tl::testing::FakeApp app;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto responder = std::make_shared<FakeResponder>();
    // The handler uses the program's own table, so no probe rows are reachable here.
    ASSERT_TRUE(tl::core::invoke_handler(tl::testing::make_call(c.name, c.body, "main", responder), app));
    ASSERT_TRUE(responder->wait());
    EXPECT_EQ(responder->kind(), c.kind);
    EXPECT_EQ(responder->text(), c.expected);
  }
  auto responder = std::make_shared<FakeResponder>();
  // The trailing blank makes the name unknown. The handler returns false and leaves the responder
  // untouched, so the caller can still answer.
  EXPECT_FALSE(tl::core::invoke_handler(tl::testing::make_call("legacy_install_present ", "{}", "main", responder), app));
  EXPECT_FALSE(responder->answered());
}

}  // namespace
