// Reading and writing Rect and SelectionResult, with the exact refusal texts.
#include <gtest/gtest.h>

#include "selection/types.h"

namespace tl::selection {
namespace {

// Pins how selection results are read from JSON, written back and printed for debugging, down to
// the exact wording of each refusal. A table drives read_selection_result through accepted and
// refused inputs, a second test does the same for the optional region, and the last sends values
// out through to_json_text and to_json and back in. The tests share no state and need no order.
TEST(SelectionTypes, ReaderTable) {
  // Refusals of the array form count elements after the kind has been taken off:
  // ["selected",[1,2,3,4],9] has three entries but reports length 2, and ["cancelled",1] reports
  // 1. Too few and too many elements are worded differently, so both sides of the limit have a
  // row.
  struct Case {
    // Coordinates must be JSON integers from 0 to 4294967295. One more, or -1, is refused as an
    // invalid value, while 2.0 is refused as an invalid type although it is whole; 12e0 also
    // counts as floating point and is reported as 12.0.
    const char* json;
    const char* expect;  // debug text of the value, or the refusal text
  } cases[] = {
      {R"({"kind":"cancelled","rect":{"x":1}})", "Cancelled"},
      {R"({"rect":{"height":4,"width":3,"y":2,"x":1},"kind":"selected"})",
       "Selected { rect: Rect { x: 1, y: 2, width: 3, height: 4 } }"},
      {R"({"kind":"selected","rect":{"x":0,"y":0,"width":0,"height":0}})",
       "Selected { rect: Rect { x: 0, y: 0, width: 0, height: 0 } }"},
      {R"({"kind":"selected","rect":[5,6,70,80]})", "Selected { rect: Rect { x: 5, y: 6, width: 70, height: 80 } }"},
      {R"({"kind":"failed","message":"a\"b\nc"})", R"(Failed { message: "a\"b\nc" })"},
      {R"(["selected",[1,2,3,4]])", "Selected { rect: Rect { x: 1, y: 2, width: 3, height: 4 } }"},
      {R"(["failed","x"])", R"(Failed { message: "x" })"},
      {R"(["cancelled"])", "Cancelled"},
      {R"({"kind":"selected","rect":[4294967295,0,0,0]})",
       "Selected { rect: Rect { x: 4294967295, y: 0, width: 0, height: 0 } }"},
      // refusals
      {R"("cancelled")", R"(invalid type: string "cancelled", expected internally tagged enum SelectionResult)"},
      {R"(null)", "invalid type: null, expected internally tagged enum SelectionResult"},
      {R"({})", "missing field `kind`"},
      {R"([])", "missing field `kind`"},
      {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":"Selected"})", "unknown variant `Selected`, expected one of `selected`, `cancelled`, `failed`"},
      {R"({"kind":"selected"})", "missing field `rect`"},
      {R"({"kind":"failed"})", "missing field `message`"},
      {R"({"kind":"failed","message":5})", "invalid type: integer `5`, expected a string"},
      {R"(["selected"])", "invalid length 0, expected struct variant SelectionResult::Selected with 1 element"},
      {R"(["failed"])", "invalid length 0, expected struct variant SelectionResult::Failed with 1 element"},
      {R"(["selected",[1,2,3,4],9])", "invalid length 2, expected 1 element in sequence"},
      {R"(["cancelled",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"kind":"selected","rect":true})", "invalid type: boolean `true`, expected struct Rect"},
      {R"({"kind":"selected","rect":{"x":1,"y":2,"height":4}})", "missing field `width`"},
      {R"({"kind":"selected","rect":[1,2,3]})", "invalid length 3, expected struct Rect with 4 elements"},
      {R"({"kind":"selected","rect":[1,2,3,4,5]})", "invalid length 5, expected 4 elements in sequence"},
      {R"({"kind":"selected","rect":[4294967296,0,0,0]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"kind":"selected","rect":[-1,0,0,0]})", "invalid value: integer `-1`, expected u32"},
      {R"({"kind":"selected","rect":[1.5,0,0,0]})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"kind":"selected","rect":[2.0,0,0,0]})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"kind":"selected","rect":[12e0,0,0,0]})", "invalid type: floating point `12.0`, expected u32"},
      {R"({"kind":"selected","rect":["1",0,0,0]})", R"(invalid type: string "1", expected u32)"},
  };
  for (const auto& c : cases) {
    auto r = read_selection_result(Json::parse(c.json));
    // Only a successful result may be dereferenced, so ok() picks which text is compared.
    EXPECT_EQ(r.ok() ? debug(*r) : r.error(), c.expect) << c.json;
  }
}

TEST(SelectionTypes, RegionReader) {
  EXPECT_EQ(debug(*read_region(Json(nullptr))), "None");
  EXPECT_EQ(debug(*read_region(Json::parse("[1,2,3,4]"))), "Some(Rect { x: 1, y: 2, width: 3, height: 4 })");
  // The same five-element array nested in a selected result is refused with "expected 4 elements
  // in sequence"; the two wordings are separate and both are fixed here.
  EXPECT_EQ(read_region(Json::parse("[1,2,3,4,5]")).error(), "invalid length 5, expected fewer elements in array");
  EXPECT_EQ(read_region(Json::parse(R"({"x":1,"y":2,"width":3})")).error(), "missing field `height`");
}

TEST(SelectionTypes, WrittenFormRoundTrips) {
  SelectionResult values[] = {Selected{{10, 20, 300, 200}}, Cancelled{}, Failed{"Fehler \"x\"\nzwei"}};
  // Compared as text, so member order counts: kind comes first, then x, y, width, height.
  const char* texts[] = {R"({"kind":"selected","rect":{"x":10,"y":20,"width":300,"height":200}})",
                         R"({"kind":"cancelled"})", R"({"kind":"failed","message":"Fehler \"x\"\nzwei"})"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(to_json_text(values[i]), texts[i]);
    auto back = read_selection_result(Json::parse(to_json_text(values[i])));
    // Stops here on a refusal, because the next line dereferences the result.
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, values[i]);
    // Skips the text step, so the reader must also accept the tree exactly as to_json builds it.
    EXPECT_EQ(*read_selection_result(to_json(values[i])), values[i]);
  }
  EXPECT_EQ(debug(values[2]), R"(Failed { message: "Fehler \"x\"\nzwei" })");
  // The length 8 is needed because the string holds a zero byte; without it the string would end
  // after "a". The last two bytes are one UTF-8 character and stay unescaped.
  EXPECT_EQ(debug_quoted(std::string("a\0b\tc\x01\xc3\xa4", 8)), R"("a\0b\tc\u{1}ä")");
}

}  // namespace
}  // namespace tl::selection
