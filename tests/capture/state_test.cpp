// Capture ids, phases and the kept region.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "capture/state.h"

namespace tl::capture {
namespace {

SharedPicture picture(uint32_t w = 2, uint32_t h = 2) { return std::make_shared<RgbaPicture>(w, h); }
SharedBytes bytes(uint8_t b) { return std::make_shared<std::vector<uint8_t>>(1, b); }

// Stores a picture as capture `id` the way a run does.
void capture(CaptureState& s, uint64_t expect_id, CaptureMode mode = CaptureMode::Fullscreen) {
  auto id = s.begin_capture();
  ASSERT_TRUE(id.has_value());
  ASSERT_EQ(*id, expect_id);
  s.store_picture(*id, picture(), {});
  s.captured(*id, mode);
}

TEST(CaptureState, FindCaptureAnswersOnlyTheLatestId) {
  CaptureState s;
  EXPECT_EQ(s.find_capture(1).error(), "Aufnahme 1 ist nicht vorhanden");
  capture(s, 1);
  capture(s, 2);
  capture(s, 3);
  struct Case {
    uint64_t asked;
    const char* error;  // null: found
  } cases[] = {
      {3, nullptr},
      {2, "Aufnahme 2 ist nicht mehr vorhanden (aktuell: 3)"},
      {4, "Aufnahme 4 ist nicht mehr vorhanden (aktuell: 3)"},
      {0, "Aufnahme 0 ist nicht mehr vorhanden (aktuell: 3)"},
  };
  for (const auto& c : cases) {
    auto r = s.find_capture(c.asked);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.asked;
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
    }
  }
}

TEST(CaptureState, FailedCaptureKeepsPictureTakesIdAndRegionIsDroppedByCaller) {
  CaptureState s;
  capture(s, 1);
  capture(s, 2);
  capture(s, 3);
  s.store_sent_region(3, bytes(1));
  auto held = s.find_capture(3);
  ASSERT_TRUE(held.ok());
  // Capture 4 fails: the run ends capturing and drops the kept region.
  auto id = s.begin_capture();
  ASSERT_EQ(*id, 4u);
  s.clear_sent_region();
  s.end_capturing();
  EXPECT_TRUE(s.find_capture(3).ok());
  EXPECT_EQ(s.find_capture(3)->image, held->image);
  EXPECT_EQ(s.find_sent_region(3).error(), "Ausschnitt von Aufnahme 3 ist nicht vorhanden");
  EXPECT_EQ(s.phase().kind, PhaseKind::Idle);
  capture(s, 5);  // ids of failed captures are not handed out again
}

TEST(CaptureState, KeptRegionRules) {
  CaptureState s;
  auto a = bytes('A'), b = bytes('B'), c = bytes('C');
  s.store_sent_region(5, a);
  s.store_sent_region(4, b);  // older capture never replaces a newer one
  EXPECT_EQ(*s.find_sent_region(5), a);
  s.store_sent_region(5, c);  // equal id replaces
  EXPECT_EQ(*s.find_sent_region(5), c);
  EXPECT_EQ(s.find_sent_region(4).error(), "Ausschnitt von Aufnahme 4 ist nicht mehr vorhanden (zuletzt gesendet: 5)");
  EXPECT_EQ(s.find_sent_region(6).error(), "Ausschnitt von Aufnahme 6 ist nicht mehr vorhanden (zuletzt gesendet: 5)");
  s.clear_sent_region();
  EXPECT_EQ(s.find_sent_region(5).error(), "Ausschnitt von Aufnahme 5 ist nicht vorhanden");
  s.store_sent_region(1, a);  // after a clear any id stores
  EXPECT_EQ(*s.find_sent_region(1), a);
}

TEST(CaptureState, ReaderKeepsItsPictureAfterReplacement) {
  CaptureState s;
  capture(s, 1);
  auto held = s.find_capture(1);
  ASSERT_TRUE(held.ok());
  std::weak_ptr<const RgbaPicture> weak = held->image;
  capture(s, 2);
  EXPECT_FALSE(weak.expired());
  EXPECT_EQ(held->image->pixels.size(), 16u);
  held = s.find_capture(2);
  EXPECT_TRUE(weak.expired());  // freed once its last reader let go
}

TEST(CaptureState, PhasesOfRegionAndFullscreen) {
  CaptureState s;
  capture(s, 1, CaptureMode::Region);
  EXPECT_EQ(s.selecting_capture_id(), 1u);
  EXPECT_FALSE(s.begin_capture().has_value());  // no Selecting → Capturing
  EXPECT_FALSE(s.end_selection(2));
  EXPECT_TRUE(s.end_selection(1));
  EXPECT_FALSE(s.end_selection(1));
  EXPECT_EQ(s.selecting_capture_id(), std::nullopt);
  capture(s, 2, CaptureMode::Fullscreen);
  EXPECT_EQ(s.phase().kind, PhaseKind::Idle);
}

// A capture whose event the overlay did not take: the latest one ends once, by the caller, or by
// its run when its picture is still being taken; the run's steps after the picture then refuse.
TEST(CaptureState, AMissedCaptureEndsOnceAndOnlyTheLatest) {
  using Missed = CaptureState::Missed;
  struct Case {
    const char* what;
    uint64_t missed;     // the capture whose event was given up, told while capture 2 is taken
    Missed while_taken;  // the answer then
    bool stored, moved;  // store_picture and captured of capture 2 afterwards
  };
  const Case cases[] = {
      {"the capture being taken", 2, Missed::ByTheRun, false, false},
      {"an older capture", 1, Missed::Nothing, true, true},
      {"no capture", 0, Missed::Nothing, true, true},
      {"a capture not begun", 3, Missed::Nothing, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureState s;
    capture(s, 1);
    ASSERT_EQ(s.begin_capture(), 2u);
    EXPECT_EQ(s.overlay_missed(c.missed), c.while_taken);
    EXPECT_EQ(s.overlay_missed(c.missed), Missed::Nothing);  // told twice
    EXPECT_EQ(s.store_picture(2, picture(), {}), c.stored);
    EXPECT_EQ(s.captured(2, CaptureMode::Region), c.moved);
    EXPECT_EQ(s.selecting_capture_id(), c.moved ? std::optional<uint64_t>(2) : std::nullopt);
    EXPECT_EQ(s.find_capture(2).ok(), c.stored);
  }
  // Missed after its picture was taken: the caller ends it, once.
  CaptureState s;
  capture(s, 1, CaptureMode::Region);
  EXPECT_EQ(s.overlay_missed(1), Missed::Now);
  EXPECT_EQ(s.overlay_missed(1), Missed::Nothing);
  // A capture its run failed already ends no second time.
  ASSERT_TRUE(s.end_selection(1));
  ASSERT_EQ(s.begin_capture(), 2u);
  s.capture_failed(2);
  s.end_capturing();
  EXPECT_EQ(s.overlay_missed(2), Missed::Nothing);
}

TEST(CaptureState, ConcurrentPressesStartExactlyOneCapture) {
  for (int round = 0; round < 50; ++round) {
    CaptureState s;
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&] {
        if (s.begin_capture()) started++;
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(started.load(), 1);
    EXPECT_EQ(s.last_capture_id(), 1u);
  }
}

TEST(CaptureState, ConcurrentEndersExactlyOneWins) {
  for (int round = 0; round < 50; ++round) {
    CaptureState s;
    capture(s, 1, CaptureMode::Region);
    std::atomic<int> won{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&] {
        if (s.end_selection(1)) won++;
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(won.load(), 1);
  }
}

}  // namespace
}  // namespace tl::capture
