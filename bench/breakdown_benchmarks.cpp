// Where a cold page's time goes: poppler's render, the bare libjpeg encode
// of its pixels, and the add-on's own encoder on the same pixels. These
// call the stages directly, to attribute the cold-page figures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "addon/jpeg_encoder.h"
#include "bench/bare_pipeline.h"
#include "bench/bench_documents.h"

namespace docleaf::bench {
namespace {

constexpr int kPages = 12;

BareDocument& Document() {
  static BareDocument document(OrdinaryDocument(kPages));
  return document;
}

const poppler::image& RenderedPage() {
  static const poppler::image image = RenderBare(Document().document(), 0);
  return image;
}

void BreakdownRender(benchmark::State& state) {
  WarmUpPoppler();
  int next = 0;
  for (auto _ : state) {
    poppler::image image = RenderBare(Document().document(), next++ % kPages);
    benchmark::DoNotOptimize(image.const_data());
  }
}
BENCHMARK(BreakdownRender)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kPages)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

void BreakdownEncodeBare(benchmark::State& state) {
  WarmUpPoppler();
  const poppler::image& image = RenderedPage();
  for (auto _ : state) benchmark::DoNotOptimize(EncodeBare(image));
}
BENCHMARK(BreakdownEncodeBare)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

void BreakdownEncodeAddon(benchmark::State& state) {
  WarmUpPoppler();
  const poppler::image& image = RenderedPage();
  std::vector<uint8_t> jpeg;
  for (auto _ : state) {
    if (!EncodeJpeg(image, jpeg)) {
      state.SkipWithError("the add-on's encoder failed");
      break;
    }
  }
  state.counters["jpeg_kb"] = jpeg.size() / 1024.0;
  state.counters["bare_jpeg_kb"] = EncodeBare(image) / 1024.0;
}
BENCHMARK(BreakdownEncodeAddon)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

}  // namespace
}  // namespace docleaf::bench
