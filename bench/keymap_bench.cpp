/*
 * Times Keymap::segments on two texts of equal length in grapheme clusters, one ASCII and one of
 * mixed scripts. Both benchmarks go through one shared routine that builds its text before the
 * timed loop, so only the segmentation is measured.
 */
#include "core/graphemes.hpp"
#include "core/keymap.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The sample repeated, cut to exactly `characters` grapheme clusters.
std::string repeated(const std::string& sample, std::size_t characters) {
  std::string text;
  // Runs until the text is longer than the wanted prefix, so the cut below always has enough to
  // take. An empty sample would never end the loop.
  while (vemra::Graphemes::prefixLength(text, characters) == text.size()) {
    text += sample;
  }
  text.resize(vemra::Graphemes::prefixLength(text, characters));
  return text;
}

// The closing CR LF is one cluster of two bytes, so a copy is 70 clusters in 71 bytes; 4000
// clusters take 58 copies, cut to 4057 bytes.
const std::string asciiSample = "The quick brown fox jumps over the lazy dog; 0123456789 (!?) \"quoted\"\r\n";

// Latin with accents, Cyrillic, CJK, combining marks, ZWJ emoji, skin tones, flags.
const std::string mixedSample = "Caf\xc3\xa9 na\xc3\xafve e\xcc\x81 "
                                "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 "
                                "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e "
                                "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 "
                                "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd "
                                "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5\xf0\x9f\x87\xab\xf0\x9f\x87\xb7 ok!\n";

constexpr std::size_t characters = 4000;

void segmentsOf(benchmark::State& state, const std::string& sample) {
  const std::string text = repeated(sample, characters);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vemra::Keymap::segments(text));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * characters));
  // Bytes differ between the samples though the cluster count doesn't.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_SegmentsAscii4000(benchmark::State& state) { segmentsOf(state, asciiSample); }
BENCHMARK(BM_SegmentsAscii4000)->Unit(benchmark::kMicrosecond);

void BM_SegmentsMixedScripts4000(benchmark::State& state) { segmentsOf(state, mixedSample); }
BENCHMARK(BM_SegmentsMixedScripts4000)->Unit(benchmark::kMicrosecond);

} // namespace
