// The shared reader of outside JSON: deep nesting and library errors become a refusal
// with the reader's own text, never an exception or a crash later.
#include "util/outside_json.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using tl::Json;
using tl::kMaxJsonDepth;
using tl::read_json;

// Closes as many arrays as it opens, so the text is valid JSON apart from its depth: nested(2,
// "1") gives [[1]].
std::string nested(size_t levels, std::string_view inner = "") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

TEST(OutsideJson, RefusesWhatTheLibraryWouldThrowOrWhatWouldOverflowTheStackLater) {
  struct Case {
    std::string name, text, message;
    // Counted from 1: in {"a":} the stray closing brace is byte 6.
    size_t byte;
  };
  const std::string too_deep = "the JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels at byte ";
  // The depth error names the first bracket past the limit, so nested(100000) fails at byte
  // kMaxJsonDepth + 1. Below "settings" the object is itself one level and its opening text takes
  // 12 bytes, so the last permitted count of arrays is one too many and fails at kMaxJsonDepth +
  // 12. A number out of range is reported at its last byte: 1e400 covers bytes 14 to 18. The NUL
  // case passes a length because a plain literal would end at the NUL.
  const Case cases[] = {
      {"100k nested arrays", nested(100000), too_deep + std::to_string(kMaxJsonDepth + 1), kMaxJsonDepth + 1},
      {"200k nested objects and arrays", std::string(100000, '[') + "{\"a\":" + nested(100000), too_deep + std::to_string(kMaxJsonDepth + 1),
       kMaxJsonDepth + 1},
      {"deep below a member", "{\"settings\":" + nested(kMaxJsonDepth) + "}", too_deep + std::to_string(kMaxJsonDepth + 12),
       kMaxJsonDepth + 12},
      {"number beyond the double range", "{\"requestId\":1e400}", "number overflow parsing '1e400'", 18},
      {"negative number beyond the range", "[1,-1e999]", "number overflow parsing '-1e999'", 9},
      {"syntax", "{\"a\":}", "parse error at line 1, column 6: syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal", 6},
      {"a NUL byte after a whole value", std::string("{}\0{\"x\":", 7), "the JSON holds a NUL byte at byte 3", 3},
      {"empty", "", "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal", 1},
      // The text where the reader stopped is quoted, cut to 200 characters and marked.
      {"an unfinished long string", "[\"" + std::string(300000, 'q'),
       "parse error at line 1, column 300003: syntax error while parsing value - invalid string: missing closing quote; "
       "last read: '\"" + std::string(199, 'q') + "…'",
       300003},
      {"a long string with a line break", "[\"" + std::string(300000, 'a') + "\n\"]",
       "parse error at line 2, column 0: syntax error while parsing value - invalid string: control character U+000A "
       "(LF) must be escaped to \\u000A or \\n; last read: '\"" + std::string(199, 'a') + "…'",
       300003},
      {"a long number beyond the double range", "[" + std::string(300000, '9') + "e999]",
       "number overflow parsing '" + std::string(200, '9') + "…'", 300005},
  };
  for (const auto& c : cases) {
    auto read = read_json(c.text);
    // An ASSERT, because the checks after it read error(), which needs a failed read.
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.error().message, c.message) << c.name;
    EXPECT_EQ(read.error().byte, c.byte) << c.name;
    EXPECT_EQ(read.error().message.find("json.exception"), std::string::npos) << c.name;
  }
}

TEST(OutsideJson, KeepsEveryDepthUpToTheLimitAndBracketsInStrings) {
  auto deepest = read_json(nested(kMaxJsonDepth));
  ASSERT_TRUE(deepest.ok()) << deepest.error().message;
  Json copy = *deepest;  // copying and dumping recurse: the limit leaves room for both
  // Each level is one opening and one closing bracket in the compact dump, hence twice the depth.
  EXPECT_EQ(copy.dump().size(), 2 * kMaxJsonDepth);

  // Brackets inside strings, escaped quotes and backslashes do not count.
  std::string in_strings = "[\"" + std::string(100000, '[') + "\\\"[[\\\\\",\"\\\\\"," + nested(kMaxJsonDepth - 1) + "]";
  // The outer array adds one level to nested(kMaxJsonDepth - 1), so this sits exactly at the
  // limit; one string bracket counted by mistake would refuse it.
  auto read = read_json(in_strings);
  ASSERT_TRUE(read.ok()) << read.error().message;
  // The four characters after the run of brackets are a quote, two brackets and a backslash, once
  // unescaped.
  EXPECT_EQ((*read)[0].get<std::string>().size(), 100000u + 4u);
  EXPECT_EQ((*read)[1], "\\");
}

TEST(OutsideJson, PassesTheCallbackThrough) {
  int keys = 0;
  // Returning true keeps every parsed value; the keys a, b and c each raise one key event, the
  // nested one included.
  auto read = read_json(R"({"a":{"b":1},"c":2})", [&](int, Json::parse_event_t e, Json&) {
    keys += e == Json::parse_event_t::key;
    return true;
  });
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(keys, 3);
  EXPECT_EQ(tl::read_json_value("[1e400]").error(), "number overflow parsing '1e400'");
}

TEST(OutsideJson, ExceptionTextsLeaveTheLibraryPrefixOut) {
  try {
    (void)Json(7).get<std::string>();
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_EQ(tl::exception_text(e), "type must be string, but is number");
  }
  // The prefix goes by the type of the exception, not by its text: a runtime_error that merely
  // looks alike keeps its words.
  EXPECT_EQ(tl::exception_text(std::runtime_error("[json.exception.x] stays when not the library's")),
            "[json.exception.x] stays when not the library's");
}

}  // namespace
