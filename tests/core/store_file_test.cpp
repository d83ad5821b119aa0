/*
 * Compares the text serialize_store builds from top-level keys and Json values with whole expected
 * strings, so a change of indent, key order, escaping or number form shows up as a failed test.
 * The tests look at the returned bytes alone; they open no file and share no state.
 */
#include "store_file/store_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tl::store_file {
namespace {

TEST(SerializeStore, WritesThePartExampleByteForByte) {
  StoreEntries entries{{"settings", Json{{"a", 1}, {"b", Json::array({true})}}}};
  auto bytes = serialize_store(entries);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes,
            "{\n"
            "  \"settings\": {\n"
            "    \"a\": 1,\n"
            "    \"b\": [\n"
            "      true\n"
            "    ]\n"
            "  }\n"
            "}");
}

TEST(SerializeStore, SortsNestedKeysAndWritesValuesInTheirFileForm) {
  // Members arrive out of order at every level; the writer sorts them byte-wise.
  Json doc = Json::parse(R"({"z":{"y":1,"b":{"d":2,"c":3}},"B":"x","a":[]})");
  doc["float"] = 3.0;
  // A whole-numbered double keeps its decimal point, "0.0" and not "0", so it is read back as a
  // float and not as an integer.
  doc["zero"] = 0.0;
  doc["third"] = 1.0 / 3.0;
  doc["big"] = 1e300;
  doc["neg"] = -42;
  // JSON has no form for NaN; null is written in its place and the call still succeeds.
  doc["nan"] = std::numeric_limits<double>::quiet_NaN();
  // The tab, quotes, backslash and control byte are escaped; the slash and the UTF-8 letters stay
  // as they are.
  doc["text"] = "Größe\tÄ/\"q\"\\\x01";
  doc["empty"] = Json::object();
  auto bytes = serialize_store({{"settings", doc}});
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes,
            "{\n"
            "  \"settings\": {\n"
            "    \"B\": \"x\",\n"
            "    \"a\": [],\n"
            "    \"big\": 1e+300,\n"
            "    \"empty\": {},\n"
            "    \"float\": 3.0,\n"
            "    \"nan\": null,\n"
            "    \"neg\": -42,\n"
            "    \"text\": \"Größe\\tÄ/\\\"q\\\"\\\\\\u0001\",\n"
            "    \"third\": 0.3333333333333333,\n"
            "    \"z\": {\n"
            "      \"b\": {\n"
            "        \"c\": 3,\n"
            "        \"d\": 2\n"
            "      },\n"
            "      \"y\": 1\n"
            "    },\n"
            "    \"zero\": 0.0\n"
            "  }\n"
            "}");
  // Read back it is the same document (the float keeps its value).
  Json back = Json::parse(*bytes);
  EXPECT_EQ(back["settings"]["third"].get<double>(), 1.0 / 3.0);
  EXPECT_EQ(bytes->substr(bytes->size() - 2), "\n}");
}

TEST(SerializeStore, SeveralTopLevelKeysAreSeparatedByCommas) {
  auto bytes = serialize_store({{"a", true}, {"b", Json::array()}, {"c", "ü"}});
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, "{\n  \"a\": true,\n  \"b\": [],\n  \"c\": \"ü\"\n}");
}

TEST(SerializeStore, RefusesAnEmptyStore) {
  // No entries give an error and not "{}", so a caller gets no bytes it could write over a file.
  auto bytes = serialize_store({});
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "empty store not written (its file was missing or unreadable when opened)");
}

}  // namespace
}  // namespace tl::store_file
