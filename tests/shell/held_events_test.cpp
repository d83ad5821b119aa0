// Events sent to a page before it subscribes are held and handed over in order.
#include <gtest/gtest.h>

#include <optional>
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
  EXPECT_TRUE(held.release("overlay", listens).empty());
  listening.insert("capture://started");
  EXPECT_EQ(names(held.release("overlay", listens)),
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
  EXPECT_EQ(names(held.release("overlay", all)),
            (std::vector<std::string>{"overlay://toggle null", "capture://started 2", "capture://captured 2"}));

  for (int i = 0; i < 40; ++i) held.hold("main", "e" + std::to_string(i), "0");
  auto kept = held.release("main", all);
  ASSERT_EQ(kept.size(), HeldEvents::kMaxHeld);
  EXPECT_EQ(kept.back().name, "e39");
}

// The page asks for its events together, but a busy machine handles its requests seconds
// apart: the grace time counts from its latest subscription, and nothing is given up
// before the release set for its end runs.
TEST(HeldEvents, APageSubscribingAfterTheGraceOfItsFirstSubscriptionStillGetsItsEvents) {
  HeldEvents held;
  const auto t0 = HeldEvents::Clock::now();
  std::set<std::string> listening;
  auto listens = [&](std::string_view name) { return listening.count(std::string(name)) > 0; };

  EXPECT_TRUE(held.page_listening("overlay", t0));  // its first subscription
  listening.insert("overlay://toggle");
  EXPECT_FALSE(held.page_listening("overlay", t0 + 2s));
  listening.insert("overlay://interact");
  // Pressed 4 s after the first subscription, longer than a grace time.
  held.hold("overlay", "capture://started", "1");
  held.hold("overlay", "capture://captured", "1");
  EXPECT_TRUE(held.release("overlay", listens).empty());
  EXPECT_TRUE(held.waiting("overlay"));
  EXPECT_EQ(held.give_up_at("overlay"), t0 + 2s + HeldEvents::kGrace);
  // A release set for an earlier end of the grace time gives nothing up.
  auto early = held.release_at_grace_end("overlay", listens, t0 + HeldEvents::kGrace, t0 + HeldEvents::kGrace);
  EXPECT_TRUE(early.handed_over.empty());
  EXPECT_TRUE(early.given_up.empty());

  held.page_listening("overlay", t0 + 4500ms);
  listening.insert("capture://started");
  listening.insert("capture://captured");
  EXPECT_EQ(names(held.release("overlay", listens)),
            (std::vector<std::string>{"capture://started 1", "capture://captured 1"}));
  EXPECT_FALSE(held.give_up_at("overlay"));  // nothing waits
}

// What the release set for the end of the grace time does, by when the page last subscribed
// and when the release runs (times from the page's first subscription).
TEST(HeldEvents, GivesUpAnEventThePageNeverListensForOnlyAWholeGraceAfterItsLastSubscription) {
  using ms = std::chrono::milliseconds;
  const ms grace = HeldEvents::kGrace, late = HeldEvents::kLateRelease;
  struct Case {
    const char* what;
    std::optional<ms> subscribed_again;  // a later subscription
    ms due, now;
    bool given_up;
    std::optional<ms> next_end;  // give_up_at afterwards
  };
  const Case cases[] = {
      {"run at its time", std::nullopt, grace, grace, true, std::nullopt},
      {"run early: counts as run at its time", std::nullopt, grace, 1ms, true, std::nullopt},
      {"run late, within the allowance", std::nullopt, grace, grace + late, true, std::nullopt},
      {"the page subscribed since", 2s, grace, grace, false, 2s + grace},
      {"run after a stalled loop: a new grace time", std::nullopt, grace, grace + late + 1ms, false,
       grace + late + 1ms + grace},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeldEvents held;
    const auto t0 = HeldEvents::Clock::now();
    auto only_end = [](std::string_view name) { return name == "selection://end"; };
    held.page_listening("overlay", t0);
    if (c.subscribed_again) held.page_listening("overlay", t0 + *c.subscribed_again);
    held.hold("overlay", "unknown://thing", "0");
    held.hold("overlay", "selection://end", "1");
    auto released = held.release_at_grace_end("overlay", only_end, t0 + c.due, t0 + c.now);
    if (c.given_up) {
      ASSERT_EQ(names(released.given_up), (std::vector<std::string>{"unknown://thing 0"}));
      // What follows it is handed over, in order.
      EXPECT_EQ(names(released.handed_over), (std::vector<std::string>{"selection://end 1"}));
    } else {
      EXPECT_TRUE(released.given_up.empty());
      EXPECT_TRUE(released.handed_over.empty());  // nothing overtakes the held event
    }
    if (c.next_end)
      EXPECT_EQ(held.give_up_at("overlay"), t0 + *c.next_end);
    else
      EXPECT_FALSE(held.give_up_at("overlay"));
  }
}

TEST(HeldEvents, HoldsForAPageThatHasNotSubscribedHoweverLong) {
  HeldEvents held;
  const auto t0 = HeldEvents::Clock::now();
  auto none = [](std::string_view) { return false; };
  held.hold("overlay", "capture://started", "1");
  EXPECT_FALSE(held.give_up_at("overlay"));
  EXPECT_TRUE(held.release_at_grace_end("overlay", none, t0, t0 + 1h).given_up.empty());
  // A page loaded again starts without a grace time, however long the old one listened.
  held.page_listening("overlay", t0);
  held.page_changed("overlay");
  EXPECT_FALSE(held.give_up_at("overlay"));
  EXPECT_TRUE(held.release_at_grace_end("overlay", none, t0 + 1h, t0 + 1h).given_up.empty());
  EXPECT_TRUE(held.page_listening("overlay", t0 + 1h));  // its first subscription again
  EXPECT_EQ(held.give_up_at("overlay"), t0 + 1h + HeldEvents::kGrace);
}

// An older capture's events never outlive a newer capture's, held however late.
TEST(HeldEvents, ANewerCapturesEventsReplaceTheOlderOnesHeldForASlowPage) {
  HeldEvents held;
  const auto t0 = HeldEvents::Clock::now();
  std::set<std::string> listening{"overlay://toggle"};
  auto listens = [&](std::string_view name) { return listening.count(std::string(name)) > 0; };
  held.page_listening("overlay", t0);
  held.hold("overlay", "capture://started", "1");
  held.hold("overlay", "capture://captured", "1");
  held.hold("overlay", "overlay://toggle", "null");
  held.hold("overlay", "capture://started", "2");
  EXPECT_EQ(names(held.release("overlay", listens)), (std::vector<std::string>{}));
  listening.insert("capture://started");
  listening.insert("capture://captured");
  held.hold("overlay", "capture://captured", "2");
  EXPECT_EQ(names(held.release("overlay", listens)),
            (std::vector<std::string>{"capture://started 2", "capture://captured 2"}));
}
