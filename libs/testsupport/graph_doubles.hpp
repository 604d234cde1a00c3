#pragma once
// Stand-ins for hosted plug-ins and small graph builders for the processor tests.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "graph/node_processor.hpp"
#include "graph/render_graph.hpp"

namespace daw::graph::doubles {

// What every test processor records; shared with the test through the node.
struct ProcessorLog {
    std::atomic<int> resets_requested{0};
    std::atomic<int> continued{0};
    std::atomic<int> calls{0};
    std::atomic<int> notes_ended{0};
    std::atomic<bool> offline{false};
    std::vector<std::uint64_t> transports;  // only touched by one thread at a time
    std::vector<NoteEvent> notes;           // every note given, up to the capacity a test reserves
};

class TestProcessor : public InsertProcessor {
public:
    explicit TestProcessor(std::shared_ptr<ProcessorLog> log) : log_(std::move(log)) {}
    bool process(std::span<float> left, std::span<float> right, std::span<const ParamEvent> params,
                 std::span<const NoteEvent> notes, std::span<const ControlEvent> controls, Budget budget) override {
        ++log_->calls;
        for (const NoteEvent& n : notes)
            if (log_->notes.size() < log_->notes.capacity()) log_->notes.push_back(n);
        if (reset_pending_) {
            reset_pending_ = false;
            on_reset();
        }
        return run(left, right, params, notes, controls, budget);
    }
    void request_reset() noexcept override {
        reset_pending_ = true;
        ++log_->resets_requested;
    }
    void continue_without_reset() noexcept override {
        reset_pending_ = false;
        ++log_->continued;
    }
    void end_notes() noexcept override { ++log_->notes_ended; }
    void set_offline(bool offline) noexcept override { log_->offline = offline; }
    void set_sidechain_input(std::span<const float> left, std::span<const float>) noexcept override {
        sidechain_.assign(left.begin(), left.end());
    }
    void set_transport(std::uint64_t position, double) noexcept override {
        if (log_->transports.size() < log_->transports.capacity()) log_->transports.push_back(position);
    }

protected:
    virtual bool run(std::span<float> left, std::span<float> right, std::span<const ParamEvent>,
                     std::span<const NoteEvent>, std::span<const ControlEvent>, Budget) = 0;
    virtual void on_reset() {}
    std::shared_ptr<ProcessorLog> log_;
    std::vector<float> sidechain_;
    bool reset_pending_ = true;
};

using ProcessorFactory = std::function<std::unique_ptr<InsertProcessor>(std::shared_ptr<ProcessorLog>)>;

class TestNode : public HostedInsert {
public:
    TestNode(std::uint32_t latency, ProcessorFactory factory)
        : latency_(latency), factory_(std::move(factory)), log_(std::make_shared<ProcessorLog>()) {
        log_->transports.reserve(4096);
    }
    std::unique_ptr<InsertProcessor> make_processor(std::size_t) const override { return factory_(log_); }
    std::optional<ParamInfo> parameter(std::uint32_t id) const override {
        if (id == 1) return ParamInfo{0.0, 1.0, false};
        return std::nullopt;
    }
    std::uint32_t latency() const override { return latency_; }
    bool runs_twice() const noexcept override { return runs_twice_; }
    bool keeps_stream() const noexcept override { return keeps_stream_; }
    void set_keeps_stream(bool keeps) { keeps_stream_ = keeps; }
    const void* instance() const noexcept override { return instance_ ? instance_ : this; }
    // As the next node of a running plug-in is (one made at each synchronisation, a new latency
    // read back): it drives the instance of `other`.
    void set_same_instance_as(const TestNode& other) { instance_ = other.instance(); }
    // As a plug-in of this process would: two processors of the node may run at once.
    void set_runs_twice(bool twice) { runs_twice_ = twice; }
    // As a hosted plug-in played behind the graph: that many of its latency's frames are its
    // host's slack.
    std::uint32_t played_behind() const noexcept override { return behind_; }
    void set_played_behind(std::uint32_t frames) { behind_ = frames; }
    const std::shared_ptr<ProcessorLog>& log() const { return log_; }

private:
    bool runs_twice_ = false;
    bool keeps_stream_ = false;
    std::uint32_t behind_ = 0;
    const void* instance_ = nullptr;
    std::uint32_t latency_;
    ProcessorFactory factory_;
    std::shared_ptr<ProcessorLog> log_;
};

class GainProcessor : public TestProcessor {
public:
    GainProcessor(std::shared_ptr<ProcessorLog> log, float gain) : TestProcessor(std::move(log)), gain_(gain) {}
    bool copy_state_from(const InsertProcessor& running) noexcept override {
        return dynamic_cast<const GainProcessor*>(&running) != nullptr;
    }

protected:
    bool run(std::span<float> l, std::span<float> r, std::span<const ParamEvent>, std::span<const NoteEvent>,
             std::span<const ControlEvent>, Budget) override {
        for (std::size_t i = 0; i < l.size(); ++i) {
            l[i] *= gain_;
            r[i] *= gain_;
        }
        return true;
    }
    float gain_;
};

// A pure delay of `latency` frames, reporting that latency.
class LatencyProcessor : public TestProcessor {
public:
    LatencyProcessor(std::shared_ptr<ProcessorLog> log, std::uint32_t latency)
        : TestProcessor(std::move(log)), ring_l_(latency, 0.0f), ring_r_(latency, 0.0f) {}
    // A hosted instance keeps what its pipeline holds across a swap: so does the double.
    bool continue_from(InsertProcessor& previous) noexcept override {
        auto* was = dynamic_cast<LatencyProcessor*>(&previous);
        if (!was || was->ring_l_.size() != ring_l_.size()) return false;
        std::swap(ring_l_, was->ring_l_);
        std::swap(ring_r_, was->ring_r_);
        std::swap(cursor_, was->cursor_);
        return true;
    }
    // A delay line plays out what it holds before what it is given next, as a new stream begun
    // in band does.
    bool begin_stream_in_band() noexcept override { return true; }
    bool copy_state_from(const InsertProcessor& running) noexcept override {
        const auto* was = dynamic_cast<const LatencyProcessor*>(&running);
        if (!was || was->ring_l_.size() != ring_l_.size()) return false;
        std::copy(was->ring_l_.begin(), was->ring_l_.end(), ring_l_.begin());
        std::copy(was->ring_r_.begin(), was->ring_r_.end(), ring_r_.begin());
        cursor_ = was->cursor_;
        reset_pending_ = was->reset_pending_;
        return true;
    }

protected:
    bool run(std::span<float> l, std::span<float> r, std::span<const ParamEvent>, std::span<const NoteEvent>,
             std::span<const ControlEvent>, Budget) override {
        if (ring_l_.empty()) return true;
        for (std::size_t i = 0; i < l.size(); ++i) {
            std::swap(l[i], ring_l_[cursor_]);
            std::swap(r[i], ring_r_[cursor_]);
            cursor_ = (cursor_ + 1) % ring_l_.size();
        }
        return true;
    }
    void on_reset() override {
        std::fill(ring_l_.begin(), ring_l_.end(), 0.0f);
        std::fill(ring_r_.begin(), ring_r_.end(), 0.0f);
        cursor_ = 0;
    }
    std::vector<float> ring_l_, ring_r_;
    std::size_t cursor_ = 0;
};

// A delay of `delay` frames whatever latency its node reports, as a hosted plug-in whose delay
// changed before its host read the new latency back: the next node's processor takes the running
// one's history over and plays on from it, its delay changed or not.
class RetimedProcessor : public TestProcessor {
public:
    RetimedProcessor(std::shared_ptr<ProcessorLog> log, std::uint32_t delay)
        : TestProcessor(std::move(log)), ring_l_(kHistory, 0.0f), ring_r_(kHistory, 0.0f), delay_(delay % kHistory) {}
    bool continue_from(InsertProcessor& previous) noexcept override {
        auto* was = dynamic_cast<RetimedProcessor*>(&previous);
        if (!was) return false;
        std::swap(ring_l_, was->ring_l_);
        std::swap(ring_r_, was->ring_r_);
        std::swap(cursor_, was->cursor_);
        return true;
    }

protected:
    bool run(std::span<float> l, std::span<float> r, std::span<const ParamEvent>, std::span<const NoteEvent>,
             std::span<const ControlEvent>, Budget) override {
        for (std::size_t i = 0; i < l.size(); ++i) {
            ring_l_[cursor_] = l[i];
            ring_r_[cursor_] = r[i];
            const std::size_t from = (cursor_ + kHistory - delay_) % kHistory;
            l[i] = ring_l_[from];
            r[i] = ring_r_[from];
            cursor_ = (cursor_ + 1) % kHistory;
        }
        return true;
    }
    void on_reset() override {
        std::fill(ring_l_.begin(), ring_l_.end(), 0.0f);
        std::fill(ring_r_.begin(), ring_r_.end(), 0.0f);
        cursor_ = 0;
    }

private:
    static constexpr std::size_t kHistory = 4096;
    std::vector<float> ring_l_, ring_r_;
    std::size_t delay_;
    std::size_t cursor_ = 0;
};

// A delay of `latency` that, started afresh, plays silence for its first `late` frames and says
// so (settled): as a plug-in in a host process whose first frames come back late.
class LateStartProcessor : public LatencyProcessor {
public:
    LateStartProcessor(std::shared_ptr<ProcessorLog> log, std::uint32_t latency, std::uint32_t late)
        : LatencyProcessor(std::move(log), latency), late_(late) {}
    bool settled() const noexcept override { return late_ == 0; }

protected:
    bool run(std::span<float> l, std::span<float> r, std::span<const ParamEvent> p, std::span<const NoteEvent> n,
             std::span<const ControlEvent> c, Budget b) override {
        LatencyProcessor::run(l, r, p, n, c, b);
        const std::size_t k = std::min<std::size_t>(late_, l.size());
        std::fill_n(l.begin(), k, 0.0f);
        std::fill_n(r.begin(), k, 0.0f);
        late_ -= static_cast<std::uint32_t>(k);
        return true;
    }
    std::uint32_t late_;
};

// Works like a delay of `latency` for `good_calls` calls, then reports dropped blocks
// (buffers untouched) until `recover_after` further calls have failed.
class FailingProcessor : public LatencyProcessor {
public:
    FailingProcessor(std::shared_ptr<ProcessorLog> log, std::uint32_t latency, int good_calls, int failing_calls)
        : LatencyProcessor(std::move(log), latency), good_(good_calls), failing_(failing_calls) {}

protected:
    bool run(std::span<float> l, std::span<float> r, std::span<const ParamEvent> p, std::span<const NoteEvent> n,
             std::span<const ControlEvent> c, Budget b) override {
        ++count_;
        if (count_ > good_ && count_ <= good_ + failing_) {
            // The plug-in keeps running out of sight; only its answer is lost.
            std::vector<float> lost_l(l.begin(), l.end()), lost_r(r.begin(), r.end());
            LatencyProcessor::run(lost_l, lost_r, p, n, c, b);
            return false;
        }
        return LatencyProcessor::run(l, r, p, n, c, b);
    }
    int good_, failing_;
    int count_ = 0;
};

// A delay of `latency` of its input with its side input added at `side_gain`, the side input given
// for one call only: as a hosted plug-in given no side input in a call hears silence there.
class SideMixProcessor : public LatencyProcessor {
public:
    SideMixProcessor(std::shared_ptr<ProcessorLog> log, std::uint32_t latency, float side_gain)
        : LatencyProcessor(std::move(log), latency), side_gain_(side_gain) {
        side_left_.reserve(kMostFrames);
        side_right_.reserve(kMostFrames);
    }
    void set_sidechain_input(std::span<const float> left, std::span<const float> right) noexcept override {
        const std::size_t n = std::min({left.size(), right.size(), kMostFrames});
        side_left_.assign(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(n));
        side_right_.assign(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(n));
    }

protected:
    bool run(std::span<float> l, std::span<float> r, std::span<const ParamEvent> p, std::span<const NoteEvent> n,
             std::span<const ControlEvent> c, Budget b) override {
        for (std::size_t i = 0; i < l.size() && i < side_left_.size(); ++i) {
            l[i] += side_gain_ * side_left_[i];
            r[i] += side_gain_ * side_right_[i];
        }
        side_left_.clear();
        side_right_.clear();
        return LatencyProcessor::run(l, r, p, n, c, b);
    }

private:
    static constexpr std::size_t kMostFrames = 16384;
    float side_gain_;
    std::vector<float> side_left_, side_right_;
};

// A sine per sounding key (440 Hz at key 69), amplitude = velocity × 0.25.
class SineInstrument : public TestProcessor {
public:
    SineInstrument(std::shared_ptr<ProcessorLog> log, double rate) : TestProcessor(std::move(log)), rate_(rate) {}

protected:
    bool run(std::span<float> l, std::span<float> r, std::span<const ParamEvent>, std::span<const NoteEvent> notes,
             std::span<const ControlEvent>, Budget) override {
        std::size_t next = 0;
        for (std::size_t i = 0; i < l.size(); ++i) {
            while (next < notes.size() && notes[next].offset <= i) {
                const NoteEvent& e = notes[next++];
                if (e.kind == 1) {
                    key_ = e.key;
                    amplitude_ = e.velocity * 0.25;
                } else if (e.key == key_) {
                    amplitude_ = 0.0;
                }
            }
            const double f = 440.0 * std::exp2((key_ - 69) / 12.0);
            phase_ += f / rate_;
            phase_ -= std::floor(phase_);
            const float v = static_cast<float>(amplitude_ * std::sin(6.283185307179586 * phase_));
            l[i] += v;
            r[i] += v;
        }
        return true;
    }
    void on_reset() override {
        amplitude_ = 0.0;
        phase_ = 0.0;
    }
    double rate_;
    double phase_ = 0.0;
    double amplitude_ = 0.0;
    int key_ = 69;
};

// A gain that takes its time, so parallel jobs overlap.
class SlowProcessor : public GainProcessor {
public:
    SlowProcessor(std::shared_ptr<ProcessorLog> log, float gain, std::chrono::microseconds delay)
        : GainProcessor(std::move(log), gain), delay_(delay) {}

protected:
    bool run(std::span<float> l, std::span<float> r, std::span<const ParamEvent> p, std::span<const NoteEvent> n,
             std::span<const ControlEvent> c, Budget b) override {
        std::this_thread::sleep_for(delay_);
        return GainProcessor::run(l, r, p, n, c, b);
    }
    std::chrono::microseconds delay_;
};

class ThrowingProcessor : public TestProcessor {
public:
    using TestProcessor::TestProcessor;

protected:
    bool run(std::span<float>, std::span<float>, std::span<const ParamEvent>, std::span<const NoteEvent>,
             std::span<const ControlEvent>, Budget) override {
        throw std::runtime_error("plug-in chain broke");
    }
};

// An echo whose reset keeps what it holds, as some plug-ins' does: its tail (half as loud every
// tenth of a second) dies away only as it runs.
class KeptEcho : public TestProcessor {
public:
    KeptEcho(std::shared_ptr<ProcessorLog> log, std::uint32_t rate)
        : TestProcessor(std::move(log)), line_(rate / 10, 0.0f) {}

protected:
    bool run(std::span<float> l, std::span<float> r, std::span<const ParamEvent>, std::span<const NoteEvent>,
             std::span<const ControlEvent>, Budget) override {
        for (std::size_t i = 0; i < l.size(); ++i) {
            const float out = 0.5f * (l[i] + r[i]) + 0.5f * line_[at_];
            line_[at_] = out;
            at_ = (at_ + 1) % line_.size();
            l[i] = r[i] = out;
        }
        return true;
    }
    std::vector<float> line_;
    std::size_t at_ = 0;
};

// An instrument whose reset only releases what it holds, as some plug-ins' does: a held note
// sounds at full level, and once ended or reset dies away over about a quarter of a second of
// its blocks, only as they run.
class ReleasingInstrument : public TestProcessor {
public:
    using TestProcessor::TestProcessor;

protected:
    bool run(std::span<float> l, std::span<float> r, std::span<const ParamEvent>, std::span<const NoteEvent> notes,
             std::span<const ControlEvent>, Budget) override {
        std::size_t next = 0;
        for (std::size_t i = 0; i < l.size(); ++i) {
            for (; next < notes.size() && notes[next].offset <= i; ++next) held_ = notes[next].kind == 1;
            level_ = held_ ? 1.0f : level_ * 0.999f;
            l[i] += level_;
            r[i] += level_;
        }
        return true;
    }
    void on_reset() override { held_ = false; }
    bool held_ = false;
    float level_ = 0.0f;
};

// What the processors of a test did, in order: "post a", "collect a", "process a", each with
// the budget it was given.
struct CallOrder {
    std::vector<std::string> calls;
    std::vector<Budget> budgets;
};

// `Base` working elsewhere, as a hosted plug-in does: `post` keeps the block and its events,
// `collect` runs `Base` on them. With `split` false it refuses to post and is called in one.
template <class Base>
class Posting : public Base {
public:
    template <class... Args>
    Posting(std::shared_ptr<CallOrder> order, std::string name, bool split, Args&&... args)
        : Base(std::forward<Args>(args)...), order_(std::move(order)), name_(std::move(name)), split_(split) {}

    bool process(std::span<float> l, std::span<float> r, std::span<const ParamEvent> p, std::span<const NoteEvent> n,
                 std::span<const ControlEvent> c, Budget b) override {
        note("process", b);
        return Base::process(l, r, p, n, c, b);
    }
    bool post(std::span<const float> l, std::span<const float> r, std::span<const ParamEvent> p,
              std::span<const NoteEvent> n, std::span<const ControlEvent> c, const Budget& b) noexcept override {
        if (!split_) return false;
        note("post", b);
        left_.assign(l.begin(), l.end());
        right_.assign(r.begin(), r.end());
        params_.assign(p.begin(), p.end());
        notes_.assign(n.begin(), n.end());
        controls_.assign(c.begin(), c.end());
        return true;
    }
    bool collect(std::span<float> l, std::span<float> r, const Budget& b) noexcept override {
        note("collect", b);
        const bool ok = Base::process(left_, right_, params_, notes_, controls_, b);
        std::copy_n(left_.begin(), std::min(l.size(), left_.size()), l.begin());
        std::copy_n(right_.begin(), std::min(r.size(), right_.size()), r.begin());
        return ok;
    }

private:
    void note(const char* what, const Budget& b) {
        order_->calls.push_back(std::string(what) + " " + name_);
        order_->budgets.push_back(b);
    }
    std::shared_ptr<CallOrder> order_;
    std::string name_;
    bool split_;
    std::vector<float> left_, right_;
    std::vector<ParamEvent> params_;
    std::vector<NoteEvent> notes_;
    std::vector<ControlEvent> controls_;
};

inline std::shared_ptr<TestNode> gain_node(float gain, std::uint32_t latency = 0) {
    return std::make_shared<TestNode>(latency, [gain](std::shared_ptr<ProcessorLog> log) {
        return std::make_unique<GainProcessor>(std::move(log), gain);
    });
}

inline std::shared_ptr<TestNode> latency_node(std::uint32_t latency) {
    return std::make_shared<TestNode>(latency, [latency](std::shared_ptr<ProcessorLog> log) {
        return std::make_unique<LatencyProcessor>(std::move(log), latency);
    });
}

inline std::shared_ptr<TestNode> side_mix_node(std::uint32_t latency, float side_gain) {
    return std::make_shared<TestNode>(latency, [latency, side_gain](std::shared_ptr<ProcessorLog> log) {
        return std::make_unique<SideMixProcessor>(std::move(log), latency, side_gain);
    });
}

// Reports `latency`, delays by `delay` (RetimedProcessor).
inline std::shared_ptr<TestNode> retimed_node(std::uint32_t latency, std::uint32_t delay) {
    auto node = std::make_shared<TestNode>(latency, [delay](std::shared_ptr<ProcessorLog> log) {
        return std::make_unique<RetimedProcessor>(std::move(log), delay);
    });
    node->set_keeps_stream(true);
    return node;
}

inline std::shared_ptr<TestNode> late_start_node(std::uint32_t latency, std::uint32_t late) {
    return std::make_shared<TestNode>(latency, [latency, late](std::shared_ptr<ProcessorLog> log) {
        return std::make_unique<LateStartProcessor>(std::move(log), latency, late);
    });
}

inline std::shared_ptr<TestNode> slow_node(float gain, std::chrono::microseconds delay) {
    return std::make_shared<TestNode>(0, [gain, delay](std::shared_ptr<ProcessorLog> log) {
        return std::make_unique<SlowProcessor>(std::move(log), gain, delay);
    });
}

inline InsertNode insert_of(std::shared_ptr<TestNode> node, std::uint64_t id = 1) {
    InsertNode insert;
    insert.latency = node->latency();
    insert.node = std::move(node);
    insert.insert_id = model::InsertId{id};
    return insert;
}

// One- or two-channel audio of `frames` frames from a generator.
inline SharedAudio make_audio(std::size_t frames, std::size_t channels, const std::function<float(std::size_t, std::size_t)>& f,
                              std::uint32_t rate = 48000) {
    auto audio = std::make_shared<DecodedAudio>();
    audio->sample_rate = rate;
    audio->channels.resize(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        audio->channels[c].resize(frames);
        for (std::size_t i = 0; i < frames; ++i) audio->channels[c][i] = f(c, i);
    }
    return audio;
}

inline SharedAudio noise_audio(std::size_t frames, std::size_t channels, std::uint32_t seed) {
    return make_audio(frames, channels, [seed](std::size_t c, std::size_t i) {
        std::uint32_t x = static_cast<std::uint32_t>(i * 2654435761u + c * 40503u + seed * 97u);
        x ^= x >> 13;
        x *= 0x5bd1e995u;
        x ^= x >> 15;
        return static_cast<float>(x % 20001) / 10000.0f - 1.0f;
    });
}

inline ClipSource whole_clip(SharedAudio audio, std::uint64_t start, std::uint64_t id = 1) {
    ClipSource s;
    s.frames = audio->frames();
    s.audio = std::move(audio);
    s.clip_id = model::ClipId{id};
    s.start = start;
    s.clip_start = start;
    s.clip_end = start + s.frames;
    return s;
}

inline TrackNode plain_track(std::uint64_t id) {
    TrackNode node;
    node.track_id = model::TrackId{id};
    return node;
}

inline std::shared_ptr<RenderGraph> graph_of(std::vector<TrackNode> tracks, std::uint32_t rate = 48000) {
    auto g = std::make_shared<RenderGraph>();
    g->tracks = std::move(tracks);
    g->sample_rate = rate;
    std::vector<std::uint64_t> ids;
    for (const TrackNode& t : g->tracks) ids.push_back(t.track_id.value);
    g->meters = new_track_peak_meters(ids);
    return g;
}

// Live MIDI that hands out a fixed list of notes once, at the first drain.
class FakeLiveMidi : public LiveMidiLink {
public:
    std::vector<NoteEvent> pending;
    std::uint64_t written = 5;
    bool record = false;
    int recorded = 0;
    std::uint64_t live_written() const noexcept override { return written; }
    void drain(std::uint64_t& read_position, NoteEventList& notes, ControlEventList&) noexcept override {
        for (const NoteEvent& n : pending)
            if (notes.push(n)) ++read_position;
        pending.clear();
    }
    bool recording() const noexcept override { return record; }
    void record_note(std::uint64_t, const NoteEvent&) noexcept override { ++recorded; }
    void record_control(std::uint64_t, const ControlEvent&) noexcept override { ++recorded; }
};

// Live input of a constant value; counts the blocks it was asked for.
class FakeLiveInput : public LiveInputLink {
public:
    float value = 0.5f;
    bool monitor = true;
    std::uint32_t channel_count = 2;
    int playing_blocks = 0;
    int stopped_blocks = 0;
    void capture_block(bool playing, std::uint64_t, std::span<float> left, std::span<float> right) noexcept override {
        (playing ? playing_blocks : stopped_blocks) += 1;
        std::fill(left.begin(), left.end(), value);
        std::fill(right.begin(), right.end(), value);
    }
    void peek_block(std::uint64_t, std::span<float> left, std::span<float> right) noexcept override {
        std::fill(left.begin(), left.end(), value);
        std::fill(right.begin(), right.end(), value);
    }
    bool monitoring() const noexcept override { return monitor; }
    std::uint32_t channels() const noexcept override { return channel_count; }
};

// Notes every block it is given: (position, length).
class RecordingTap : public TrackTap {
public:
    std::vector<std::pair<std::uint64_t, std::size_t>> blocks;
    std::vector<float> left;
    void push(std::uint64_t position, std::span<const float> l, std::span<const float>) override {
        blocks.emplace_back(position, l.size());
        left.insert(left.end(), l.begin(), l.end());
    }
};

}  // namespace daw::graph::doubles
