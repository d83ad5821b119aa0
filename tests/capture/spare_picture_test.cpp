// The screen picture made ahead: every take gives a clean picture of the asked size, the
// next one is made after the delay, and going away never waits out the delay.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/spare_picture.h"

namespace tl::platform {
namespace {

using namespace std::chrono_literals;

bool all_zero(const RgbaPicture& p) {
  return std::all_of(p.pixels.begin(), p.pixels.end(), [](uint8_t b) { return b == 0; });
}

bool wait_ready(SparePicture& spare, uint32_t w, uint32_t h) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!spare.ready(w, h)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(SparePicture, EachTakeIsACleanPictureOfTheAskedSizeAndTheNextIsMadeAhead) {
  SparePicture spare(0ms);
  struct Case {
    uint32_t w, h;
  };
  // The same size again takes the spare; a new size takes a new picture and makes its spare.
  for (const Case& c : {Case{64, 48}, Case{64, 48}, Case{1920, 1080}, Case{1920, 1080}, Case{3, 1}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    RgbaPicture p = spare.take(c.w, c.h);
    EXPECT_EQ(p.width, c.w);
    EXPECT_EQ(p.height, c.h);
    ASSERT_EQ(p.pixels.size(), size_t(c.w) * c.h * 4);
    EXPECT_TRUE(all_zero(p));
    std::fill(p.pixels.begin(), p.pixels.end(), uint8_t(0xAB));  // a used picture never comes back
    EXPECT_TRUE(wait_ready(spare, c.w, c.h));
    EXPECT_FALSE(spare.ready(c.w + 1, c.h));
  }
}

TEST(SparePicture, NoSpareBeforeTheDelayAndNoWaitForItOnTheWayOut) {
  auto spare = std::make_unique<SparePicture>(std::chrono::hours(1));
  RgbaPicture p = spare->take(32, 32);
  EXPECT_TRUE(all_zero(p));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(spare->ready(32, 32));
  EXPECT_EQ(spare->take(32, 32).pixels.size(), size_t(32) * 32 * 4);  // made on the spot meanwhile
  spare.reset();  // returns at once, not after an hour
}

}  // namespace
}  // namespace tl::platform
