/*
 * Checks that format fills each {} from the arguments in turn, leaves a placeholder without an
 * argument as written, turns {{}} into literal braces and drops surplus arguments.
 */
#include "util/format.h"

#include <gtest/gtest.h>

TEST(Format, FillsPlaceholdersInOrder) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {tl::format("Aufnahme {} ist nicht vorhanden", 3), "Aufnahme 3 ist nicht vorhanden"},
      {tl::format("Bereich {} liegt außerhalb des Bildes {}x{}", "r", 10, 20), "Bereich r liegt außerhalb des Bildes 10x20"},
      {tl::format("no args {}"), "no args {}"},
      {tl::format("{{}} {}", 1), "{} 1"},
      {tl::format("{} extra", 1, 2), "1 extra"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}
