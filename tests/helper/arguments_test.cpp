/*
 * Holds the command line parser to its grammar and its exact error texts: a command first, then
 * pairs of an option name and its value. The tests build an Arguments from a token list, then read
 * its fields or ask for one value through required or integer. Failures arrive as HelperError,
 * whose description is compared word for word.
 */
#include "helper/arguments.hpp"
#include "helper/helper_error.hpp"
#include "helper/usage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace vemra;

namespace {

const std::string usageText(usage);

// A parse that succeeds returns "parsed: " and the command, which equals none of the expected
// messages, so a wrongly accepted list fails the comparison and shows what was taken.
std::string parseFailure(const std::vector<std::string>& arguments) {
  try {
    Arguments parsed(arguments);
    return "parsed: " + parsed.command;
  } catch (const HelperError& error) {
    return error.description();
  }
}

} // namespace

// The three first commands' text stays as parents know it; `list` comes after it.
TEST(Arguments, UsageTextIsExact) {
  // The cut is by length: if the first part grows or shrinks, the remainder no longer starts at
  // the line break before `list` and the last check fails.
  const std::string first = usageText.substr(0, 367);
  EXPECT_EQ(first.back(), '.');
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 5);
  EXPECT_EQ(usageText.substr(first.size()),
            "\nvemra-sim-helper list\n    JSON listing every simulator of the device set.");
}

TEST(Arguments, GrammarFailures) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // A last option without a value is reported just like a stray word. Control characters in the
  // echoed token come back escaped, so the message gains no line break from it.
  const Case cases[] = {
      {{}, usageText},
      {{"version", "x"}, "Unexpected argument \"x\".\n" + usageText},
      {{"stream", "--udid"}, "Unexpected argument \"--udid\".\n" + usageText},
      {{"stream", "--udid", "A", "udid", "B"}, "Unexpected argument \"udid\".\n" + usageText},
      {{"stream", "--udid", "A", "--fps"}, "Unexpected argument \"--fps\".\n" + usageText},
      {{"stream", "x\n[vemra-sim-helper] info: forged\x1b[0m"},
       "Unexpected argument \"x\\n[vemra-sim-helper] info: forged\\u001b[0m\".\n" + usageText},
  };
  for (const Case& c : cases) EXPECT_EQ(parseFailure(c.arguments), c.message);
}

TEST(Arguments, OptionsArePairsTakenVerbatimAndLaterOnesWin) {
  // Eleven tokens make the command and five pairs, but four entries, as fps is given twice. An
  // equals sign does not split a token: "udid=ABC" is the whole name and the next token, "--", its
  // value.
  const Arguments parsed({"--version", "--x", "1", "--udid=ABC", "--", "--fps", "10", "--fps", "60", "--empty", ""});
  EXPECT_EQ(parsed.command, "--version");
  const std::map<std::string, std::string> expected{{"x", "1"}, {"udid=ABC", "--"}, {"fps", "60"}, {"empty", ""}};
  EXPECT_EQ(parsed.options, expected);
}

TEST(Arguments, Required) {
  const Arguments parsed({"stream", "--udid", "", "--name", "X"});
  EXPECT_EQ(parsed.required("name"), "X");
  // An option given with an empty value fails with the same message as one never given.
  for (const char* name : {"udid", "absent"}) {
    try {
      parsed.required(name);
      ADD_FAILURE() << name << " should be missing";
    } catch (const HelperError& error) {
      EXPECT_EQ(error.description(), "Missing --" + std::string(name) + ".\n" + usageText);
    }
  }
}

TEST(Arguments, Integer) {
  struct Case {
    std::string value;
    std::optional<std::int64_t> expected; // absent: must fail
  };
  // One leading plus and leading zeros pass. The largest 64-bit value is accepted and the next one
  // up is refused, not wrapped or clamped.
  const Case cases[] = {
      {"30", 30},
      {"+20", 20},
      {"500", 500},
      {"9223372036854775807", INT64_MAX},
      {"007", 7},
      {"0", {}},
      {"-5", {}},
      {"-0", {}},
      {"1.5", {}},
      {"", {}},
      {" 5", {}},
      {"5 ", {}},
      {"++5", {}},
      {"+-5", {}},
      {"+", {}},
      {"0x10", {}},
      {"1e3", {}},
      {"99999999999999999999", {}},
      {"9223372036854775808", {}},
  };
  for (const Case& c : cases) {
    const Arguments parsed({"stream", "--fps", c.value});
    if (c.expected) {
      EXPECT_EQ(parsed.integer("fps"), c.expected) << c.value;
      continue;
    }
    try {
      parsed.integer("fps");
      ADD_FAILURE() << "accepted " << c.value;
    } catch (const HelperError& error) {
      EXPECT_EQ(error.description(), "--fps must be a positive whole number.") << c.value;
    }
  }
  // An option that was not given is no error here, unlike with required: the result is empty.
  EXPECT_EQ(Arguments({"stream"}).integer("max-side"), std::nullopt);
}
