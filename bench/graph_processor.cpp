// Rendering a 64-track project block by block: every track plays a clip through its cut
// filter, EQ band and compressor and, but in the built-in-effects case, one plug-in insert (a
// stand-in that does a fixed amount of filtering work per sample, as an out-of-process plug-in
// would keep a worker busy); half of the tracks feed four group buses. Offline with several
// render thread counts, and the live path.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "graph/processor.hpp"

namespace {

namespace graph = daw::graph;

class BusyProcessor : public graph::InsertProcessor {
public:
    bool process(std::span<float> left, std::span<float> right, std::span<const graph::ParamEvent>,
                 std::span<const graph::NoteEvent>, std::span<const graph::ControlEvent>, graph::Budget) override {
        for (std::size_t i = 0; i < left.size(); ++i) {
            double l = left[i], r = right[i];
            for (auto& s : state_) {  // a chain of one-pole smoothers
                s[0] += 0.2 * (l - s[0]);
                s[1] += 0.2 * (r - s[1]);
                l = 0.5 * (l + s[0]);
                r = 0.5 * (r + s[1]);
            }
            left[i] = static_cast<float>(l);
            right[i] = static_cast<float>(r);
        }
        return true;
    }
    void request_reset() noexcept override { state_ = {}; }
    void continue_without_reset() noexcept override {}
    void set_offline(bool) noexcept override {}
    void set_sidechain_input(std::span<const float>, std::span<const float>) noexcept override {}
    void set_transport(std::uint64_t, double) noexcept override {}

private:
    std::array<std::array<double, 2>, 24> state_{};
};

class BusyNode : public graph::HostedInsert {
public:
    std::unique_ptr<graph::InsertProcessor> make_processor(std::size_t) const override {
        return std::make_unique<BusyProcessor>();
    }
    std::optional<graph::ParamInfo> parameter(std::uint32_t) const override { return std::nullopt; }
    std::uint32_t latency() const override { return 0; }
};

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kSeconds = 10;

// Track `t` of the project: its own clip through its cut filter, EQ band and compressor.
graph::TrackNode clip_track(std::uint64_t t) {
    auto audio = std::make_shared<graph::DecodedAudio>();
    audio->sample_rate = kRate;
    audio->channels.assign(2, std::vector<float>(kRate * kSeconds));
    for (std::size_t i = 0; i < audio->channels[0].size(); ++i) {
        audio->channels[0][i] = 0.3f * static_cast<float>(std::sin(0.001 * static_cast<double>(i * (t + 1))));
        audio->channels[1][i] = 0.3f * static_cast<float>(std::cos(0.0013 * static_cast<double>(i * (t + 1))));
    }
    graph::TrackNode track;
    track.track_id = daw::model::TrackId{t + 1};
    graph::ClipSource s;
    s.audio = audio;
    s.frames = audio->frames();
    s.clip_end = s.frames;
    s.clip_id = daw::model::ClipId{t + 1};
    track.sources.push_back(s);
    track.filters = *daw::dsp::cut_filter_sections(kRate, 40.0, 12, false);
    track.filters.push_back(*daw::dsp::peak_eq_coefficients(kRate, 800.0 + 20.0 * t, 3.0, 1.0));
    track.compressor = *daw::dsp::compressor_coefficients(kRate, -18.0, 3.0, 10.0, 100.0, 2.0);
    return track;
}

std::shared_ptr<graph::RenderGraph> project_graph(bool inserts) {
    auto g = std::make_shared<graph::RenderGraph>();
    g->sample_rate = kRate;
    auto node = std::make_shared<BusyNode>();
    std::vector<std::uint64_t> ids;
    for (std::uint64_t t = 0; t < 64; ++t) {
        graph::TrackNode track = clip_track(t);
        if (inserts) {
            graph::InsertNode insert;
            insert.node = node;
            insert.insert_id = daw::model::InsertId{t + 1};
            track.inserts.push_back(insert);
        }
        if (t % 2 == 0) track.bus_output = 64 + (t / 2) % 4;
        g->tracks.push_back(track);
        ids.push_back(t + 1);
    }
    for (std::uint64_t b = 0; b < 4; ++b) {
        graph::TrackNode bus;
        bus.track_id = daw::model::TrackId{100 + b};
        bus.is_bus = true;
        g->tracks.push_back(bus);
        ids.push_back(100 + b);
    }
    g->meters = graph::new_track_peak_meters(ids);
    return g;
}

void offline_render(benchmark::State& state, bool inserts, std::size_t block) {
    const auto graph = project_graph(inserts);
    std::vector<float> l(block), r(block);
    for (auto _ : state) {
        auto processor = std::move(*graph::build_offline_processor(*graph, block));
        processor->set_render_threads(static_cast<std::uint64_t>(state.range(0)));
        for (std::uint64_t pos = 0; pos < kRate * kSeconds; pos += block) {
            if (!processor->render_block(pos, l, r)) state.SkipWithError("render failed");
            benchmark::DoNotOptimize(l.data());
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

void BM_OfflineRender(benchmark::State& state) { offline_render(state, true, 1024); }
BENCHMARK(BM_OfflineRender)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same project without plug-ins: only the built-in filters, EQ and compressor, in 4096-frame
// blocks as `orvo render` renders; 1, 8 and 16 render threads.
void BM_OfflineRenderBuiltInEffects(benchmark::State& state) { offline_render(state, false, 4096); }
BENCHMARK(BM_OfflineRenderBuiltInEffects)->Arg(1)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The live path: 256-frame callbacks over the same project without plug-ins.
void BM_LiveBlocks(benchmark::State& state) {
    const auto graph = project_graph(false);
    auto processor = std::move(*graph::prepare_processor(graph, 256));
    std::vector<float> l(256), r(256);
    std::uint64_t pos = 0;
    for (auto _ : state) {
        if (!processor->render_block(pos, l, r)) state.SkipWithError("render failed");
        pos = (pos + 256) % (kRate * kSeconds - 256);
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["callback_load"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 256.0 / kRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LiveBlocks)->Unit(benchmark::kMicrosecond);

// A hosted plug-in as a live graph plays it: its host's lead (the slack and bridge, 2048 frames)
// is its latency, and the frames it is handed cost the callback only their copy.
class LeadProcessor : public graph::InsertProcessor {
public:
    bool process(std::span<float>, std::span<float>, std::span<const graph::ParamEvent>,
                 std::span<const graph::NoteEvent>, std::span<const graph::ControlEvent>, graph::Budget) override {
        return true;
    }
    void request_reset() noexcept override {}
    void continue_without_reset() noexcept override {}
    void set_offline(bool) noexcept override {}
    void set_sidechain_input(std::span<const float>, std::span<const float>) noexcept override {}
    void set_transport(std::uint64_t, double) noexcept override {}
};

constexpr std::uint32_t kLead = 2048;

class LeadNode : public graph::HostedInsert {
public:
    std::unique_ptr<graph::InsertProcessor> make_processor(std::size_t) const override {
        return std::make_unique<LeadProcessor>();
    }
    std::optional<graph::ParamInfo> parameter(std::uint32_t) const override { return std::nullopt; }
    std::uint32_t latency() const override { return kLead; }
    std::uint32_t played_behind() const noexcept override { return kLead; }
};

enum class Lead : std::int64_t { None, Bus, Master };

// A heavy live session: 40 tracks of a clip through their cut filter, EQ band and compressor;
// with a lead on a bus, 8 of them play into that bus, with one on the master, all do.
std::shared_ptr<graph::RenderGraph> session_graph(Lead lead) {
    auto g = std::make_shared<graph::RenderGraph>();
    g->sample_rate = kRate;
    std::vector<std::uint64_t> ids;
    for (std::uint64_t t = 0; t < 40; ++t) {
        g->tracks.push_back(clip_track(t));
        ids.push_back(t + 1);
    }
    graph::InsertNode insert;
    insert.node = std::make_shared<LeadNode>();
    insert.insert_id = daw::model::InsertId{999};
    insert.latency = kLead;
    if (lead == Lead::Bus) {
        graph::TrackNode bus;
        bus.track_id = daw::model::TrackId{100};
        bus.is_bus = true;
        bus.inserts.push_back(insert);
        bus.latency = kLead;
        for (std::size_t t = 0; t < 8; ++t) {
            g->tracks[t].bus_output = g->tracks.size();
            g->tracks[t].downstream_latency = kLead;
        }
        g->tracks.push_back(bus);
        ids.push_back(100);
    } else if (lead == Lead::Master) {
        g->master_inserts.push_back(insert);
        for (graph::TrackNode& track : g->tracks) track.downstream_latency = kLead;
    }
    g->meters = graph::new_track_peak_meters(ids);
    return g;
}

// One live callback that jumps (a seek, a loop's return) on that session, at 64, 128 and 256
// frames, without a lead, with one on a bus and with one on the master; "block_share" is the
// callback's time over its block's (past 1, the device runs dry).
void BM_LiveJump(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    auto processor = std::move(*graph::prepare_processor(session_graph(static_cast<Lead>(state.range(1))), graph::kLiveCapacity));
    std::vector<float> l(frames), r(frames);
    std::uint64_t k = 0;
    for (auto _ : state) {
        const std::uint64_t at = (++k % 2 + 1) * kRate;  // every block a jump
        if (!processor->render_block(at, l, r)) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["block_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(frames) / kRate,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LiveJump)
    ->ArgsProduct({{64, 128, 256}, {0, 1, 2}})
    ->ArgNames({"frames", "lead"})
    ->Unit(benchmark::kMicrosecond);

// A seek on that session with the lead on the master while the transport holds its place, at
// 32, 64, 128 and 256 frames: each held callback renders its share of the jump's pre-roll (as many
// pieces as fit kHeldPrerollBlocks of its blocks), and the one that renders the last of it plays
// the first block too.
// "worst_share" is the slowest of those callbacks over its block's time, "held" how many
// callbacks the new place was heard later by.
void BM_HeldJump(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    auto processor = std::move(*graph::prepare_processor(session_graph(Lead::Master), graph::kLiveCapacity));
    std::vector<float> l(frames), r(frames);
    std::uint64_t k = 0;
    double worst = 0.0, held = 0.0;
    for (auto _ : state) {
        const std::uint64_t at = (++k % 2 + 1) * kRate;
        double slowest = 0.0;
        for (bool holding = true; holding;) {
            const auto began = std::chrono::steady_clock::now();
            processor->set_live_budget(graph::live_budget(began, frames, kRate));
            holding = processor->prepare_jump(at, frames);
            if (!holding && !processor->render_block(at, l, r)) state.SkipWithError("render failed");
            benchmark::DoNotOptimize(l.data());
            slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
            if (holding) held += 1.0;
        }
        state.SetIterationTime(slowest);
        worst += slowest;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["worst_share"] = worst / (static_cast<double>(frames) / kRate * iterations);
    state.counters["held"] = held / iterations;
}
BENCHMARK(BM_HeldJump)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->ArgName("frames")->UseManualTime()->Unit(benchmark::kMicrosecond);

// A loop's return on that session with the lead on the master, at 64, 128 and 256 frames: each
// iteration plays one pass of a 0.25 s loop and returns. "return_share" is the return callback's
// time over its block's, "worst_share" that of the slowest other callback of the pass; with
// "ahead", each callback then renders its share of the return's pre-roll, as the transport has it.
void BM_LoopReturn(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const bool ahead = state.range(1) != 0;
    auto processor = std::move(*graph::prepare_processor(session_graph(Lead::Master), graph::kLiveCapacity));
    std::vector<float> l(frames), r(frames);
    const std::uint64_t start = kRate, end = start + kRate / 4 / frames * frames;
    const auto timed = [&](std::uint64_t at) {
        const auto began = std::chrono::steady_clock::now();
        if (!processor->render_block(at, l, r)) state.SkipWithError("render failed");
        if (ahead) processor->ready_return(start, end, at + frames, frames);
        benchmark::DoNotOptimize(l.data());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    };
    (void)timed(start);
    double returns = 0.0, worst = 0.0;
    for (auto _ : state) {
        double slowest = 0.0;
        for (std::uint64_t at = start + frames; at < end; at += frames) slowest = std::max(slowest, timed(at));
        const double back = timed(start);
        state.SetIterationTime(back);
        returns += back;
        worst += slowest;
    }
    const double block = static_cast<double>(frames) / kRate * static_cast<double>(state.iterations());
    state.counters["return_share"] = returns / block;
    state.counters["worst_share"] = worst / block;
}
BENCHMARK(BM_LoopReturn)
    ->ArgsProduct({{64, 128, 256}, {0, 1}})
    ->ArgNames({"frames", "ahead"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// What the audio thread does at a graph swap: take the planned playback states over from the
// replaced processor. Tracks of one clip and one plug-in each; with shifted clips, every track
// also carries a pitch shifter's state over.
std::shared_ptr<graph::RenderGraph> swap_graph(std::int64_t tracks, bool shifted, const graph::SharedAudio& audio) {
    auto g = std::make_shared<graph::RenderGraph>();
    g->sample_rate = kRate;
    auto node = std::make_shared<BusyNode>();
    std::vector<std::uint64_t> ids;
    for (std::int64_t t = 0; t < tracks; ++t) {
        graph::TrackNode track;
        track.track_id = daw::model::TrackId{static_cast<std::uint64_t>(t) + 1};
        graph::ClipSource s;
        s.audio = audio;
        s.frames = audio->frames();
        s.clip_end = s.frames;
        s.clip_id = daw::model::ClipId{static_cast<std::uint64_t>(t) + 1};
        if (shifted) s.transpose = 2.0;
        track.sources.push_back(s);
        graph::InsertNode insert;
        insert.node = node;
        insert.insert_id = daw::model::InsertId{static_cast<std::uint64_t>(t) + 1};
        track.inserts.push_back(insert);
        g->tracks.push_back(track);
        ids.push_back(track.track_id.value);
    }
    g->meters = graph::new_track_peak_meters(ids);
    return g;
}

void BM_SwapOnTheAudioThread(benchmark::State& state) {
    auto audio = std::make_shared<graph::DecodedAudio>();
    audio->sample_rate = kRate;
    audio->channels.assign(2, std::vector<float>(kRate, 0.1f));
    const auto old_graph = swap_graph(state.range(0), state.range(1) != 0, audio);
    auto old_processor = std::move(*graph::prepare_processor(old_graph, 256));
    std::vector<float> l(256), r(256);
    (void)old_processor->render_block(0, l, r);  // playing: the swap continues its position
    auto next = std::move(*graph::prepare_processor(swap_graph(state.range(0), state.range(1) != 0, audio), 256));
    next->plan_takeover(*old_graph);
    for (auto _ : state) {
        next->take_over(*old_processor);  // swapping back and forth costs the same every time
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SwapOnTheAudioThread)->ArgsProduct({{1, 500}, {0, 1}})->ArgNames({"tracks", "shifted"});

// One live block of a track holding many clips, a few of which sound at any moment.
void BM_BlockOfATrackWithManyClips(benchmark::State& state) {
    auto audio = std::make_shared<graph::DecodedAudio>();
    audio->sample_rate = kRate;
    audio->channels.assign(2, std::vector<float>(4800, 0.1f));
    auto g = std::make_shared<graph::RenderGraph>();
    g->sample_rate = kRate;
    graph::TrackNode track;
    track.track_id = daw::model::TrackId{1};
    track.polarity_right = -1.0f;  // needs the chain, not the plain mixing path
    for (std::int64_t k = 0; k < state.range(0); ++k) {
        graph::ClipSource s;
        s.audio = audio;
        s.frames = audio->frames();
        s.start = static_cast<std::uint64_t>(k) * 2400;  // two clips sound at every frame
        s.clip_start = s.start;
        s.clip_end = s.start + s.frames;
        s.clip_id = daw::model::ClipId{static_cast<std::uint64_t>(k) + 1};
        track.sources.push_back(s);
    }
    g->tracks.push_back(track);
    const std::vector<std::uint64_t> ids{1};
    g->meters = graph::new_track_peak_meters(ids);
    auto processor = std::move(*graph::prepare_processor(g, 256));
    std::vector<float> l(256), r(256);
    const std::uint64_t end = static_cast<std::uint64_t>(state.range(0)) * 2400;
    std::uint64_t pos = 0;
    for (auto _ : state) {
        if (!processor->render_block(pos, l, r)) state.SkipWithError("render failed");
        pos = (pos + 256) % (end - 256);
        benchmark::DoNotOptimize(l.data());
    }
}
BENCHMARK(BM_BlockOfATrackWithManyClips)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
