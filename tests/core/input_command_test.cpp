/*
 * Feeds JSON lines to the input command parser and compares either the resulting command or the
 * exact text of the error it throws. The two large tables hold most of the rules: one lists lines
 * that must be accepted with the command each gives, the other lists lines that must be refused
 * with their message. The remaining tests cover what a table row shows poorly, such as the sign of
 * zero, cutting long text at a character boundary, and the wire name of every enum case. Numbers,
 * errors, command equality and enum names are also tested directly, without going through a whole
 * line.
 */
#include "core/input_command.hpp"

#include "core/echoed_value.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace vemra {

// Readable failure output for the tables below.
void PrintTo(const InputCommand& command, std::ostream* out) {
  *out << "case " << command.value.index();
  // get_if gives null when the command holds another alternative, so kinds other than touch and
  // text print just their index.
  if (const auto* touch = std::get_if<InputCommand::Touch>(&command.value)) {
    *out << " touch " << rawValue(touch->phase) << " " << touch->x << "," << touch->y;
    if (touch->second) {
      *out << " second " << touch->second->x << "," << touch->second->y;
    }
  } else if (const auto* text = std::get_if<InputCommand::Text>(&command.value)) {
    *out << " text of " << text->text.size() << " bytes";
  }
}

namespace {

using Command = InputCommand;
using nlohmann::json;

// Leaving out the second point builds a one-finger touch, which is not equal to a touch whose
// second point happens to match the first.
Command touch(TouchPhase phase, double x, double y, std::optional<UnitPoint> second = std::nullopt) {
  return {Command::Touch{phase, x, y, second}};
}
Command text(std::string value) { return {Command::Text{std::move(value)}}; }

// The line is a plain C string here, so a row with an embedded NUL would be cut short. Such rows
// belong in the rejected table, which uses std::string.
struct Accepted {
  const char* line;
  Command expected;
};

// Coordinates are clamped to 0 through 1, not refused: x -3 becomes 0 and y 7 becomes 1. A second
// point counts only when both x2 and y2 are usable numbers; otherwise it is dropped and the touch
// stands with one point. Unknown keys are ignored, even when they hold a number too large for a
// double, such as 1e999.
const Accepted acceptedLines[] = {
    {R"({"type":"touch","phase":"down","x":0.25,"y":0.75})", touch(TouchPhase::down, 0.25, 0.75)},
    {R"({"type":"touch","phase":"move","x":-3,"y":7,"x2":0.5,"y2":2})",
     touch(TouchPhase::move, 0, 1, UnitPoint{0.5, 1})},
    {R"({"type":"touch","phase":"up","x":0.5,"y":0.5,"x2":0.1})", touch(TouchPhase::up, 0.5, 0.5)},
    {R"({"type":"touch","phase":"up","x":0.5,"y":0.5,"x2":"0.1","y2":0.2})", touch(TouchPhase::up, 0.5, 0.5)},
    {R"({"type":"touch","phase":"down","x":1,"y":0})", touch(TouchPhase::down, 1, 0)},
    {R"({"type":"touch","phase":"down","x":2.5E-1,"y":-1e-300})", touch(TouchPhase::down, 0.25, 0)},
    {R"({"type":"touch","phase":"down","x":18446744073709551615,"y":-9223372036854775808})",
     touch(TouchPhase::down, 1, 0)},
    // Keys are read at the top level only, and the later of two equal keys wins.
    {R"({"type":"touch","nested":{"x":0.9,"phase":"up"},"phase":"down","x":0.1,"y":0.2})",
     touch(TouchPhase::down, 0.1, 0.2)},
    {R"({"type":"touch","phase":"down","x":0.1,"x":0.9,"y":0.2})", touch(TouchPhase::down, 0.9, 0.2)},
    {R"({"type":"text","type":"keyframe"})", {Command::KeyFrame{}}},
    {R"({"type":"key","key":[1,2],"key":"tab"})", {Command::KeyPress{Key::tab}}},
    {" \t{ \"type\" : \"keyframe\" }\r\n ", {Command::KeyFrame{}}},
    {R"({"type":"keyframe","extra":1})", {Command::KeyFrame{}}},
    {R"({"type":"keyframe","extra":1e999})", {Command::KeyFrame{}}},
    {R"({"type":"touch","phase":"up","x":0.5,"y":0.5,"x2":-1e999,"y2":0.2,"big":[1e400,"\"1e400"]})",
     touch(TouchPhase::up, 0.5, 0.5)},
    {R"({"type":"text","text":""})", text("")},
    {R"({"type":"text","text":"a\nb\u00e9\ud83d\ude00\/"})", text("a\nb\xc3\xa9\xf0\x9f\x98\x80/")},
    {R"({"type":"key","key":"escape"})", {Command::KeyPress{Key::escape}}},
    {R"({"type":"button","button":"app-switch"})", {Command::ButtonPress{Button::appSwitch}}},
    {R"({"type":"rotate","direction":"right"})", {Command::Rotate{RotateDirection::right}}},
};

TEST(InputCommandParse, AcceptsTable) {
  for (const Accepted& row : acceptedLines) {
    // Puts the input line into the failure message, since the rows have no names.
    SCOPED_TRACE(row.line);
    EXPECT_EQ(Command::parse(row.line), row.expected);
  }
}

// Both members own their text because some rows are joined at run time and some contain a NUL,
// which a C string could not carry.
struct Rejected {
  std::string line;
  std::string description;
};

// The first row has both a bad phase and a bad x and expects the phase message, so the phase is
// checked first. A key or button that is not a string is echoed as compact JSON, so 5.0 shows as
// 5, while a missing one shows as an empty name; a type that is not a string also shows as empty.
// A number beyond the range of a double keeps its original spelling, as in 1e400. The rows built
// with a length of 20 do so to keep their NUL inside the string.
const Rejected rejectedLines[] = {
    {R"({"type":"touch","phase":"tap","x":"a"})", "invalid input: touch phase must be down, move or up"},
    {R"({"type":"touch","x":0,"y":0})", "invalid input: touch phase must be down, move or up"},
    {R"({"type":"touch","phase":1,"x":0,"y":0})", "invalid input: touch phase must be down, move or up"},
    {R"({"type":"touch","phase":"Down","x":0,"y":0})", "invalid input: touch phase must be down, move or up"},
    {R"({"type":"touch","phase":"down","x":true,"y":0})", "invalid input: touch needs numeric x and y"},
    {R"({"type":"touch","phase":"down","x":"0.5","y":0})", "invalid input: touch needs numeric x and y"},
    {R"({"type":"touch","phase":"down","x":0.5})", "invalid input: touch needs numeric x and y"},
    {R"({"type":"touch","phase":"down","x":null,"y":0})", "invalid input: touch needs numeric x and y"},
    {R"({"type":"touch","phase":"down","x":[0.5],"y":0})", "invalid input: touch needs numeric x and y"},
    {R"({"type":"text"})", "invalid input: text needs a string"},
    {R"({"type":"text","text":5})", "invalid input: text needs a string"},
    {R"({"type":"text","text":["a"]})", "invalid input: text needs a string"},
    {R"({"type":"key","key":"Enter"})", R"(invalid input: unknown key "Enter")"},
    {R"({"type":"key"})", R"(invalid input: unknown key "")"},
    {R"({"type":"key","key":""})", R"(invalid input: unknown key "")"},
    {R"({"type":"key","key":5})", R"(invalid input: unknown key "5")"},
    {R"({"type":"key","key":-12})", R"(invalid input: unknown key "-12")"},
    {R"({"type":"key","key":5.0})", R"(invalid input: unknown key "5")"},
    {R"({"type":"key","key":2.5e-1})", R"(invalid input: unknown key "0.25")"},
    {R"({"type":"key","key":18446744073709551615})", R"(invalid input: unknown key "18446744073709551615")"},
    {R"({"type":"key","key":true})", R"(invalid input: unknown key "true")"},
    {R"({"type":"key","key":null})", R"(invalid input: unknown key "null")"},
    {R"({"type":"key","key":{}})", R"(invalid input: unknown key "{}")"},
    {R"({"type":"key","key":[ 1, "a\"" , {"b" : [null,false]}, [] ]})",
     R"(invalid input: unknown key "[1,"a\"",{"b":[null,false]},[]]")"},
    {R"({"type":"key","key":"enter","key":"nope"})", R"(invalid input: unknown key "nope")"},
    {R"({"type":"button","button":"Home"})", R"(invalid input: unknown button "Home")"},
    {R"({"type":"button"})", R"(invalid input: unknown button "")"},
    {R"({"type":"button","button":7})", R"(invalid input: unknown button "7")"},
    {R"({"type":"rotate"})", "invalid input: rotate direction must be left or right"},
    {R"({"type":"rotate","direction":"up"})", "invalid input: rotate direction must be left or right"},
    {"{}", R"(unknown input type "")"},
    {R"({"type":7})", R"(unknown input type "")"},
    {R"({"type":null})", R"(unknown input type "")"},
    {R"({"type":"Touch"})", R"(unknown input type "Touch")"},
    // Values are echoed: escaped, and cut when long.
    {R"({"type":"a\nb"})", R"(unknown input type "a\nb")"},
    {R"({"type":"a\u0000b\u0085"})", R"(unknown input type "a\u0000b\u0085")"},
    {R"({"type":"key","key":"a\r\nb\u001b[31m"})", R"(invalid input: unknown key "a\r\nb\u001b[31m")"},
    {R"({"type":")" + std::string(1000, 'x') + R"("})",
     R"(unknown input type ")" + std::string(maxEchoedBytes, 'x') + "\u2026 (1000 bytes in all)\""},
    {R"({"type":{"type":"touch"}})", R"(unknown input type "")"},
    {R"({"kind":"touch"})", R"(unknown input type "")"},
    {"[1,2]", "input line is not a JSON object"},
    {R"("touch")", "input line is not a JSON object"},
    {"null", "input line is not a JSON object"},
    {"1", "input line is not a JSON object"},
    {R"({"type":)", "input line is not a JSON object"},
    {"hello", "input line is not a JSON object"},
    {"", "input line is not a JSON object"},
    {"   ", "input line is not a JSON object"},
    {R"({"type":"keyframe"} x)", "input line is not a JSON object"},
    {R"({"type":"keyframe"}{})", "input line is not a JSON object"},
    {R"({"type":"keyframe",})", "input line is not a JSON object"},
    {R"({'type':'keyframe'})", "input line is not a JSON object"},
    {"{\"type\":\"text\",\"text\":\"\xff\"}", "input line is not a JSON object"},
    {std::string("{\"type\":\"keyframe\"}\0", 20), "input line is not a JSON object"},
    {std::string("{\"type\":\"key\0frame\"}", 20), "input line is not a JSON object"},
    // Beyond the range of a double: a value, but not a number.
    {R"({"type":"touch","phase":"down","x":0.5,"y":-1e400})", "invalid input: touch needs numeric x and y"},
    {R"({"type":"touch","phase":"down","x":1E+309,"y":0.5})", "invalid input: touch needs numeric x and y"},
    {R"({"type":1e400})", R"(unknown input type "")"},
    {R"({"type":"key","key":1e400})", R"(invalid input: unknown key "1e400")"},
    {R"({"type":"key","key":["1e999",1e999,null,{"n":-2E+999},null,0.5]})",
     R"(invalid input: unknown key "["1e999",1e999,null,{"n":-2E+999},null,0.5]")"},
    {R"({"type":"touch","phase":"down","y":0.5,"x":-)" + std::string(309, '9') + "}",
     "invalid input: touch needs numeric x and y"},
    {R"({"type":"keyframe","extra":1e999,})", "input line is not a JSON object"},
    {R"([1e999])", "input line is not a JSON object"},
};

TEST(InputCommandParse, RejectsTableWithExactText) {
  for (const Rejected& row : rejectedLines) {
    SCOPED_TRACE(row.line);
    try {
      Command::parse(row.line);
      // Reached only if parse returns. Without it a line that is wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const ParseError& error) {
      // The whole message is compared, so rewording an error or changing its quoting means
      // changing the table too.
      EXPECT_EQ(std::string(error.what()), row.description);
    }
  }
}

TEST(InputCommandParse, ClampsNegativeZeroToPositiveZero) {
  // Negative zero is spelled as a fraction, as an integer and with an exponent, since a JSON
  // reader may take different paths for each.
  const Command command = Command::parse(R"({"type":"touch","phase":"down","x":-0.0,"y":-0,"x2":-0.0,"y2":-0e5})");
  // Refers into command, which has to stay alive for the checks below. std::get throws if the line
  // was read as another kind of command.
  const auto& touch = std::get<Command::Touch>(command.value);
  // Must hold before the loop reads through the optional.
  ASSERT_TRUE(touch.second);
  for (double coordinate : {touch.x, touch.y, touch.second->x, touch.second->y}) {
    EXPECT_EQ(coordinate, 0.0);
    // The comparison above cannot tell the two zeros apart, because -0.0 == 0.0 is true. Only the
    // sign bit shows whether the minus was removed.
    EXPECT_FALSE(std::signbit(coordinate));
  }
}

TEST(InputCommandParse, EveryWireNameReadsAsItsCase) {
  // Walking allCases means an enum case listed there is tested without editing this file.
  for (TouchPhase phase : allCases<TouchPhase>()) {
    // The name is spliced in without escaping, which works as long as wire names contain no
    // quotes, backslashes or control characters.
    const std::string line = R"({"type":"touch","x":0.5,"y":0.5,"phase":")" + std::string(rawValue(phase)) + "\"}";
    EXPECT_EQ(Command::parse(line), touch(phase, 0.5, 0.5)) << line;
  }
  for (Key key : allCases<Key>()) {
    const std::string line = R"({"type":"key","key":")" + std::string(rawValue(key)) + "\"}";
    EXPECT_EQ(Command::parse(line), Command{Command::KeyPress{key}}) << line;
  }
  for (Button button : allCases<Button>()) {
    const std::string line = R"({"type":"button","button":")" + std::string(rawValue(button)) + "\"}";
    EXPECT_EQ(Command::parse(line), Command{Command::ButtonPress{button}}) << line;
  }
  for (RotateDirection direction : allCases<RotateDirection>()) {
    const std::string line = R"({"type":"rotate","direction":")" + std::string(rawValue(direction)) + "\"}";
    EXPECT_EQ(Command::parse(line), Command{Command::Rotate{direction}}) << line;
  }
}

// Going through dump escapes the line breaks in the test strings, which would not be valid inside
// a JSON string as raw characters.
std::string textLine(const std::string& value) { return json{{"type", "text"}, {"text", value}}.dump(); }

TEST(InputCommandParse, TruncatesTextToMaxCharacters) {
  // One short of the limit, so whatever is appended next becomes character 4000 and anything after
  // that must go.
  const std::string a3999(3999, 'a');
  const std::string combiningE = "e\xcc\x81";                                                            // e + U+0301
  // Three four-byte emoji and two three-byte joiners: 18 bytes that count as one character. A
  // limit on bytes or code points would cut through the middle.
  const std::string family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"; // ZWJ sequence
  // With two flags after 3999 letters, the four indicators must pair up as two flags. The first is
  // character 4000 and stays whole, and the second is dropped.
  const std::string flag = "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5"; // two regional indicators
  std::string crlf4000;
  for (int i = 0; i < 4000; ++i) {
    // Builds 8000 bytes that are 4000 characters, so a byte limit would lose half of them.
    crlf4000 += "\r\n";
  }
  const struct {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"4000 ascii kept", std::string(4000, 'a'), std::string(4000, 'a')},
      {"4001 ascii cut", std::string(4001, 'a'), std::string(4000, 'a')},
      {"combining cluster at the cut", a3999 + combiningE + "b", a3999 + combiningE},
      {"ZWJ family at the cut", a3999 + family + "b", a3999 + family},
      {"flag after the cut", a3999 + "a" + flag, std::string(4000, 'a')},
      {"two flags across the cut", a3999 + flag + flag, a3999 + flag},
      {"CR LF is one character", a3999 + "\r\nb", a3999 + "\r\n"},
      {"4000 CR LF pairs", crlf4000 + "x", crlf4000},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The result is compared as a whole command, so text that is too long must be shortened
    // without an error.
    EXPECT_EQ(Command::parse(textLine(row.input)), text(row.expected));
  }
}

TEST(InputCommandNumber, AcceptsOnlyFiniteJsonNumbers) {
  const double infinity = std::numeric_limits<double>::infinity();
  const struct {
    // Values are built directly because JSON text has no spelling for infinity or NaN, though a
    // json object can hold them. Booleans and numeric strings must not be converted.
    json value;
    // The largest 64-bit integer is not exact as a double; it and the expected literal both round
    // to 2^64 and so compare equal.
    std::optional<double> expected;
  } cases[] = {
      {json(1), 1.0},
      {json(-2.5e3), -2500.0},
      {json(std::numeric_limits<std::uint64_t>::max()), 18446744073709551615.0},
      {json(infinity), std::nullopt},
      {json(-infinity), std::nullopt},
      {json(std::nan("")), std::nullopt},
      {json(true), std::nullopt},
      {json(false), std::nullopt},
      {json("0.5"), std::nullopt},
      {json(nullptr), std::nullopt},
      {json::array({1}), std::nullopt},
      {json::object(), std::nullopt},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(Command::number(&row.value), row.expected) << row.value.dump();
  }
  // A null pointer is different from the JSON null in the table: there is no value at all, and the
  // answer is still an empty optional, not a crash.
  EXPECT_EQ(Command::number(nullptr), std::nullopt);
}

TEST(ParseError, DescriptionAndEqualityFollowCaseAndValue) {
  EXPECT_STREQ(ParseError::unknownType("Touch").what(), R"(unknown input type "Touch")");
  EXPECT_STREQ(ParseError::invalid("text needs a string").what(), "invalid input: text needs a string");
  EXPECT_STREQ(ParseError::notJSON().what(), "input line is not a JSON object");

  // Equality takes in both the kind and the value: the same text "x" under two kinds is unequal,
  // as are two texts under one kind.
  EXPECT_EQ(ParseError::unknownType("x"), ParseError::unknownType("x"));
  EXPECT_NE(ParseError::unknownType("x"), ParseError::unknownType("y"));
  EXPECT_NE(ParseError::unknownType("x"), ParseError::invalid("x"));
  EXPECT_EQ(ParseError::notJSON(), ParseError::notJSON());
  EXPECT_EQ(ParseError::unknownType("").kind(), ParseError::Kind::unknownType);
  // value() gives back the bare text, without the "invalid input: " prefix that what() adds.
  EXPECT_EQ(ParseError::invalid("m").value(), "m");
}

TEST(InputCommandEquality, TouchComparesSecondPointPresence) {
  // Table tests rest on this comparison, so it has to notice a missing second point, swapped
  // coordinates and a different phase. If it ignored one of these, a wrong parse could pass.
  EXPECT_EQ(touch(TouchPhase::down, 0.5, 0.5), touch(TouchPhase::down, 0.5, 0.5));
  EXPECT_NE(touch(TouchPhase::down, 0.5, 0.5), touch(TouchPhase::down, 0.5, 0.5, UnitPoint{0.5, 0.5}));
  EXPECT_NE(touch(TouchPhase::down, 0.5, 0.5, UnitPoint{0, 1}), touch(TouchPhase::down, 0.5, 0.5, UnitPoint{1, 0}));
  EXPECT_NE(touch(TouchPhase::down, 0.5, 0.5), touch(TouchPhase::up, 0.5, 0.5));
  // Commands of different kinds are unequal whatever they hold.
  EXPECT_NE(Command{Command::KeyPress{Key::up}}, Command{Command::Rotate{RotateDirection::left}});
}

TEST(InputEnums, WireNamesAreExact) {
  // Multi-word names use hyphens on the wire, unlike the C++ identifiers, so they are pinned as
  // literals. The test that walks allCases takes its names from rawValue and would not notice a
  // renamed one.
  EXPECT_EQ(rawValue(Button::appSwitch), "app-switch");
  EXPECT_EQ(rawValue(Button::volumeUp), "volume-up");
  EXPECT_EQ(rawValue(Button::volumeDown), "volume-down");
  EXPECT_EQ(fromRawValue<Button>("volume-down"), Button::volumeDown);
  // Lookup is exact: other case, an underscore for the hyphen, surrounding spaces and the empty
  // string all find nothing.
  for (const char* name : {"appSwitch", "App-Switch", "app_switch", "", " home"}) {
    EXPECT_EQ(fromRawValue<Button>(name), std::nullopt) << name;
  }
  EXPECT_EQ(fromRawValue<Key>("Enter"), std::nullopt);
  EXPECT_EQ(fromRawValue<TouchPhase>("UP"), std::nullopt);
  EXPECT_EQ(fromRawValue<RotateDirection>("left "), std::nullopt);
}

} // namespace

} // namespace vemra
