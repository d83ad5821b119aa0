/*
 * Keeps one monotonic timestamp per stage in an array of atomics, where zero means the stage was
 * not reached. press() writes out a pending line, clears the array and opens it to marks; mark()
 * fills slots that are still empty. The line is appended to the file by flush() or by the next
 * press(), whichever comes first, and g_written then turns further marks away until another press.
 */
#include "util/press_timeline.h"

#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace tl::press_timeline {
namespace {

constexpr int kStages = static_cast<int>(Stage::Count);

const char* path() {
  static const char* p = [] {
    const char* v = std::getenv("TL_PRESS_TIMELINE");
    return v && *v ? v : nullptr;
  }();
  return p;
}

int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::atomic<int64_t> g_marks[kStages];
// Starts true, so marks before the first press are dropped and that press has no earlier line to
// write.
std::atomic<bool> g_written{true};
std::atomic<int64_t> g_last_key{0};
std::mutex g_write_mutex;

void write_line() {
  std::lock_guard lock(g_write_mutex);
  // The exchange tests and claims in one step, so a flush() followed by a press() writes the line
  // once.
  if (g_written.exchange(true)) return;
  std::string line;
  for (int i = 0; i < kStages; ++i) {
    int64_t t = g_marks[i].load();
    if (t == 0) continue;
    if (!line.empty()) line += ' ';
    line += stage_name(static_cast<Stage>(i));
    line += '=';
    line += std::to_string(t);
  }
  line += '\n';
  if (FILE* f = std::fopen(path(), "a")) {
    std::fputs(line.c_str(), f);
    std::fclose(f);
  }
}

}  // namespace

const char* stage_name(Stage stage) {
  switch (stage) {
    case Stage::KeyRead: return "key_read";
    case Stage::ThreadStart: return "thread_start";
    case Stage::OverlayTold: return "overlay_told";
    case Stage::PointerKnown: return "pointer_known";
    case Stage::WindowsHidden: return "windows_hidden";
    case Stage::WindowsUnmapped: return "windows_unmapped";
    case Stage::WindowsAway: return "windows_away";
    case Stage::Grabbed: return "grabbed";
    case Stage::WindowsBack: return "windows_back";
    case Stage::CapturedTold: return "captured_told";
    case Stage::Dimmed: return "dimmed";
    case Stage::Uploaded: return "uploaded";
    case Stage::VisitBegin: return "visit_begin";
    case Stage::VisitEnd: return "visit_end";
    case Stage::Mapped: return "mapped";
    case Stage::LayerDrawn: return "layer_drawn";
    case Stage::PageRevealed: return "page_revealed";
    case Stage::Count: break;
  }
  return "?";
}

bool enabled() { return path() != nullptr; }

void key_read() {
  if (enabled()) g_last_key.store(now_ns());
}

void press() {
  if (!enabled()) return;
  // Must come before the lock below: write_line() takes the same mutex, which is not recursive.
  write_line();
  std::lock_guard lock(g_write_mutex);
  for (auto& m : g_marks) m.store(0);
  g_marks[static_cast<int>(Stage::KeyRead)].store(g_last_key.load());
  g_marks[static_cast<int>(Stage::ThreadStart)].store(now_ns());
  g_written.store(false);
}

void mark(Stage stage) {
  if (!enabled() || g_written.load(std::memory_order_relaxed)) return;
  // The exchange succeeds only on a zero slot, so a repeated stage keeps its first time.
  int64_t expected = 0;
  g_marks[static_cast<int>(stage)].compare_exchange_strong(expected, now_ns());
}

void flush() {
  if (enabled()) write_line();
}

}  // namespace tl::press_timeline
