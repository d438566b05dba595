/*
 * Checks doubleText on values whose shortest form is easy to get wrong.
 */
#include "core/double_text.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace vemra;

TEST(DoubleText, IsTheShortestTextThatReadsBackAsTheSameDouble) {
  struct Case {
    double value;
    const char* text;
  };
  // The plain form wins at 1.2345678901234568e20, with 21 characters against 22. At e22 it would
  // need 23, so the exponent form wins.
  const Case cases[] = {
      {3, "3"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-412.25, "-412.25"},
      {1e21, "1e+21"},
      {1.2345678901234568e20, "123456789012345683968"}, // shorter than with an exponent
      {1.2345678901234568e22, "1.2345678901234568e+22"},
      {-2.2250738585072014e-308, "-2.2250738585072014e-308"}, // the longest
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(doubleText(c.value), c.text) << c.text;
}
