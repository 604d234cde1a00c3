// Round trip of one stereo block through a hosted plug-in: shared block out, the host's audio
// thread, the plug-in's process call and back. Needs the host program and a gain plug-in:
//   ORVO_PLUGIN_HOST=<orvo_plugin_host> BENCH_PLUGIN_BUNDLE=<orvo_test.clap> bench_plugin_roundtrip
// (BENCH_PLUGIN_ID, default org.orvo.test.gain, names the plug-in in the bundle).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "plugin/client.hpp"

namespace {

void BM_HostedBlockRoundTrip(benchmark::State& state) {
    const char* bundle = std::getenv("BENCH_PLUGIN_BUNDLE");
    const char* id = std::getenv("BENCH_PLUGIN_ID");
    if (!bundle) {
        state.SkipWithError("set BENCH_PLUGIN_BUNDLE (and ORVO_PLUGIN_HOST)");
        return;
    }
    auto session = daw::plugin::start_plugin_session(bundle, id ? id : "org.orvo.test.gain", 48000, 2048, false);
    if (!session) {
        state.SkipWithError(session.error().message().c_str());
        return;
    }
    const auto frames = static_cast<std::size_t>(state.range(0));
    std::vector<float> left(frames, 0.25f), right(frames, -0.25f);
    daw::plugin::BlockInput input;
    input.end = static_cast<std::uint32_t>(frames);
    std::size_t failed = 0;
    for (auto _ : state) {
        const auto outcome = daw::plugin::exchange_block(*(*session)->block(), left, right, input,
                                                         std::chrono::seconds(10), *(*session)->alive_flag());
        failed += outcome != daw::plugin::BlockOutcome::Done;
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["failed"] = static_cast<double>(failed);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames));
}
BENCHMARK(BM_HostedBlockRoundTrip)->Arg(64)->Arg(256)->Arg(2048)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
