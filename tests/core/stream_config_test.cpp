/*
 * Covers the JSON form of a stream configuration in both directions, and the equality that the
 * round trip relies on. Writing is compared as exact text and takes odd values as they come, apart
 * from point sizes that are not finite. Reading is strict about missing keys and wrong types,
 * gives nullopt for them, and passes over keys it does not know. Most cases start from one valid
 * sample and change a single thing, so a failure points at one field.
 */
#include "core/stream_config.hpp"

#include "hex_bytes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>

namespace vemra {
namespace {

// Returned by value, so a test can change its copy freely. The pixel size is three times the point
// size: 1170 / 390 and 2532 / 844.
StreamConfig iPhoneConfig() { return {"avc1.640028", "AWQAKP/h", 1170, 2532, 390, 844, "portrait"}; }

// The comparison is byte for byte, so key order, the absence of spaces, the escaped slash and 390
// instead of 390.0 are all part of the format.
TEST(StreamConfigTest, JsonIsCompactWithSortedKeys) {
  const struct {
    const char* name;
    StreamConfig config;
    std::string expected;
  } cases[] = {
      {"integral point size", iPhoneConfig(),
       R"({"codec":"avc1.640028","description":"AWQAKP\/h","height":2532,"orientation":"portrait",)"
       R"("pointHeight":844,"pointWidth":390,"width":1170})"},
      {"fractional point size, +, = and / in Base64",
       {"avc1.42c01e", "a+b/c=", 1280, 720, 402.5, 226.25, "landscape-left"},
       R"({"codec":"avc1.42c01e","description":"a+b\/c=","height":720,"orientation":"landscape-left",)"
       R"("pointHeight":226.25,"pointWidth":402.5,"width":1280})"},
      {"values are not validated",
       {"", "", 0, -1, 0, 0, "sideways"},
       R"({"codec":"","description":"","height":-1,"orientation":"sideways","pointHeight":0,"pointWidth":0,"width":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::textOf(c.config.json()), c.expected);
  }
}

// JSON has no number for NaN or infinity. One such value empties the whole object; the other
// fields are not written without it.
TEST(StreamConfigTest, NonFinitePointSizeGivesEmptyObject) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each pair has one bad value beside a good one, so width and height are each shown to be
  // checked. Naming std::pair in the first element lets the braced ones after it take its type.
  for (const auto& [width, height] : {std::pair{nan, 844.0}, {390.0, nan}, {inf, 844.0}, {390.0, -inf}}) {
    StreamConfig config = iPhoneConfig();
    config.pointWidth = width;
    config.pointHeight = height;
    EXPECT_EQ(test::textOf(config.json()), "{}");
  }
}

TEST(StreamConfigTest, EqualOnlyWhenEveryFieldIsEqual) {
  EXPECT_EQ(iPhoneConfig(), iPhoneConfig());
  // One change for each of the seven fields; a new field needs its own entry here. The step from
  // 844 to 843.999 shows that sizes are compared without tolerance.
  const std::function<void(StreamConfig&)> changes[] = {
      [](StreamConfig& c) { c.codec = "avc1.640029"; },
      [](StreamConfig& c) { c.description += "="; },
      [](StreamConfig& c) { c.width += 1; },
      [](StreamConfig& c) { c.height -= 1; },
      [](StreamConfig& c) { c.pointWidth = 390.5; },
      [](StreamConfig& c) { c.pointHeight = 843.999; },
      [](StreamConfig& c) { c.orientation = "landscape-right"; },
  };
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    // A fresh sample each time keeps the changes from adding up, which would hide a field that
    // equality ignores.
    StreamConfig changed = iPhoneConfig();
    changes[i](changed);
    EXPECT_NE(changed, iPhoneConfig()) << "field " << i;
  }
}

TEST(StreamConfigTest, DecodesItsOwnJson) {
  // These values break easily on the way: 1.0 / 3.0 needs enough digits to read back as the same
  // double, and the largest int64 would be rounded to 2^63 if it passed through a double.
  const StreamConfig configs[] = {
      iPhoneConfig(),
      {"avc1.42c01e", "a+b/c=\"\\", 1280, 720, 402.5, 1.0 / 3.0, "portrait-upside-down"},
      {"", "caf\xC3\xA9", 0, std::numeric_limits<std::int64_t>::max(), 0.1, 1e300, ""},
  };
  for (const auto& config : configs) {
    const Bytes json = config.json();
    EXPECT_EQ(StreamConfig::fromJson(test::textOf(json)), config) << test::textOf(json);
  }
}

TEST(StreamConfigTest, DecodingRejectsMissingKeysWrongTypesAndBadText) {
  const std::string complete = test::textOf(iPhoneConfig().json());
  const char* keys[] = {"codec", "description", "width", "height", "pointWidth", "pointHeight", "orientation"};
  for (const char* key : keys) {
    // Parsed anew for each key, so exactly one key is missing at a time.
    auto object = nlohmann::json::parse(complete);
    object.erase(key);
    EXPECT_EQ(StreamConfig::fromJson(object.dump()), std::nullopt) << "without " << key;
  }
  // Nothing is converted to fit: "1170" is not read as a number and 1170.5 is not cut to 1170. The
  // height is 2^63, one more than an int64 can hold.
  const std::pair<const char*, nlohmann::json> wrongTypes[] = {
      {"codec", 5},
      {"description", nullptr},
      {"width", "1170"},
      {"width", 1170.5},
      {"height", 9223372036854775808u},
      {"pointWidth", "390"},
      {"pointHeight", true},
      {"orientation", nlohmann::json::array({"portrait"})},
  };
  for (const auto& [key, value] : wrongTypes) {
    auto object = nlohmann::json::parse(complete);
    object[key] = value;
    EXPECT_EQ(StreamConfig::fromJson(object.dump()), std::nullopt) << key << " = " << value.dump();
  }
  // The last two are an object cut off after a key and a complete object with more text behind it.
  for (const char* text : {"", "[]", "null", R"({"codec":)", "{} {}"}) {
    EXPECT_EQ(StreamConfig::fromJson(text), std::nullopt) << text;
  }
}

TEST(StreamConfigTest, DecodingIgnoresUnknownKeys) {
  auto object = nlohmann::json::parse(test::textOf(iPhoneConfig().json()));
  object["frameRate"] = 60;
  EXPECT_EQ(StreamConfig::fromJson(object.dump()), iPhoneConfig());
}

} // namespace
} // namespace vemra
