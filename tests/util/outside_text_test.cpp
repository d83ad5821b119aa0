/*
 * Tests that quoted_value keeps at most a given number of characters and appends an ellipsis only
 * when it left something out. The limit counts code points, not bytes, so the results are also
 * checked as strict UTF-8.
 */
#include "util/outside_text.h"

#include <gtest/gtest.h>

#include <string>
#include "text_checks.h"

namespace tl {
namespace {

using testing::repeat;
using testing::valid_utf8;



TEST(QuotedValue, CutsAtACharacterBoundaryAndMarksTheCut) {
  struct Case {
    const char* what;
    std::string text;
    size_t max;
    std::string want;
  };
  // With a limit of 4, abc€d keeps six bytes, as the euro sign takes three but counts once. The
  // combining accent is a fifth code point after aaae, so it is cut from its letter.
  const Case cases[] = {
      {"empty", "", 4, ""},
      {"short ASCII", "abc", 4, "abc"},
      {"exactly the limit", "abcd", 4, "abcd"},
      {"one past the limit", "abcde", 4, "abcd…"},
      {"two-byte letters count as one", "äöüß", 4, "äöüß"},
      {"two-byte letter past the limit", "äöüßä", 4, "äöüß…"},
      {"three-byte sign across the byte limit", "abc€d", 4, "abc€…"},
      {"four-byte sign kept whole at the end", "abc😀d", 4, "abc😀…"},
      {"four-byte sign cut whole", "abcd😀", 4, "abcd…"},
      {"combining mark counts on its own", "aaae\u0301x", 4, "aaae…"},
      {"limit zero", "a", 0, "…"},
      {"the program's limit: 200 letters ä stay", repeat("ä", 200), kQuotedValueMaxChars, repeat("ä", 200)},
      {"the program's limit: 201 letters ä are cut", repeat("ä", 201), kQuotedValueMaxChars, repeat("ä", 200) + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string got = quoted_value(c.text, c.max);
    EXPECT_EQ(got, c.want);
    EXPECT_TRUE(valid_utf8(got));
  }
}

TEST(QuotedValue, AHugeTextBecomesTheLimitAndTheMark) {
  // Every possible position of the cut inside a multi-byte sequence: the same long text
  // shifted by one to three ASCII bytes in front.
  for (std::string lead : {"", "a", "ab", "abc"}) {
    SCOPED_TRACE(lead.size());
    std::string text = lead + repeat("😀€ä", 100000);
    std::string got = quoted_value(text);
    EXPECT_TRUE(valid_utf8(got));
    EXPECT_EQ(got.rfind("…"), got.size() - std::string("…").size());
    // The last 3 bytes are the mark; rfind from position 0 can match only at the start.
    EXPECT_EQ(text.rfind(got.substr(0, got.size() - 3), 0), 0u);  // a prefix of the text
    // A code point takes at most four bytes, so 200 of them and the mark stay within 803.
    EXPECT_LE(got.size(), kQuotedValueMaxChars * 4 + 3);
  }
  EXPECT_EQ(kQuotedValueMaxChars, 200u);
  EXPECT_EQ(kCutMark, "\xE2\x80\xA6");
}

}  // namespace
}  // namespace tl
