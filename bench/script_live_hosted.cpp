// A live callback's work on the null audio host (48 kHz, its stream thread at the device thread's
// priority) for a 40-track graph with 12 hosted plug-ins: 8 tracks of the built-in synth and drums
// playing notes, 4 tracks of a sine through the test bundle's CLAP gain, 28 plain tracks of the
// sine; beside the same graph without its plug-ins. For each device buffer it plays for a while
// and prints the callbacks, the mean and the largest share of its block a callback took, the
// callbacks that ran past their block, and the hosted blocks dropped, all after the first second;
// "at start" counts the hosted blocks dropped in that first second (playing starts with a jump,
// whose first block each hosted plug-in has to answer within the callback).
//
//   ORVO_PLUGIN_HOST=<orvo_plugin_host> ORVO_INSTRUMENTS=<orvo_instruments.clap>
//   TEST_CLAP=<orvo_test.clap> bench_script_live_hosted
//
// BENCH_SECONDS (default 60) is how long each case plays, BENCH_FRAMES (default "64 128") the
// device buffers, BUSY (default 0) the number of busy loops run beside, MEMORY (default 0) the
// number of loops beside that copy 64 MiB buffers back and forth (memory bandwidth), BENCH_HUNG=1
// gives the four effect tracks the test bundle's plug-in that stops answering instead of the gain,
// BENCH_AUTOMATE=1 automates the four gains over the whole play (a ramp in every callback: each
// host calls its plug-in in pieces of at most 32 frames).
// "wakes/cb" is how often a callback woke the thread that wakes the hosts, per callback.
// BENCH_DEVICE=<ALSA PCM> plays through that device instead of the null host ("pulse" goes
// through the sound server's own interface, a PCM of type pulse of one's own through ALSA's
// plug-in), and BENCH_GRAPHS ("hosted plain") chooses the graphs. "max gap" is the longest time
// between the starts of two callbacks, in blocks: past the device's buffer, the device ran dry.
// BENCH_LOOP=<seconds> loops that much from the first second on, so that every return is a live
// jump ("returns" counts the callbacks that render one, "late ret" those that ran past their block,
// "max ret" the largest share of one); BENCH_LEAD=bus puts the test bundle's CLAP gain on a bus that 8 of the
// plain tracks play into, BENCH_LEAD=master on the master, so a jump pre-rolls its host's lead;
// BENCH_HEAVY=1 gives every plain track a cut filter, an EQ band and a compressor; BENCH_TAIL=<frames>
// renders that much past the loop's end as it is reached, as the transport does for the return's
// crossfade (240 for its 5 ms at 48 kHz): in the return's callback when the end falls inside one.
// A loop's return is readied after each callback, as the transport does.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engine/audio_host.hpp"
#include "engine/null_backend.hpp"
#include "graph/processor.hpp"
#include "plugin/client.hpp"
#include "plugin/ahead_insert.hpp"
#include "plugin/host_waker.hpp"
#include "plugin/hosted_insert.hpp"

namespace {

namespace engine = daw::engine;
namespace graph = daw::graph;
namespace plugin = daw::plugin;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 48000;

std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

std::shared_ptr<plugin::PluginHostClient> start(const std::filesystem::path& bundle, const char* id) {
    auto s = plugin::start_plugin_session(bundle, id, kRate, 2048, false);
    if (!s) {
        fmt::print(stderr, "{} did not start: {}\n", id, s.error().message());
        std::exit(1);
    }
    return *s;
}

graph::InsertNode insert_of(const std::shared_ptr<plugin::PluginHostClient>& p, std::uint64_t id) {
    graph::InsertNode insert;
    // As playback runs them: a queue of blocks behind the graph.
    auto node = std::make_shared<plugin::HostedInsert>(p, p->plugin_latency(), plugin::kLiveAheadFrames);
    insert.latency = node->latency();
    insert.node = std::move(node);
    insert.insert_id = daw::model::InsertId{id};
    return insert;
}

// Eighth notes at 120 bpm: a chord on the synth, kick and hat on the drums.
graph::MidiSchedule notes(bool drums, std::uint64_t frames) {
    std::vector<graph::ScheduledNote> list;
    const std::uint64_t step = kRate / 4;
    for (std::uint64_t t = 0, k = 0; t + step <= frames; t += step, ++k) {
        if (drums) {
            list.push_back({t, t + step / 2, 0.8f, static_cast<std::uint8_t>(k % 2 == 0 ? 36 : 42), 9});
        } else {
            for (int d : {0, 4, 7}) list.push_back({t, t + step, 0.5f, static_cast<std::uint8_t>(48 + k % 8 + d), 0});
        }
    }
    return graph::build_midi_schedule(std::move(list), {});
}

struct Graph {
    graph::SharedRenderGraph graph;
    std::vector<std::shared_ptr<plugin::PluginHostClient>> plugins;
};

// The session's lead played behind the graph (BENCH_LEAD): a hosted gain on a bus fed by
// tracks 13 to 20, or on the master.
void add_lead(Graph& g, graph::RenderGraph& rg, const std::string& place, const std::filesystem::path& tests) {
    if (place != "bus" && place != "master") return;
    auto p = start(tests, "org.orvo.test.gain");
    if (!p->set_param_value(1, 1.0)) std::exit(1);
    const graph::InsertNode insert = insert_of(p, 999);
    g.plugins.push_back(p);
    if (place == "master") {
        rg.master_inserts.push_back(insert);
        for (graph::TrackNode& node : rg.tracks) node.downstream_latency = insert.latency;
        return;
    }
    graph::TrackNode bus;
    bus.track_id = daw::model::TrackId{100};
    bus.is_bus = true;
    bus.inserts.push_back(insert);
    bus.latency = insert.latency;
    for (std::size_t t = 12; t < 20; ++t) {
        rg.tracks[t].bus_output = rg.tracks.size();
        rg.tracks[t].downstream_latency = bus.latency;
    }
    rg.tracks.push_back(std::move(bus));
}

// A channel's own processing, as a mixing session has it on every track.
void add_channel_strip(graph::TrackNode& node, std::uint64_t t) {
    node.filters = *daw::dsp::cut_filter_sections(kRate, 40.0, 12, false);
    node.filters.push_back(*daw::dsp::peak_eq_coefficients(kRate, 800.0 + 20.0 * static_cast<double>(t), 3.0, 1.0));
    node.compressor = *daw::dsp::compressor_coefficients(kRate, -18.0, 3.0, 10.0, 100.0, 2.0);
}

Graph make_graph(bool hosted, bool hung, std::uint64_t frames) {
    Graph g;
    auto audio = std::make_shared<graph::DecodedAudio>();
    audio->sample_rate = kRate;
    audio->channels.assign(2, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
        audio->channels[0][i] = 0.05f * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
        audio->channels[1][i] = 0.05f * static_cast<float>(std::sin(0.013 * static_cast<double>(i)));
    }
    const std::filesystem::path instruments = plugin::find_instruments_library().value_or("orvo_instruments.clap");
    const std::filesystem::path tests = env_or("TEST_CLAP", "orvo_test.clap");
    auto rg = std::make_shared<graph::RenderGraph>();
    rg->sample_rate = kRate;
    for (std::uint64_t t = 1; t <= 40; ++t) {
        graph::TrackNode node;
        node.track_id = daw::model::TrackId{t};
        if (t <= 8) {
            if (hosted) {
                const bool drums = t > 4;
                auto p = start(instruments, drums ? "com.plovatek.drums" : "com.plovatek.synth");
                node.instrument = graph::InstrumentNode{insert_of(p, 100 + t), notes(drums, frames)};
                g.plugins.push_back(p);
            }
        } else {
            graph::ClipSource clip;
            clip.audio = audio;
            clip.frames = clip.clip_end = frames;
            clip.clip_id = daw::model::ClipId{t};
            node.sources.push_back(clip);
            if (env_or("BENCH_HEAVY", "0") == "1") add_channel_strip(node, t);
            if (t <= 12 && hosted) {
                auto p = start(tests, hung ? "org.orvo.test.hang" : "org.orvo.test.gain");
                if (!p->set_param_value(1, hung ? 1.0 : 0.5)) std::exit(1);
                node.inserts.push_back(insert_of(p, 100 + t));
                if (env_or("BENCH_AUTOMATE", "0") == "1") {
                    graph::AutomationLane ramp;
                    ramp.points = {{0, 0.5}, {frames, 1.5}};
                    ramp.param = 1;
                    node.inserts.back().param_lanes.push_back(std::move(ramp));
                }
                g.plugins.push_back(p);
            }
        }
        if (node.instrument) node.latency = node.instrument->insert.latency;
        for (const auto& insert : node.inserts) node.latency += insert.latency;
        rg->tracks.push_back(std::move(node));
    }
    add_lead(g, *rg, env_or("BENCH_LEAD", ""), tests);
    g.graph = rg;
    return g;
}

struct Figures {
    std::uint64_t callbacks = 0, late = 0, dropped = 0, at_start = 0, returns = 0, late_returns = 0;
    double mean_share = 0.0, max_share = 0.0, max_gap = 0.0, wakes = 0.0, max_return = 0.0;
    // The blocks each host dropped after the first second, as "host:blocks" for those that did:
    // drops spread over a few hosts at a time are the machine stopping one of them, not the waker.
    std::string per_host;
};

engine::SharedDevice output_device(const engine::SharedHost& null_host) {
    const std::string name = env_or("BENCH_DEVICE", "");
    return name.empty() ? null_host->default_output_device() : engine::alsa_device(name);
}

Figures play(const Graph& g, std::uint32_t frames, double seconds) {
    auto processor = graph::prepare_processor(g.graph, graph::kLiveCapacity);
    if (!processor) std::exit(1);
    auto host = engine::make_null_host(engine::NullPace::RealTime);
    const auto period = std::chrono::nanoseconds(1'000'000'000ull * frames / kRate);
    const auto warm = static_cast<std::uint64_t>(kRate);  // the first second is not counted
    std::vector<float> left(graph::kLiveCapacity), right(graph::kLiveCapacity);
    std::uint64_t position = 0, played = 0;
    bool jump_due = false;  // the next block starts the loop over
    // The loop (BENCH_LOOP seconds from the first second on), if any.
    const auto loop = static_cast<std::uint64_t>(std::atof(env_or("BENCH_LOOP", "0").c_str()) * kRate);
    const std::uint64_t loop_start = kRate, loop_end = loop > 0 ? loop_start + loop : 0;
    const auto tail = static_cast<std::size_t>(std::atoi(env_or("BENCH_TAIL", "0").c_str()));
    std::vector<float> tail_left(graph::kLiveCapacity), tail_right(graph::kLiveCapacity);
    std::atomic<std::uint64_t> callbacks{0}, late{0}, returns{0}, late_returns{0};
    std::atomic<double> total{0.0}, worst{0.0}, widest{0.0}, worst_return{0.0};
    Clock::time_point last_start{};
    auto stream = output_device(host)->build_output_stream(
        engine::StreamParams{2, kRate, frames, engine::SampleFormat::F32},
        [&](engine::SampleBuffer buffer, const engine::OutputTimes&) {
            const auto started = Clock::now();
            (*processor)->set_live_budget(graph::live_budget(started, frames, kRate));
            auto out = buffer.as<float>();
            bool returned = false;
            for (std::size_t done = 0; done < frames;) {
                std::size_t n = std::min<std::size_t>(frames - done, graph::kLiveCapacity);
                if (loop_end > position) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, loop_end - position));
                returned = returned || std::exchange(jump_due, false);
                if (!(*processor)->render_block(position, std::span(left).first(n), std::span(right).first(n))) std::abort();
                for (std::size_t i = 0; i < n; ++i) {
                    out[2 * (done + i)] = left[i];
                    out[2 * (done + i) + 1] = right[i];
                }
                done += n;
                position += n;
                played += n;
                if (position == loop_end) {
                    // As the transport: the end's continuation at once, the return told and played with the next block.
                    for (std::size_t t = 0; t < tail;) {
                        const std::size_t m = std::min(tail - t, graph::kLiveCapacity);
                        if (!(*processor)->render_block(position + t, std::span(tail_left).first(m), std::span(tail_right).first(m)))
                            std::abort();
                        t += m;
                    }
                    position = loop_start;
                    (*processor)->reset_for_return();
                    jump_due = true;
                }
            }
            // As the transport: the return's pre-roll rendered ahead, a share each callback.
            if (loop_end > 0) (*processor)->ready_return(loop_start, loop_end, position, frames);
            graph::end_live_callback();
            const Clock::time_point previous = std::exchange(last_start, started);
            if (played <= warm) return;
            const double gap = static_cast<double>((started - previous).count()) / static_cast<double>(period.count());
            if (gap > widest.load()) widest.store(gap);
            const double share = static_cast<double>((Clock::now() - started).count()) / static_cast<double>(period.count());
            callbacks.fetch_add(1);
            if (share > 1.0) late.fetch_add(1);
            if (returned) {
                returns.fetch_add(1);
                if (share > 1.0) late_returns.fetch_add(1);
                if (share > worst_return.load()) worst_return.store(share);
            }
            total.store(total.load() + share);
            if (share > worst.load()) worst.store(share);
        },
        [](std::string_view text) { fmt::print(stderr, "stream error: {}\n", text); });
    if (!stream || !(*stream)->play()) {
        fmt::print(stderr, "the stream did not start: {}\n", stream ? "play failed" : stream.error());
        std::exit(1);
    }
    auto dropped_now = [&g] {
        std::uint64_t n = 0;
        for (const auto& p : g.plugins) n += p->missed_blocks();
        return n;
    };
    const std::uint64_t dropped_first = dropped_now();
    while (callbacks.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::uint64_t dropped_before = dropped_now();
    std::vector<std::uint64_t> host_before;
    for (const auto& p : g.plugins) host_before.push_back(p->missed_blocks());
    const std::uint64_t wakes_before = plugin::HostWaker::shared().wakes();
    const std::uint64_t callbacks_before = callbacks.load();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const std::uint64_t wakes = plugin::HostWaker::shared().wakes() - wakes_before;
    const std::uint64_t counted = callbacks.load() - callbacks_before;
    stream->reset();
    Figures f;
    f.callbacks = callbacks.load();
    f.late = late.load();
    f.mean_share = f.callbacks ? total.load() / static_cast<double>(f.callbacks) : 0.0;
    f.max_share = worst.load();
    f.max_gap = widest.load();
    f.returns = returns.load();
    f.late_returns = late_returns.load();
    f.max_return = worst_return.load();
    f.dropped = dropped_now() - dropped_before;
    f.at_start = dropped_before - dropped_first;
    for (std::size_t i = 0; i < g.plugins.size(); ++i)
        if (const std::uint64_t n = g.plugins[i]->missed_blocks() - host_before[i])
            f.per_host += fmt::format("{}{}:{}", f.per_host.empty() ? "" : " ", i + 1, n);
    f.wakes = counted ? static_cast<double>(wakes) / static_cast<double>(counted) : 0.0;
    return f;
}

}  // namespace

int main() {
    const double seconds = std::atof(env_or("BENCH_SECONDS", "60").c_str());
    const int busy = std::atoi(env_or("BUSY", "0").c_str());
    const bool hung = env_or("BENCH_HUNG", "0") == "1";
    std::vector<std::uint32_t> buffers;
    std::istringstream list(env_or("BENCH_FRAMES", "64 128"));
    for (std::uint32_t n; list >> n;) buffers.push_back(n);
    std::atomic<bool> stop{false};
    std::vector<std::jthread> loops;
    for (int i = 0; i < busy; ++i)
        loops.emplace_back([&stop] {
            volatile std::uint64_t x = 0;
            while (!stop.load(std::memory_order_relaxed)) x = x + 1;
        });
    const int memory = std::atoi(env_or("MEMORY", "0").c_str());
    for (int i = 0; i < memory; ++i)
        loops.emplace_back([&stop] {
            std::vector<char> a(64u << 20, 1), b(64u << 20, 2);
            while (!stop.load(std::memory_order_relaxed)) {
                std::memcpy(b.data(), a.data(), a.size());
                std::swap(a, b);
            }
        });
    const auto length = static_cast<std::uint64_t>((seconds + 5.0) * kRate);
    fmt::print("BUSY={} MEMORY={} {} s a case{}; loop {} s, lead {}, heavy {}\n", busy, memory, seconds,
               hung ? ", the four effect plug-ins hung" : "", env_or("BENCH_LOOP", "0"), env_or("BENCH_LEAD", "none"),
               env_or("BENCH_HEAVY", "0"));
    fmt::print("{:<8} {:>6} {:>10} {:>11} {:>11} {:>6} {:>8} {:>8} {:>8} {:>8} {:>8} {:>8} {:>8}  {}\n", "graph", "frames",
               "callbacks", "mean share", "max share", "late", "dropped", "max gap", "at start", "wakes/cb", "returns",
               "late ret", "max ret", "dropped by host");
    const std::string graphs = env_or("BENCH_GRAPHS", "hosted plain");
    for (const bool hosted : {true, false}) {
        if (graphs.find(hosted ? "hosted" : "plain") == std::string::npos) continue;
        const Graph g = make_graph(hosted, hung, length);
        for (std::uint32_t frames : buffers) {
            const Figures f = play(g, frames, seconds);
            fmt::print("{:<8} {:>6} {:>10} {:>10.1f}% {:>10.1f}% {:>6} {:>8} {:>8.2f} {:>8} {:>8.2f} {:>8} {:>8} {:>7.1f}%  {}\n",
                       hosted ? "hosted" : "plain", frames, f.callbacks, 100.0 * f.mean_share, 100.0 * f.max_share, f.late,
                       f.dropped, f.max_gap, f.at_start, f.wakes, f.returns, f.late_returns, 100.0 * f.max_return,
                       f.per_host.empty() ? "-" : f.per_host);
            std::fflush(stdout);
        }
    }
    stop = true;
    return 0;
}
