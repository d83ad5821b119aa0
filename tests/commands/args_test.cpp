// The shared strict reader: scalar kinds, the struct reader's order rules and
// the texts other readers (Rect, requests) build on.
#include "shell/command_args.h"

#include <gtest/gtest.h>

namespace {

using tl::Json;

// Two required numbers and an optional label. A member that the JSON leaves out is never written,
// so `label` keeps "none"; the first accepted case relies on that.
struct Point3 {
  uint32_t x = 0, y = 0;
  std::string label = "none";
};

// Each row gives a member's name, whether it is required, and a setter that writes into `p`. The
// row order is also the element order of the array form, so `[5,6,"b"]` sets x, y and label in
// turn. Setters store at once, so a refusal can leave `p` partly filled. `too_many` only words the
// refusal of an array that is too long; one that is too short names the struct and its 3 elements.
tl::Status read_point(const Json& v, Point3& p, std::string_view too_many = "fewer elements in array") {
  return tl::args::read_struct(v, {"struct Point3", too_many},
                               {{"x", true,
                                 [&](const Json& j) -> tl::Status {
                                   auto r = tl::args::read_u32(j);
                                   if (!r) return tl::err(r.error());
                                   p.x = *r;
                                   return {};
                                 }},
                                {"y", true,
                                 [&](const Json& j) -> tl::Status {
                                   auto r = tl::args::read_u32(j);
                                   if (!r) return tl::err(r.error());
                                   p.y = *r;
                                   return {};
                                 }},
                                {"label", false, [&](const Json& j) -> tl::Status {
                                   auto r = tl::args::read_string(j);
                                   if (!r) return tl::err(r.error());
                                   p.label = *r;
                                   return {};
                                 }}});
}

TEST(StructReader, ObjectsAndArraysWithTheirRefusals) {
  struct Case {
    const char* json;
    const char* error;  // empty: accepted
    uint32_t x, y;
    const char* label;
  };
  // Refused rows are compared by text alone, so their numbers and label are fillers. Unknown
  // members such as "extra" are accepted.
  const Case cases[] = {
      {R"({"x":1,"y":2})", "", 1, 2, "none"},
      {R"({"y":2,"x":1,"label":"a","extra":null})", "", 1, 2, "a"},
      {R"([5,6,"b"])", "", 5, 6, "b"},
      // members are read in byte order of their keys: "label" before "x" and "y"
      {R"({"y":1.5,"x":1,"label":3})", "invalid type: integer `3`, expected a string", 0, 0, ""},
      {R"({"x":-1,"y":1.5})", "invalid value: integer `-1`, expected u32", 0, 0, ""},
      // missing members are reported afterwards, in declared order
      {R"({"label":"a"})", "missing field `x`", 0, 0, ""},
      {R"({"x":1})", "missing field `y`", 0, 0, ""},
      {R"([1])", "invalid length 1, expected struct Point3 with 3 elements", 0, 0, ""},
      {R"([1,2,"c",4])", "invalid length 4, expected fewer elements in array", 0, 0, ""},
      {R"("1,2")", "invalid type: string \"1,2\", expected struct Point3", 0, 0, ""},
      {R"(null)", "invalid type: null, expected struct Point3", 0, 0, ""},
      {R"([1,2.0,"c"])", "invalid type: floating point `2.0`, expected u32", 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // A fresh value for each case, since a label left from the row before would hide a missing
    // default.
    Point3 p;
    auto status = read_point(Json::parse(c.json), p);
    if (*c.error == 0) {
      ASSERT_TRUE(status.ok()) << status.error();
      EXPECT_EQ(p.x, c.x);
      EXPECT_EQ(p.y, c.y);
      EXPECT_EQ(p.label, c.label);
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error(), c.error);
    }
  }
  Point3 p;
  EXPECT_EQ(read_point(Json::parse("[1,2,\"c\",4]"), p, "3 elements in sequence").error(),
            "invalid length 4, expected 3 elements in sequence");
}

TEST(ValueDescriptions, EscapeStringsAndKeepWholeFloatsRecognisable) {
  EXPECT_EQ(tl::args::describe(Json::parse(R"("a\"b\\c\nd\u0001")")), R"(string "a\"b\\c\nd\u{1}")");
  // The kept `.0` tells this value apart from the integer 12 in a refusal.
  EXPECT_EQ(tl::args::describe(Json::parse("12.0")), "floating point `12.0`");
  EXPECT_EQ(tl::args::describe(Json::parse("-0.25")), "floating point `-0.25`");
  EXPECT_EQ(tl::args::describe(Json::parse("{}")), "map");
  EXPECT_EQ(tl::args::describe(Json::parse("true")), "boolean `true`");
}

TEST(ArgumentObject, RepeatedMembersAreRefusedForTheirTopLevelKey) {
  // `q` is repeated three levels down, yet the refusal is filed under "request", so "a" and "b"
  // stay usable.
  auto parsed = tl::args::parse_arguments(R"({"a":1,"request":{"history":[{"q":1,"q":2}]},"b":2})");
  ASSERT_TRUE(parsed.ok());
  ASSERT_EQ(parsed->refused.size(), 1u);
  EXPECT_EQ(parsed->refused.at("request"), "duplicate field `q`");
  // The same key in sibling objects or in separate array elements is no repetition.
  auto fine = tl::args::parse_arguments(R"({"a":{"x":1},"b":{"x":1},"c":[{"x":1},{"x":2}]})");
  ASSERT_TRUE(fine.ok());
  EXPECT_TRUE(fine->refused.empty());
  EXPECT_FALSE(tl::args::parse_arguments("3").ok());
  // A blank body counts as no arguments, whereas the number 3 above is an error.
  EXPECT_TRUE(tl::args::parse_arguments("  ").ok());
}

}  // namespace
