// Shortcut presses while the overlay's page is starting on a busy machine: its events wait
// for the page however long it takes to set its start listeners, and reach it in order.
// The fake main loop is the clock: letting time pass runs every timer set on it.
#include <gtest/gtest.h>

#include "bridge_fixture.h"

namespace tl::testing {
namespace {

const char* const kStarted = R"({"captureId":3,"mode":"fullscreen"})";
const char* const kCaptured = R"({"captureId":3})";

// The page asks for its shortcut, capture and settings events together, but a busy machine
// handles its requests seconds apart, far longer than any wait a timer could set.
TEST_F(BridgeTest, ACapturePressedBetweenStartSubscriptionsFarApartReachesTheOverlay) {
  new_page("overlay");
  listen("overlay", "overlay://toggle", 50);  // "page of overlay listens for events"
  listen("overlay", "overlay://interact", 51);
  let_time_pass();
  ASSERT_TRUE(bridge.emit_text_to("overlay", "capture://started", kStarted));
  ASSERT_TRUE(bridge.emit_text_to("overlay", "capture://captured", kCaptured));
  let_time_pass();
  EXPECT_TRUE(host.sent.empty());
  EXPECT_TRUE(given_up.empty());
  listen("overlay", "overlay://corner", 52);
  listen("overlay", "capture://started", 53);
  listen("overlay", "capture://captured", 54);
  listen("overlay", "capture://failed", 55);
  listen("overlay", "selection://end", 56);
  EXPECT_EQ(ready("overlay").status, 200);
  EXPECT_EQ(sent_lines(), (std::vector<std::string>{std::string("53 capture://started ") + kStarted,
                                                    std::string("54 capture://captured ") + kCaptured}));
  EXPECT_TRUE(given_up.empty());
}

// Toggle, capture, toggle pressed before the page listens: all of it reaches the page, in the
// order pressed, whichever of its subscriptions are handled first.
TEST_F(BridgeTest, ToggleCaptureToggleBeforeTheOverlayListensReachItInOrder) {
  new_page("overlay");
  ASSERT_TRUE(bridge.emit_to("overlay", "overlay://toggle", nullptr));
  ASSERT_TRUE(bridge.emit_text_to("overlay", "capture://started", kStarted));
  ASSERT_TRUE(bridge.emit_text_to("overlay", "capture://captured", kCaptured));
  ASSERT_TRUE(bridge.emit_to("overlay", "overlay://toggle", nullptr));
  let_time_pass();
  listen("overlay", "capture://started", 60);
  listen("overlay", "capture://captured", 61);
  let_time_pass();
  listen("overlay", "overlay://toggle", 62);
  EXPECT_EQ(ready("overlay").status, 200);
  EXPECT_EQ(sent_lines(), (std::vector<std::string>{"62 overlay://toggle null",
                                                    std::string("60 capture://started ") + kStarted,
                                                    std::string("61 capture://captured ") + kCaptured,
                                                    "62 overlay://toggle null"}));
  EXPECT_TRUE(given_up.empty());
}

}  // namespace
}  // namespace tl::testing
