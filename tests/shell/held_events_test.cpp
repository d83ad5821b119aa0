// Events sent to a page before it subscribes are held and handed over in order.
#include <gtest/gtest.h>

#include <set>

#include "shell/held_events.h"

using namespace tl::shell;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> names(const std::vector<HeldEvents::Event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.name + " " + e.payload_json);
  return out;
}

}  // namespace

TEST(HeldEvents, HandsOverInOrderAsThePageSubscribes) {
  HeldEvents held;
  const auto t0 = HeldEvents::Clock::now();
  std::set<std::string> listening;
  auto listens = [&](std::string_view name) { return listening.count(std::string(name)) > 0; };

  held.hold("overlay", "capture://started", "{\"captureId\":1}");
  held.hold("overlay", "capture://captured", "{\"captureId\":1}");
  EXPECT_TRUE(held.waiting("overlay"));
  EXPECT_FALSE(held.waiting("selection"));

  // The page subscribes to the later event first: nothing may overtake the earlier one.
  held.page_listening("overlay", t0);
  listening.insert("capture://captured");
  EXPECT_TRUE(held.release("overlay", listens, t0).empty());
  listening.insert("capture://started");
  EXPECT_EQ(names(held.release("overlay", listens, t0 + 10ms)),
            (std::vector<std::string>{"capture://started {\"captureId\":1}", "capture://captured {\"captureId\":1}"}));
  EXPECT_FALSE(held.waiting("overlay"));
}

TEST(HeldEvents, KeepsOnlyTheLatestRunOfEachName) {
  HeldEvents held;
  auto all = [](std::string_view) { return true; };
  // Two presses before the page loaded: the first capture's events go with it.
  held.hold("overlay", "overlay://toggle", "null");
  held.hold("overlay", "capture://started", "1");
  held.hold("overlay", "capture://captured", "1");
  held.hold("overlay", "capture://started", "2");
  held.hold("overlay", "capture://captured", "2");
  EXPECT_EQ(names(held.release("overlay", all, HeldEvents::Clock::now())),
            (std::vector<std::string>{"overlay://toggle null", "capture://started 2", "capture://captured 2"}));

  for (int i = 0; i < 40; ++i) held.hold("main", "e" + std::to_string(i), "0");
  auto kept = held.release("main", all, HeldEvents::Clock::now());
  ASSERT_EQ(kept.size(), HeldEvents::kMaxHeld);
  EXPECT_EQ(kept.back().name, "e39");
}

TEST(HeldEvents, GivesUpAnEventThePageNeverListensFor) {
  HeldEvents held;
  const auto t0 = HeldEvents::Clock::now();
  auto only_end = [](std::string_view name) { return name == "selection://end"; };
  held.hold("overlay", "unknown://thing", "0");
  held.hold("overlay", "selection://end", "1");
  // Before the page subscribes at all, it may take as long as it needs.
  EXPECT_TRUE(held.release("overlay", only_end, t0 + 1h).empty());
  held.page_listening("overlay", t0);
  EXPECT_TRUE(held.release("overlay", only_end, t0 + HeldEvents::kGrace - 1ms).empty());
  std::vector<std::string> dropped;
  EXPECT_EQ(names(held.release("overlay", only_end, t0 + HeldEvents::kGrace, &dropped)),
            (std::vector<std::string>{"selection://end 1"}));
  EXPECT_EQ(dropped, (std::vector<std::string>{"unknown://thing"}));

  // A page loaded again starts without the grace time.
  held.hold("overlay", "unknown://thing", "0");
  held.page_changed("overlay");
  EXPECT_TRUE(held.release("overlay", only_end, t0 + 1h).empty());
}
