// Shared pieces of the fuzz targets: the invariant check that ends the run with a
// message libFuzzer keeps beside the crashing input, and the split of one input
// into parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/log.h"

namespace tl::fuzz {

[[noreturn]] inline void broken(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz invariant broken: %s", what);
  if (!detail.empty()) std::fprintf(stderr, ": %.*s", static_cast<int>(detail.size()), detail.data());
  std::fprintf(stderr, "\n");
  std::abort();
}

#define TL_FUZZ_CHECK(condition, detail) \
  do {                                   \
    if (!(condition)) ::tl::fuzz::broken(#condition, (detail)); \
  } while (0)

// The input of the run in progress. A refusal may quote it, and libFuzzer learns the
// very text the prefix check looks for (it watches memmem): an input that already holds
// that text proves nothing about the reader.
inline thread_local std::string_view current_input;

inline void begin_input(const uint8_t* data, size_t size) { current_input = {reinterpret_cast<const char*>(data), size}; }

// A refusal text must be the reader's own: not empty, and no library exception
// text ("[json.exception.parse_error.101] …") leaking through.
inline void check_refusal(std::string_view text) {
  TL_FUZZ_CHECK(!text.empty(), "an empty refusal");
  if (current_input.find("json.exception") != std::string_view::npos) return;
  TL_FUZZ_CHECK(text.find("[json.exception") == std::string_view::npos, text);
}

// Log lines of the readers go nowhere: the runs would spend their time writing them.
inline void quiet_log() { log::init(log::Options{"", false}); }

// A fresh folder under $TMPDIR (or /tmp) for the whole fuzzing run, removed when it ends.
inline std::string make_scratch_folder(const char* name) {
  static std::string folder;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-XXXXXX";
  if (!mkdtemp(pattern.data())) broken("no scratch folder", pattern);
  folder = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return folder;
}

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The parts of `input` between occurrences of `separator` (a line feed, NUL, …).
inline std::vector<std::string_view> split(std::string_view input, char separator, size_t max_parts) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < max_parts) {
    size_t at = input.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + 1);
  }
  parts.push_back(input);
  return parts;
}

}  // namespace tl::fuzz
