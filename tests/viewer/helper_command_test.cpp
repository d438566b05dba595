#include "viewer/helper_command.hpp"

#include <gtest/gtest.h>

namespace vemra::viewer {
namespace {

// A page gets the picture size it asks for, never more than the viewer's
// own --max-side; what is not a size is refused with the text it is shown.
TEST(HelperCommandTest, ThePageSizeIsPassedOnCappedByTheViewersOwn) {
  const std::vector<std::string> base{"stream", "--udid", "U"};
  const auto with = [&](std::string side) {
    std::vector<std::string> arguments = base;
    arguments.insert(arguments.end(), {"--max-side", side});
    return arguments;
  };
  const struct {
    std::optional<std::int64_t> viewerSide;
    std::string target;
    std::vector<std::string> arguments;
  } cases[] = {
      {std::nullopt, "/stream?token=t", base},
      {std::nullopt, "/stream?token=t&max-side=844", with("844")},
      {std::nullopt, "/stream?max-side=100000&token=t", with("100000")},
      {1280, "/stream?token=t", with("1280")},
      {1280, "/stream?token=t&max-side=844", with("844")},
      {1280, "/stream?token=t&max-side=1280", with("1280")},
      {1280, "/stream?token=t&max-side=2532", with("1280")},
  };
  for (const auto& c : cases) {
    const HelperCommand command{"/bin/helper", base, c.viewerSide};
    EXPECT_EQ(command.argumentsFor(c.target), c.arguments) << c.target;
  }
}

TEST(HelperCommandTest, ASizeThatIsNotAWholeNumberInRangeIsRefusedWithTheTextThePageShows) {
  const HelperCommand command{"/bin/helper", {"stream"}, 1280};
  for (const std::string side : {"", "0", "-5", "12.5", "844px", "100001", "99999999999999999999", "%38%34%34"}) {
    try {
      command.argumentsFor("/stream?token=t&max-side=" + side);
      ADD_FAILURE() << "accepted \"" << side << "\"";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), "The page asked for a picture whose longest side is \"" + side +
                                  "\" pixels: it must be a whole number from 1 to 100000.");
    }
  }
}

// Without the viewer's own --udid a stream's address names its simulator;
// with it, the viewer's is the one shown, whatever the page names.
TEST(HelperCommandTest, TheSimulatorIsThePagesOnlyWhenTheViewerNamesNone) {
  const HelperCommand everySimulator{"/bin/helper", {"stream", "--fps", "30"}, 1280, true};
  EXPECT_EQ(everySimulator.argumentsFor("/stream?token=t&udid=AB-12&max-side=844"),
            (std::vector<std::string>{"stream", "--fps", "30", "--udid", "AB-12", "--max-side", "844"}));
  const HelperCommand oneSimulator{"/bin/helper", {"stream", "--udid", "U"}, std::nullopt, false};
  EXPECT_EQ(oneSimulator.argumentsFor("/stream?token=t&udid=OTHER"),
            (std::vector<std::string>{"stream", "--udid", "U"}));
  for (const std::string target : {"/stream?token=t", "/stream?token=t&udid=", "/stream?token=t&udid"}) {
    try {
      everySimulator.argumentsFor(target);
      ADD_FAILURE() << "accepted " << target;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "The page named no simulator to show.") << target;
    }
  }
}

} // namespace
} // namespace vemra::viewer
