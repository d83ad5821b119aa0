// The native side's cost of a long model list: reading the provider's answer, choosing and
// ordering the selectable models and writing the answer's JSON text for the page, timed and
// with the process's peak memory above what it held before. Prints figures; never fails on a number.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "ai/models.h"

namespace {

using Clock = std::chrono::steady_clock;

// The stand-in's generated list (tests/ai/ai_server.py, many_models): every tenth a pinned version.
std::string listed_body(size_t n) {
  std::string body = R"({"object":"list","data":[)";
  char entry[96];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(entry, sizeof entry, R"(%s{"id":"gpt-5-b%05zu%s","created":%zu})", i ? "," : "", i,
                  i % 10 == 9 ? "-2025-01-01" : "", 100000 + (i * 7919) % n);
    body += entry;
  }
  return body + "]}";
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0 && line[std::string(field).size()] == ':') return std::stol(line.substr(line.find(':') + 1));
  return -1;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main() {
  for (size_t n : {10000u, 100000u}) {
    std::string body = listed_body(n);
    double best = 1e9;
    long grown = 0;
    size_t answer_bytes = 0, kept = 0;
    for (int run = 0; run < 3; ++run) {
      reset_peak();
      long before = status_kib("VmRSS");
      auto start = Clock::now();
      auto listed = tl::ai::parse_model_list(body);
      if (!listed) {
        std::printf("model list of %zu not read: %s\n", n, listed.error().c_str());
        return 0;
      }
      auto models = tl::ai::selectable_models(*listed);
      std::string answer = tl::ai::models_json(models).dump();
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      best = std::min(best, ms);
      grown = std::max(grown, status_kib("VmHWM") - before);
      answer_bytes = answer.size();
      kept = models.size();
    }
    std::printf("model list of %zu models (%.1f MB): read, chosen, ordered and written in %.0f ms (best of 3), "
                "peak memory +%.0f MB; %zu selectable, answer %.1f MB\n",
                n, double(body.size()) / (1024 * 1024), best, double(grown) / 1024, kept, double(answer_bytes) / (1024 * 1024));
  }
  return 0;
}
