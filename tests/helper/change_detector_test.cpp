/*
 * Replays short scripts of screen events against a ChangeDetector and checks which samples it
 * calls a change. A sample pairs a surface, whose seed moves with a drawing, with a damage counter
 * that moves with a report. As both signs of one drawing may show up in different samples, the
 * scripts check that a report already accounted for by a seed move is not counted again.
 */
#include "helper/change_detector.hpp"

#include "support/fake_surface.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vemra;

namespace {

// What happens before a sample: 'd' a drawing (the seed moves), 'r' a damage
// report, 's' a new surface with the same seed (the counter moves), 'f'
// forget() is called.
struct Step {
  // Applied from left to right before one sample, so "dr" shows both effects at once; empty means
  // nothing happened since the last sample.
  const char* events;
  bool change;
};

struct DetectorCase {
  const char* name;
  std::vector<Step> steps; // the first sample is taken before them
  std::uint64_t damageAtStart = 0;
};

// A seed that moves without a report leaves one report owed, and the next report settles it
// silently. In d, dr, r the second sample's report pays for the first drawing, so the second
// drawing still owes one and the final r is no change. With d, rr one report is owed and the other
// counts.
const DetectorCase detectorCases[] = {
    {"still", {{"", false}, {"", false}}},
    {"a drawing seen before its report: the report is no change", {{"d", true}, {"r", false}, {"", false}}},
    {"a drawing and its report seen together", {{"dr", true}, {"", false}, {"r", true}}},
    {"reports alone, as from a seed that never moves", {{"r", true}, {"r", true}, {"rr", true}}},
    {"the next drawing seen with the last one's report, then its own report",
     {{"d", true}, {"dr", true}, {"r", false}}},
    {"two reports where one was owed", {{"d", true}, {"rr", true}}},
    {"two drawings before one sample: one report is held owed, the other counts",
     {{"dd", true}, {"r", false}, {"r", true}}},
    {"a new surface while a report is owed", {{"d", true}, {"s", true}, {"r", true}}},
    {"forgotten: the next sample is a change and owes nothing", {{"d", true}, {"f", true}, {"r", true}}},
    {"the counter's low half wraps", {{"d", true}, {"r", false}, {"dr", true}}, 0xFFFF'FFFFu},
};

} // namespace

TEST(ChangeDetector, CountsEveryDrawingOnceWhetherItsSeedOrItsReportIsSeenFirst) {
  for (const DetectorCase& c : detectorCases) {
    auto surface = std::make_shared<test::FakeSurface>(2, 2, 1);
    ScreenLink::Snapshot sample{surface, c.damageAtStart};
    ChangeDetector detector;
    // The first sample has nothing to be compared with and counts as a change.
    EXPECT_TRUE(detector.changed(sample)) << c.name;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      for (const char event : std::string(c.steps[i].events)) {
        if (event == 'd') surface->setSeed(surface->seed() + 1);
        if (event == 'r') ++sample.damage;
        if (event == 's') {
          // The seed is carried over, so only the surface's identity and the counter can reveal
          // the swap.
          surface = std::make_shared<test::FakeSurface>(2, 2, surface->seed());
          sample.surface = surface;
          ++sample.damage;
        }
        if (event == 'f') detector.forget();
      }
      EXPECT_EQ(detector.changed(sample), c.steps[i].change) << c.name << ", step " << i;
    }
  }
}

TEST(ChangeDetector, IsProvenOnceASampleDiffersFromTheOneBefore) {
  const auto surface = std::make_shared<test::FakeSurface>(2, 2, 1);
  ScreenLink::Snapshot sample{surface, 0};
  for (const char event : {'d', 'r'}) {
    ChangeDetector detector;
    detector.changed(sample);
    // Forgetting makes the next sample a change again, yet an identical sample must not count as
    // proof.
    detector.forget();
    detector.changed(sample);
    EXPECT_FALSE(detector.proven()) << "first samples prove nothing";
    if (event == 'd') surface->setSeed(surface->seed() + 1);
    if (event == 'r') ++sample.damage;
    detector.changed(sample);
    EXPECT_TRUE(detector.proven()) << event;
    detector.forget();
    EXPECT_TRUE(detector.proven()) << "never reset";
  }
}
