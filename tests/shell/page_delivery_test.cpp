// The script of a window's gathered messages and the log lines of what its page noted:
// handlers that threw, each named with its error, and a count of those past the noted few.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_observer.h"
#include "shell/log.h"
#include "shell/page_delivery.h"

namespace tl::shell {
namespace {

std::vector<std::string> logged(std::string_view notes) {
  std::vector<std::string> lines;
  {
    testing::LogObserver observer([&](const log::Record& r) {
      lines.push_back(std::string(log::level_name(r.level)) + " " + std::string(r.message));
    });
    log_handler_failures("overlay", notes);
  }
  return lines;
}

TEST(PageDelivery, TheScriptRunsEachMessageAndAnswersThePageNotes) {
  std::string calls;
  add_delivery(calls, 3, R"({"type":"delta","text":"a"})");
  add_delivery(calls, 12, "null");
  EXPECT_EQ(delivery_script(calls),
            R"JS((function(h){var d=h.deliver;d(3,{"type":"delta","text":"a"});d(12,null);return h.failures();})(window.__TL_IPC__);)JS");
}

TEST(PageDelivery, HandlersThatThrewAreLogged) {
  struct Case {
    std::string notes;
    std::vector<std::string> lines;
  };
  const std::string long_error(5000, 'x');
  const Case cases[] = {
      {"null", {}},
      {R"({"count":1,"first":[{"handler":3,"error":"TypeError: m is undefined"}]})",
       {"ERROR page overlay: message handler 3 failed: TypeError: m is undefined"}},
      {R"({"count":12,"first":[{"handler":3,"error":"Error: a","event":"shortcuts://applied"},{"handler":4,"error":"b"}]})",
       {"ERROR page overlay: message handler 3 failed on event shortcuts://applied: Error: a",
        "ERROR page overlay: message handler 4 failed: b",
        "ERROR page overlay: 10 more message handlers failed in the same script"}},
      // The page's own texts are quoted as any outside text: cut at 200 characters.
      {R"({"count":1,"first":[{"handler":3,"error":")" + long_error + R"("}]})",
       {"ERROR page overlay: message handler 3 failed: " + std::string(200, 'x') + "…"}},
      {R"({"first":[]})", {R"(WARN page overlay: the notes of its message handlers are unreadable: {"first":[]})"}},
      {"[1,2", {"WARN page overlay: the notes of its message handlers are unreadable: parse error at line 1, column 5: "
                "syntax error while parsing array - unexpected end of input; expected ']'"}},
  };
  for (const auto& c : cases) EXPECT_EQ(logged(c.notes), c.lines) << c.notes.substr(0, 80);
}

}  // namespace
}  // namespace tl::shell
