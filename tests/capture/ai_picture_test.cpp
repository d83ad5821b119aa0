// The AI picture made once per capture and region: shared by the early start and the
// ask, the same bytes and refusals as made on the spot.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "capture/ai_picture.h"
#include "capture/region.h"
#include "capture/region_png_memo.h"

namespace tl::capture {
namespace {

using Bytes = std::vector<uint8_t>;
using selection::Rect;

TEST(RegionPngMemo, TwoCallersForOnePictureShareOneEncode) {
  RegionPngMemo memo;
  std::atomic<int> calls{0};
  std::promise<void> release;
  auto released = release.get_future().share();
  auto slow = [&]() -> Result<Bytes> {
    ++calls;
    released.wait();
    return Bytes{1, 2, 3};
  };
  const Rect rect{1, 2, 3, 4};
  auto first = std::async(std::launch::async, [&] { return memo.get(7, rect, slow); });
  while (calls.load() == 0) std::this_thread::yield();  // the first caller is encoding
  auto second = std::async(std::launch::async, [&] { return memo.get(7, rect, slow); });
  release.set_value();
  auto a = first.get(), b = second.get();
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(**a, (Bytes{1, 2, 3}));
  EXPECT_EQ(a->get(), b->get());  // the same bytes, not a copy
  EXPECT_EQ(calls.load(), 1);
}

TEST(RegionPngMemo, KeepsOnlySuccessesOfTheLatestPicture) {
  RegionPngMemo memo;
  int calls = 0;
  auto returning = [&](uint8_t value) {
    return [&calls, value]() -> Result<Bytes> {
      ++calls;
      return Bytes{value};
    };
  };
  auto failing = [&]() -> Result<Bytes> {
    ++calls;
    return err("PNG-Kodierung fehlgeschlagen: kaputt");
  };
  const std::optional<Rect> whole, a = Rect{0, 0, 10, 10}, b = Rect{5, 5, 10, 10};
  struct Step {
    uint64_t id;
    std::optional<Rect> region;
    bool fail;
    uint8_t value;
    const char* expected;  // the byte, or the error
    int calls_after;
  } steps[] = {
      {1, whole, true, 0, "PNG-Kodierung fehlgeschlagen: kaputt", 1},
      {1, whole, false, 1, "\x01", 2},  // a failure is not kept: encoded again
      {1, whole, true, 0, "\x01", 2},   // now kept
      {1, a, false, 2, "\x02", 3},      // another region of the same capture replaces it
      {1, a, false, 9, "\x02", 3},
      {1, whole, false, 3, "\x03", 4},  // the whole picture again: made again
      {2, b, false, 4, "\x04", 5},      // a newer capture replaces it
      {1, whole, false, 5, "\x05", 6},  // an older one is encoded, not kept
      {2, b, false, 0, "\x04", 6},
  };
  for (const auto& s : steps) {
    auto got = s.fail ? memo.get(s.id, s.region, failing) : memo.get(s.id, s.region, returning(s.value));
    if (got.ok())
      EXPECT_EQ(std::string((*got)->begin(), (*got)->end()), s.expected) << s.id;
    else
      EXPECT_EQ(got.error(), s.expected) << s.id;
    EXPECT_EQ(calls, s.calls_after) << s.id << " " << s.expected;
  }
}

RgbaPicture pattern(uint32_t w, uint32_t h) {
  RgbaPicture p(w, h);
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = uint8_t(i * 31 + i / 4097);
  return p;
}

// What the ask sends equals what was made on the spot before the picture was kept,
// whether the early start made it or not; a refusal reads as before.
TEST(AiPicture, SameBytesAndRefusalsAsMadeOnTheSpot) {
  CaptureState state;
  state.begin_capture();
  auto picture = std::make_shared<const RgbaPicture>(pattern(1700, 300));
  state.store_picture(1, picture, {});
  const std::optional<Rect> region = Rect{100, 50, 600, 200};

  for (auto which : {std::optional<Rect>{}, region}) {
    auto spot = prepare_region_png(state, 1, which);
    ASSERT_TRUE(spot.ok()) << spot.error();
    start_ai_picture(state, 1, which);
    auto sent = ai_picture(state, 1, which);
    ASSERT_TRUE(sent.ok()) << sent.error();
    EXPECT_TRUE(**sent == *spot);
  }
  start_ai_picture(state, 1, picture);  // the whole picture, from the capture thread
  auto whole = ai_picture(state, 1, std::nullopt);
  ASSERT_TRUE(whole.ok());
  EXPECT_TRUE(**whole == *prepare_region_png(state, 1, std::nullopt));

  // A newer capture: the kept picture of capture 1 is not handed out any more.
  state.begin_capture();
  state.store_picture(2, std::make_shared<const RgbaPicture>(pattern(40, 30)), {});
  auto stale = ai_picture(state, 1, std::nullopt);
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error(), prepare_region_png(state, 1, std::nullopt).error());
  auto outside = ai_picture(state, 2, Rect{30, 0, 20, 10});
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error(), prepare_region_png(state, 2, Rect{30, 0, 20, 10}).error());
}

}  // namespace
}  // namespace tl::capture
