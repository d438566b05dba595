// Per-message costs of the stream protocol. Each byte-moving benchmark has a
// "/memcpy" peer that copies the same bytes into a freshly allocated buffer,
// so its cost reads as a ratio to the least any copy can cost.
#include "core/base64.hpp"
#include "core/framing.hpp"
#include "core/h264_packing.hpp"
#include "core/stream_config.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace vemra {
namespace {

constexpr std::size_t framePayloadSize = 64 * 1024;
constexpr std::size_t accessUnitSize = 100'000;

void copyIntoFreshBuffer(benchmark::State& state, std::size_t size) {
  const Bytes source(size, 0x5A);
  for (auto _ : state) {
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
    std::memcpy(copy.get(), source.data(), size);
    benchmark::DoNotOptimize(copy.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_Frame64KiB(benchmark::State& state) {
  const Bytes payload(framePayloadSize, 0x5A);
  for (auto _ : state) {
    Bytes frame = Framing::frame(StreamMessageType::h264, payload);
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * framePayloadSize));
}
BENCHMARK(BM_Frame64KiB);

void BM_Frame64KiB_memcpy(benchmark::State& state) { copyIntoFreshBuffer(state, framePayloadSize); }
BENCHMARK(BM_Frame64KiB_memcpy);

void BM_H264Payload100KB(benchmark::State& state) {
  const Bytes annexB(accessUnitSize, 0x5A);
  for (auto _ : state) {
    Bytes payload = Framing::h264Payload(1'500'000, true, annexB);
    benchmark::DoNotOptimize(payload.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * accessUnitSize));
}
BENCHMARK(BM_H264Payload100KB);

void BM_H264Payload100KB_memcpy(benchmark::State& state) { copyIntoFreshBuffer(state, accessUnitSize); }
BENCHMARK(BM_H264Payload100KB_memcpy);

// A key frame as an encoder hands it out: an SEI, then slices of uneven size
// with four-byte lengths, 100 000 bytes in all.
Bytes lengthPrefixedAccessUnit() {
  const std::size_t unitSizes[] = {24, 31'000, 27'500, 22'000, 19'444};
  Bytes unit;
  for (const std::size_t size : unitSizes) {
    Framing::appendUInt32(unit, static_cast<std::uint32_t>(size));
    unit.insert(unit.end(), size, 0x65);
  }
  return unit;
}

const Bytes sps{0x67, 0x64, 0x00, 0x28, 0xAC, 0xD1, 0x00, 0x78, 0x02, 0x27,
                0xE5, 0x84, 0x00, 0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x03};
const Bytes pps{0x68, 0xEE, 0x3C, 0x80};

void BM_AnnexB100KB(benchmark::State& state) {
  const Bytes input = lengthPrefixedAccessUnit();
  const std::vector<Bytes> parameterSets = {sps, pps};
  for (auto _ : state) {
    auto out = H264Packing::annexB(input, 4, parameterSets);
    benchmark::DoNotOptimize(out->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_AnnexB100KB);

void BM_AnnexB100KB_memcpy(benchmark::State& state) { copyIntoFreshBuffer(state, lengthPrefixedAccessUnit().size()); }
BENCHMARK(BM_AnnexB100KB_memcpy);

void BM_StreamConfigJson(benchmark::State& state) {
  const StreamConfig config{"avc1.640028", Base64::encode(*H264Packing::avcC(sps, pps)), 1170, 2532, 390, 844,
                            "portrait"};
  for (auto _ : state) {
    Bytes json = config.json();
    benchmark::DoNotOptimize(json.data());
  }
}
BENCHMARK(BM_StreamConfigJson);

} // namespace
} // namespace vemra
