// The process logger. Every module logs through these macros; records below
// Info are dropped. Safe from any thread; records never interleave.
//
//   TL_INFO("tessaloop_lib::capture", tl::format("capture {} started", id));
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tl::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

struct Record {
  Level level;
  std::string_view target;
  std::string_view file;
  uint32_t line;
  std::string_view message;
};

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// One line as written: "[2026-12-14][15:10:23][INFO][target] message\n".
// Line breaks inside the message are written as "\n" so a record stays one line.
std::string format_line(const Record& record, int64_t unix_seconds);

struct Options {
  std::string file_path;        // empty: standard output only
  bool to_stdout = true;
  uint64_t max_file_bytes = 40000;  // also the longest line written to any target
};

// Installs the process logger. Until then records go to standard error.
void init(const Options& options);

// Test hook: receives every record that passes the level filter (after the sinks).
void set_observer(std::function<void(const Record&)> observer);

bool enabled(Level level);
void write(Level level, std::string_view target, std::string_view file, uint32_t line, std::string_view message);

}  // namespace tl::log

#define TL_LOG(level, target, message)                                              \
  do {                                                                              \
    if (::tl::log::enabled(level)) ::tl::log::write(level, target, __FILE__, __LINE__, message); \
  } while (0)
#define TL_ERROR(target, message) TL_LOG(::tl::log::Level::Error, target, message)
#define TL_WARN(target, message) TL_LOG(::tl::log::Level::Warn, target, message)
#define TL_INFO(target, message) TL_LOG(::tl::log::Level::Info, target, message)
#define TL_DEBUG(target, message) TL_LOG(::tl::log::Level::Debug, target, message)
