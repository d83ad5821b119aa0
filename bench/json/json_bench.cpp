// What the nesting limit of the outside-JSON reader costs, on documents of the sizes the
// program reads: a stream event, a model list, a settings file. Compares the bracket
// pre-scan (what read_json does) with a depth check in the library's parser callback.
#include <chrono>
#include <cstdio>
#include <string>

#include "util/outside_json.h"

namespace {

using tl::Json;

// Each entry stays at the same shallow depth, so n changes the length of the text and not its
// nesting.
std::string model_list(int n) {
  Json data = Json::array();
  for (int i = 0; i < n; ++i)
    data.push_back({{"id", "gpt-model-" + std::to_string(i)}, {"object", "model"}, {"created", 1700000000 + i}, {"owned_by", "system"}});
  return Json{{"object", "list"}, {"data", data}}.dump();
}

// The delta holds escaped quotes and square brackets inside a string, characters that look like
// structure but add no nesting.
std::string event() {
  return R"({"type":"response.output_text.delta","sequence_number":42,"item_id":"msg_0123456789abcdef","output_index":0,)"
         R"("content_index":0,"delta":"Ein kurzer Satz mit \"Zitat\" und [Klammern] darin. ","logprobs":[]})";
}

// Twenty texts of 400 characters make string content the bulk of the document, and dump(2) adds
// the line breaks and indentation of a file.
std::string settings() {
  Json prompts = Json::array();
  for (int i = 0; i < 20; ++i)
    prompts.push_back({{"id", std::to_string(i)}, {"name", "Vorlage " + std::to_string(i)}, {"text", std::string(400, 'x')}});
  return Json{{"settings", {{"version", 3}, {"shortcuts", {{"region", "Ctrl+Shift+S"}}}, {"prompts", prompts}}}}.dump(2);
}

// Mean wall time of one call, without a warm-up run; calls must be above 0, as it is the divisor.
template <class F>
double micro_seconds_per_call(F&& f, int calls) {
  auto start = std::chrono::steady_clock::now();
  size_t sink = 0;
  for (int i = 0; i < calls; ++i) sink += f();
  auto took = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  // Using the sum of the results keeps the optimiser from dropping the timed calls; a sum of 42
  // prints just an empty line.
  if (sink == 42) std::puts("");
  return took / calls;
}

// The text must be one that read_json accepts, since its result is dereferenced unchecked.
void measure(const char* what, const std::string& text, int calls) {
  double plain = micro_seconds_per_call([&] { return Json::parse(text).size(); }, calls);
  double scan = micro_seconds_per_call([&] { return tl::json_depth(text, tl::kMaxJsonDepth).deepest; }, calls);
  double reader = micro_seconds_per_call([&] { return tl::read_json(text)->size(); }, calls);
  double callback = micro_seconds_per_call(
      [&] {
        bool too_deep = false;
        auto j = Json::parse(text, [&](int depth, Json::parse_event_t, Json&) {
          if (static_cast<size_t>(depth) > tl::kMaxJsonDepth) too_deep = true;
          // Returning true keeps every value, so the whole document is still built and the
          // difference from the plain parse is the callback's cost.
          return true;
        });
        return j.size() + too_deep;
      },
      calls);
  // The pre-scan runs apart from the parse, so its share is scan / plain; the callback's time
  // includes a parse, so plain is subtracted first. With plain 10 us, a scan of 0.5 us gives +5 %
  // and a callback run of 10.8 us gives +8 %.
  std::printf("%-22s %8zu bytes: parse %8.2f us, pre-scan %7.2f us (+%4.1f%%), read_json %8.2f us, "
              "callback check %8.2f us (+%4.1f%%)  (goal: the limit adds under 10%%)\n",
              what, text.size(), plain, scan, 100 * scan / plain, reader, callback, 100 * (callback - plain) / plain);
}

}  // namespace

int main() {
  measure("stream event", event(), 200000);
  measure("settings file", settings(), 5000);
  measure("model list (100)", model_list(100), 5000);
  measure("model list (5000)", model_list(5000), 100);
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  double refuse = micro_seconds_per_call([&] { return tl::read_json(deep).ok() ? 1 : 0; }, 2000);
  // Accepting walks all 200,000 brackets, hence 20 calls here against 2000 for the refusal.
  double accept = micro_seconds_per_call([&] { return tl::Json::accept(deep) ? 1 : 0; }, 20);
  std::printf("100k nested arrays: refused in %.2f us (the library alone takes %.0f us to accept them)\n", refuse, accept);
}
