#include "shell/log.h"

#include "shell/services/file_io.h"
#include "util/write_all.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace tl::log {
namespace {

struct Sink {
  std::mutex mutex;
  bool initialised = false;
  Options options;
  std::string file;  // the log file itself: options.file_path with its links followed
  int fd = -1;
  uint64_t file_size = 0;
  std::function<void(const Record&)> observer;
};

Sink& sink() {
  static Sink* s = new Sink();  // never destroyed: threads may log during exit
  return *s;
}

// Only a regular file is a log file: opening a FIFO for writing waits for a reader (the
// start would hang), and a device is none of ours. Looked at before and after the open.
int open_log(const std::string& path, bool truncate) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return -1;
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (truncate ? O_TRUNC : 0);
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A line longer than `max_bytes` is cut at a character boundary and ends in "…"
// and its line feed, so no record is ever larger than the log file may be.
void bound_line(std::string& line, uint64_t max_bytes) {
  static constexpr std::string_view kCutMark = "\xE2\x80\xA6\n";  // "…" and the line feed
  if (line.size() <= max_bytes || max_bytes < kCutMark.size()) return;
  size_t keep = static_cast<size_t>(max_bytes) - kCutMark.size();
  while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) --keep;
  line.resize(keep);
  line += kCutMark;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

std::string format_line(const Record& record, int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d]", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string line = stamp;
  line += '[';
  line += level_name(record.level);
  line += "][";
  line += record.target;
  line += "] ";
  for (char c : record.message) {
    if (c == '\n') line += "\\n";
    else if (c == '\r') line += "\\r";
    else line += c;
  }
  line += '\n';
  return line;
}

void init(const Options& options) {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  if (s.fd >= 0) ::close(s.fd);
  s.options = options;
  s.fd = -1;
  s.file_size = 0;
  s.file.clear();
  if (!options.file_path.empty()) {
    // A linked log file is rotated where it lies; the link stays.
    auto target = shell::services::link_target(options.file_path);
    s.file = target ? *target : options.file_path;
    s.fd = open_log(s.file, false);
    if (s.fd >= 0) {
      struct stat st {};
      if (::fstat(s.fd, &st) == 0) s.file_size = static_cast<uint64_t>(st.st_size);
    }
  }
  s.initialised = true;
}

void set_observer(std::function<void(const Record&)> observer) {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  s.observer = std::move(observer);
}

bool enabled(Level level) { return level <= Level::Info; }

void write(Level level, std::string_view target, std::string_view file, uint32_t line, std::string_view message) {
  if (!enabled(level)) return;
  Record record{level, target, file, line, message};
  std::string text = format_line(record, static_cast<int64_t>(std::time(nullptr)));
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  bound_line(text, s.initialised ? s.options.max_file_bytes : Options{}.max_file_bytes);
  if (!s.initialised) {
    write_all(STDERR_FILENO, text.data(), text.size());
  } else {
    if (s.options.to_stdout) write_all(STDOUT_FILENO, text.data(), text.size());  // a closed pipe only fails
    if (s.fd >= 0) {
      // Keep one file: a record that would take it past the limit starts a fresh file.
      if (s.file_size + text.size() > s.options.max_file_bytes) {
        ::close(s.fd);
        ::unlink(s.file.c_str());
        s.fd = open_log(s.file, true);
        s.file_size = 0;
      }
      if (s.fd >= 0 && write_all(s.fd, text.data(), text.size())) s.file_size += text.size();
    }
  }
  if (s.observer) s.observer(record);
}

}  // namespace tl::log
