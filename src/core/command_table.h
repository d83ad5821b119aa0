// The program's command table: every page command that is not one of the
// shell's own reaches `invoke_handler`, which finds the row by its exact name,
// decodes the arguments strictly in the row's order, checks the calling window
// where the row demands it, runs the body on the main thread or as a task of
// the asynchronous runtime, and answers the call exactly once (also when a
// body throws). Arguments are never logged: some carry secrets.
//
// Adding a row (in command_table.cpp, in your area's block):
//
//   command("selection_show", Runs::MainThread, Caller::SelectionOnly,
//           [](Invocation& in, uint64_t capture_id) -> Answer { ... },
//           arg::U64{"captureId"}),
//
// The body gets the decoded values in the order of the argument specs; it
// returns an Answer (a JSON value, raw bytes or a rejection). A body of a task
// row runs on a worker thread and may block until its answer is ready; work
// that blocks for long belongs in Runtime::global().blocking(...).
//
// Threads: `invoke_handler` is called by the bridge on the main thread; rows
// are immutable once the table is built, so lookups are safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "shell/command_args.h"
#include "shell/app.h"
#include "shell/channel.h"
#include "shell/command.h"
#include "util/format.h"
#include "util/json.h"
#include "util/result.h"

namespace tl::core {

// The 24 names pages may call; a row of the program table must carry one of them.
extern const std::vector<std::string_view> kCommandNames;

// What a command body answers.
class Answer {
 public:
  static Answer null() { return Answer(Json(nullptr)); }
  static Answer value(Json value) { return Answer(std::move(value)); }
  // A JSON object whose members must keep their order (e.g. "status" first).
  static Answer ordered(OrderedJson value) { return Answer(Kind(std::move(value))); }
  static Answer bytes(std::vector<uint8_t> bytes) { return Answer(Kind(std::move(bytes))); }
  // A rejection with a text (the page's error value is the JSON string).
  static Answer reject(std::string text) { return Answer(Kind(Rejection{Json(std::move(text))})); }
  // A rejection with a structured value (an AiError object {kind, message}).
  static Answer reject_value(Json value) { return Answer(Kind(Rejection{std::move(value)})); }
  // The body has handed `Invocation::responder` to work that answers the call
  // later (an AI request on the blocking pool); nothing is sent now.
  static Answer later() { return Answer(Kind(Later{})); }

  bool is_rejection() const { return std::holds_alternative<Rejection>(kind_); }
  // The rejection value (for tests and logs); null when this is no rejection.
  Json rejection() const { return is_rejection() ? std::get<Rejection>(kind_).value : Json(nullptr); }
  void send(shell::Responder& responder) &&;

 private:
  struct Rejection {
    Json value;
  };
  struct Later {};
  using Kind = std::variant<Json, OrderedJson, std::vector<uint8_t>, Rejection, Later>;
  explicit Answer(Json value) : kind_(std::move(value)) {}
  explicit Answer(Kind kind) : kind_(std::move(kind)) {}
  Kind kind_;
};

// What a body gets besides its arguments.
struct Invocation {
  shell::App& app;
  std::string window_label;  // the calling window
  // The call's one-shot responder, for bodies that answer later (Answer::later()).
  shell::ResponderPtr responder = nullptr;
};

enum class Runs { MainThread, Task };
enum class Caller { Any, SelectionOnly };

// Argument kinds: each reads one member of the argument object by its key.
namespace arg {
// A scalar read by one of the shared readers.
template <class T, Result<T> (*Read)(const Json&)>
struct Scalar {
  std::string_view key;
  using type = T;
  Result<type> read(const Json& v) const { return Read(v); }
};
using Text = Scalar<std::string, args::read_string>;
using U64 = Scalar<uint64_t, args::read_u64>;
using U32 = Scalar<uint32_t, args::read_u32>;
using I32 = Scalar<int32_t, args::read_i32>;
using Bool = Scalar<bool, args::read_bool>;
// A structured value read by its type's reader.
template <class T>
struct Value {
  std::string_view key;
  std::function<Result<T>(const Json&)> reader;
  using type = T;
  Result<type> read(const Json& v) const { return reader(v); }
};
// The page's channel object: the body gets a sender to the calling page.
struct Channel {
  std::string_view key;
  using type = shell::ChannelPtr;
};
}  // namespace arg

// The bridge's refusal of an argument: names the key and the command.
std::string argument_refusal(std::string_view command, std::string_view key, std::string_view reason);
// The refusal when the whole argument object is unusable.
std::string arguments_refusal(std::string_view command, std::string_view reason);
// The calling-window refusal of `selection_show` and `selection_finish`.
std::string wrong_window_refusal(std::string_view label);

struct CommandRow {
  std::string name;
  Runs runs = Runs::MainThread;
  // Decodes the arguments, checks the caller and runs the body.
  std::function<Answer(const shell::CommandCall& call, shell::App& app)> run;
};

namespace detail {

class Decoder {
 public:
  Decoder(std::string_view command, const args::ArgumentObject& object, const shell::CommandCall& call)
      : command_(command), object_(object), call_(call) {}

  template <class Spec>
  Result<typename Spec::type> decode(const Spec& spec) {
    auto it = object_.object.find(std::string(spec.key));
    if (it == object_.object.end()) return refuse(spec.key, args::missing_field(spec.key));
    if (auto r = object_.refused.find(spec.key); r != object_.refused.end()) return refuse(spec.key, r->second);
    if constexpr (std::is_same_v<Spec, arg::Channel>) {
      if (!call_.open_channel) return refuse(spec.key, "no channel can be opened for this call");
      auto channel = call_.open_channel(*it);
      if (!channel) return refuse(spec.key, channel.error());
      return std::move(channel.value());
    } else {
      auto value = spec.read(*it);
      if (!value) return refuse(spec.key, value.error());
      return std::move(value.value());
    }
  }

 private:
  Error refuse(std::string_view key, std::string_view reason) { return err(argument_refusal(command_, key, reason)); }
  std::string_view command_;
  const args::ArgumentObject& object_;
  const shell::CommandCall& call_;
};

template <class Specs, class Values, size_t... I>
std::optional<std::string> decode_all(Decoder& decoder, const Specs& specs, Values& values,
                                      std::index_sequence<I...>) {
  std::optional<std::string> refusal;
  [[maybe_unused]] auto one = [&](const auto& spec, auto& slot) {  // unused for commands without arguments
    auto r = decoder.decode(spec);
    if (!r) {
      refusal = r.error();
      return false;
    }
    slot.emplace(std::move(r.value()));
    return true;
  };
  (void)(one(std::get<I>(specs), std::get<I>(values)) && ...);
  return refusal;
}

}  // namespace detail

// Builds a row; see the top of this file.
template <class Body, class... Specs>
CommandRow command(std::string name, Runs runs, Caller caller, Body body, Specs... specs) {
  CommandRow row;
  row.name = name;
  row.runs = runs;
  row.run = [name, caller, body = std::move(body), specs = std::make_tuple(std::move(specs)...)](
                const shell::CommandCall& call, shell::App& app) -> Answer {
    auto object = args::parse_arguments(call.body);
    if (!object) return Answer::reject(arguments_refusal(name, object.error()));
    detail::Decoder decoder(name, *object, call);
    std::tuple<std::optional<typename Specs::type>...> values;
    if (auto refusal = detail::decode_all(decoder, specs, values, std::index_sequence_for<Specs...>{}))
      return Answer::reject(*refusal);
    if (caller == Caller::SelectionOnly && call.window_label != "selection")
      return Answer::reject(wrong_window_refusal(call.window_label));
    Invocation in{app, call.window_label, call.responder};
    return std::apply([&](auto&... v) -> Answer { return body(in, std::move(*v)...); }, values);
  };
  return row;
}

class CommandTable {
 public:
  explicit CommandTable(std::vector<CommandRow> rows);
  // The row with exactly this name, or null.
  std::shared_ptr<const CommandRow> find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::vector<std::shared_ptr<const CommandRow>> rows_;
};

// The program's rows (built once).
const CommandTable& program_commands();

// Runs one call against a table. False: no such name; the call is dropped
// unanswered and the bridge answers with its not-found rejection.
bool invoke(const CommandTable& table, shell::CommandCall call, shell::App& app);

// The program's command handler, installed by start-up.
bool invoke_handler(shell::CommandCall call, shell::App& app);

}  // namespace tl::core
