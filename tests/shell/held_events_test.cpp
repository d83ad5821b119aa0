// Events sent to a page that does not take events yet are held and handed over in order;
// only its ready sign gives up what it does not listen for.
#include <gtest/gtest.h>

#include <set>

#include "shell/held_events.h"

using namespace tl::shell;

namespace {

std::vector<std::string> lines(const std::vector<HeldEvents::Event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.name + " " + e.payload_json);
  return out;
}

// The names a page listens for, as the hub tells them.
struct Page {
  std::set<std::string> listening;
  HeldEvents::Listens listens() const {
    return [this](std::string_view name) { return listening.count(std::string(name)) > 0; };
  }
};

using Lines = std::vector<std::string>;

}  // namespace

TEST(HeldEvents, HandsOverInOrderAsThePageSubscribes) {
  HeldEvents held;
  Page page;
  EXPECT_TRUE(held.send("overlay", {"capture://started", "1", 1}, page.listens()).handed_over.empty());
  EXPECT_TRUE(held.send("overlay", {"capture://captured", "1", 1}, page.listens()).handed_over.empty());
  EXPECT_EQ(held.held("overlay"), 2u);
  EXPECT_EQ(held.held("selection"), 0u);

  // The page subscribes to the later event first: nothing may overtake the earlier one.
  EXPECT_TRUE(held.page_listening("overlay"));
  page.listening.insert("capture://captured");
  EXPECT_TRUE(held.release("overlay", page.listens()).empty());
  EXPECT_FALSE(held.page_listening("overlay"));
  page.listening.insert("capture://started");
  EXPECT_EQ(lines(held.release("overlay", page.listens())), (Lines{"capture://started 1", "capture://captured 1"}));
  EXPECT_EQ(held.held("overlay"), 0u);
  // Nothing waits: what it listens for goes at once, even before its ready sign.
  EXPECT_EQ(lines(held.send("overlay", {"capture://captured", "2", 2}, page.listens()).handed_over),
            (Lines{"capture://captured 2"}));
}

// However long the page takes to set its start listeners, nothing is given up before its
// ready sign; at the sign, what it listens for is handed over and the rest given up, in order.
TEST(HeldEvents, OnlyThePagesReadySignGivesUpWhatItDoesNotListenFor) {
  HeldEvents held;
  Page page;
  page.listening = {"overlay://toggle"};
  held.page_listening("overlay");
  for (const char* name : {"legacy://gone", "overlay://toggle", "capture://started", "overlay://toggle"}) {
    auto outcome = held.send("overlay", {name, "0", 0}, page.listens());
    EXPECT_TRUE(outcome.handed_over.empty()) << name;  // all behind the first
    EXPECT_TRUE(outcome.given_up.empty()) << name;
  }
  EXPECT_FALSE(held.ready("overlay"));
  page.listening.insert("capture://started");
  auto outcome = held.page_ready("overlay", page.listens());
  EXPECT_TRUE(held.ready("overlay"));
  EXPECT_EQ(lines(outcome.handed_over), (Lines{"overlay://toggle 0", "capture://started 0", "overlay://toggle 0"}));
  EXPECT_EQ(lines(outcome.given_up), (Lines{"legacy://gone 0"}));
  EXPECT_EQ(held.held("overlay"), 0u);

  // Once ready nothing is held: an event it does not listen for is given up at once.
  outcome = held.send("overlay", {"legacy://gone", "1", 0}, page.listens());
  EXPECT_EQ(lines(outcome.given_up), (Lines{"legacy://gone 1"}));
  EXPECT_TRUE(outcome.handed_over.empty());
  EXPECT_EQ(lines(held.send("overlay", {"overlay://toggle", "2", 0}, page.listens()).handed_over),
            (Lines{"overlay://toggle 2"}));

  // A page loaded again is not ready until it says so, and has not subscribed yet.
  held.page_changed("overlay");
  EXPECT_FALSE(held.ready("overlay"));
  EXPECT_TRUE(held.page_listening("overlay"));
  Page fresh;
  outcome = held.send("overlay", {"overlay://toggle", "3", 0}, fresh.listens());
  EXPECT_TRUE(outcome.given_up.empty());
  EXPECT_EQ(held.held("overlay"), 1u);
}

// A newer capture's events take the place of an older capture's held events; every other
// event keeps its place and order, and a newer capture's never give way to an older one's.
TEST(HeldEvents, ANewerCapturesEventsReplaceOnlyOlderCapturesEvents) {
  struct Sent {
    const char* name;
    uint64_t run;
  };
  struct Case {
    const char* what;
    std::vector<Sent> sent;
    Lines kept;
    Lines replaced;
  };
  const Case cases[] = {
      {"toggle, capture, toggle: all kept",
       {{"overlay://toggle", 0}, {"capture://started", 1}, {"capture://captured", 1}, {"overlay://toggle", 0}},
       {"overlay://toggle 0", "capture://started 1", "capture://captured 1", "overlay://toggle 0"},
       {}},
      {"a second capture replaces the first, its selection's end included",
       {{"overlay://toggle", 0},
        {"capture://started", 1},
        {"capture://captured", 1},
        {"selection://end", 1},
        {"overlay://corner", 0},
        {"capture://started", 2},
        {"capture://captured", 2}},
       {"overlay://toggle 0", "overlay://corner 0", "capture://started 2", "capture://captured 2"},
       {"capture://started 1", "capture://captured 1", "selection://end 1"}},
      {"an older capture's event sent late does not replace the newer one's",
       {{"capture://started", 2}, {"capture://failed", 1}},
       {"capture://started 2", "capture://failed 1"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeldEvents held;
    Page page;
    Lines replaced;
    for (const auto& s : c.sent) {
      auto outcome = held.send("overlay", {s.name, std::to_string(s.run), s.run}, page.listens());
      EXPECT_TRUE(outcome.given_up.empty());
      for (const auto& line : lines(outcome.replaced)) replaced.push_back(line);
    }
    EXPECT_EQ(replaced, c.replaced);
    page.listening = {"overlay://toggle", "overlay://corner", "capture://started", "capture://captured",
                      "capture://failed", "selection://end"};
    EXPECT_EQ(lines(held.page_ready("overlay", page.listens()).handed_over), c.kept);
  }
}

// A page that is not ready holds at most `kMaxHeld` events: one more gives up the oldest, which
// its sender is told of; none is dropped silently.
TEST(HeldEvents, TooManyForAPageNotReadyGiveUpTheOldest) {
  HeldEvents held;
  Page page;
  Lines given_up;
  for (size_t i = 0; i < HeldEvents::kMaxHeld + 3; ++i)
    for (const auto& line : lines(held.send("main", {"e" + std::to_string(i), "0", 0}, page.listens()).given_up))
      given_up.push_back(line);
  EXPECT_EQ(given_up, (Lines{"e0 0", "e1 0", "e2 0"}));
  EXPECT_EQ(held.held("main"), HeldEvents::kMaxHeld);
  page.listening = {"e3", "e18"};
  auto outcome = held.page_ready("main", page.listens());
  EXPECT_EQ(lines(outcome.handed_over), (Lines{"e3 0", "e18 0"}));
  EXPECT_EQ(outcome.given_up.size(), HeldEvents::kMaxHeld - 2);
}
