#include "dsp/k_weighting.hpp"
#include "core/target_clones.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace daw::dsp {

namespace {

// The analog prototype of BS.1770's pre-filter.
constexpr double kShelfHz = 1681.974450955533;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfBandExponent = 0.4996667741545416;
constexpr double kHighPassHz = 38.13547087602444;
constexpr double kHighPassQ = 0.5003270373238773;
constexpr std::uint32_t kLowestDesignRate = 8000;

}  // namespace

KWeightingCoefficients k_weighting_coefficients(std::uint32_t sample_rate) {
    const double rate = static_cast<double>(std::max(sample_rate, kLowestDesignRate));
    KWeightingCoefficients c;
    {
        const double k = std::tan(std::numbers::pi * kShelfHz / rate);
        const double vh = std::pow(10.0, kShelfGainDb / 20.0);  // 1.5848647011308556
        const double vb = std::pow(vh, kShelfBandExponent);      // 1.2587209302325617
        const double a0 = 1.0 + k / kShelfQ + k * k;
        c.shelf.b0 = (vh + vb * k / kShelfQ + k * k) / a0;
        c.shelf.b1 = 2.0 * (k * k - vh) / a0;
        c.shelf.b2 = (vh - vb * k / kShelfQ + k * k) / a0;
        c.shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        c.shelf.a2 = (1.0 - k / kShelfQ + k * k) / a0;
    }
    {
        const double k = std::tan(std::numbers::pi * kHighPassHz / rate);
        const double a0 = 1.0 + k / kHighPassQ + k * k;
        c.high_pass.b0 = 1.0;
        c.high_pass.b1 = -2.0;
        c.high_pass.b2 = 1.0;
        c.high_pass.a1 = 2.0 * (k * k - 1.0) / a0;
        c.high_pass.a2 = (1.0 - k / kHighPassQ + k * k) / a0;
    }
    return c;
}

double KWeightingChannel::process(double x) {
    const KWeightingStage& s = c_.shelf;
    const double y1 = s.b0 * x + s_[0];
    s_[0] = s.b1 * x - s.a1 * y1 + s_[1];
    s_[1] = s.b2 * x - s.a2 * y1;
    const KWeightingStage& h = c_.high_pass;
    const double y2 = h.b0 * y1 + s_[2];
    s_[2] = h.b1 * y1 - h.a1 * y2 + s_[3];
    s_[3] = h.b2 * y1 - h.a2 * y2;
    // Silence after a signal decays towards subnormal numbers, which are slow on most CPUs.
    for (double& v : s_) {
        if (std::fabs(v) < 1e-30) v = 0.0;
    }
    return y2;
}

KWeightingState k_weighting_filter(std::uint32_t sample_rate) {
    const KWeightingCoefficients c = k_weighting_coefficients(sample_rate);
    return KWeightingState{KWeightingChannel(c), KWeightingChannel(c)};
}

std::pair<double, double> k_weighting_step(KWeightingState& state, float left, float right) {
    const double yl = state.left.process(static_cast<double>(left));
    const double yr = state.right.process(static_cast<double>(right));
    return {yl * yl + yr * yr, yr * yr};
}

struct KWeightingLanes {
    static const KWeightingCoefficients& coefficients(const KWeightingChannel& c) { return c.c_; }
    static std::array<double, 4>& states(KWeightingChannel& c) { return c.s_; }
};

namespace {
typedef double Double2 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));
typedef long long Long4 __attribute__((vector_size(32)));

// The coefficients of one stage in each lane: the left channel's shelf and high-pass, then the
// right channel's. A shelf output goes on to the high-pass beside it without crossing halves of
// the vector, which costs more on the filter's feedback path.
struct StageLanes {
    Double4 b0, b1, b2, a1, a2;
};

// The lanes' states: first and second of each stage, in the lanes' order.
struct LaneStates {
    Double4 first, second;
};

// The shelves' lanes (even) and the high-passes' (odd) of both channels.
// (Wider vectors go by reference: by value, their passing would depend on the instruction set.)
[[gnu::always_inline]] inline Double2 shelves(const Double4& v) { return Double2{v[0], v[2]}; }
[[gnu::always_inline]] inline Double2 high_passes(const Double4& v) { return Double2{v[1], v[3]}; }
#define DAW_INTERLEAVED(shelf, high_pass) __builtin_shufflevector(shelf, high_pass, 0, 2, 1, 3)

// One input through a stage in each lane, the operations of KWeightingChannel::process in the
// same order.
template <class V>
[[gnu::always_inline]] inline void stage(const V& b0, const V& b1, const V& b2, const V& a1, const V& a2, const V& x,
                                         V& first, V& second, V& y) {
    y = b0 * x + first;
    first = b1 * x - a1 * y + second;
    second = b2 * x - a2 * y;
}

// The flush of tiny states, or without it, the smallest magnitude a state took.
template <bool Flush>
struct Settling {
    Double4 least = {1.0, 1.0, 1.0, 1.0};

    // Without the flush, only the smallest magnitude a state took is kept: a minimum a frame
    // costs far fewer instructions than a comparison per state. A frame's states are all finite
    // or all not (each takes in the frame's input), and a state that is not finite never lowers
    // the minimum, as it is never below the flush level either.
    template <class V>
    [[gnu::always_inline]] inline void settle(V& v, V& smallest) {
        typedef decltype(v < v) Mask;
        const V magnitude = reinterpret_cast<V>(reinterpret_cast<Mask>(v) & (Mask{} + 0x7fffffffffffffffLL));
        if constexpr (Flush) {
            const Mask below = magnitude < V{} + 1e-30;
            v = below ? V{} : v;
            smallest = below ? V{} : smallest;  // marks the lanes that fell
        } else {
            smallest = magnitude < smallest ? magnitude : smallest;
        }
    }
    // The states of all lanes after an input.
    [[gnu::always_inline]] inline void settle(LaneStates& s) {
        settle(s.first, least);
        settle(s.second, least);
    }
    // The states of the shelves' lanes or the high-passes', the others untouched.
    [[gnu::always_inline]] inline void settle(Double2& first, Double2& second, bool high_pass) {
        Double2 smallest = high_pass ? high_passes(least) : shelves(least);
        settle(first, smallest);
        settle(second, smallest);
        least = high_pass ? DAW_INTERLEAVED(shelves(least), smallest) : DAW_INTERLEAVED(smallest, high_passes(least));
    }
    bool any_fell() const {
        const Long4 below = least < Double4{} + 1e-30;
        return (below[0] | below[1] | below[2] | below[3]) != 0;
    }
};

// Frames through both stages of both channels. The high-pass takes a frame's shelf output one
// input after the shelf made it, so that each input runs both stages of both channels side by
// side as four lanes: the first frame runs the shelves alone and the last the high-passes alone.
// Every state and output is that of KWeightingChannel::process, operation for operation. With
// Flush, a state below 1e-30 becomes zero as there; without, it is left as it is. Returns whether
// any state was below 1e-30 (zeros too): where none was, both ways give the same values.
template <bool Flush, class Sink>
[[gnu::always_inline]] inline bool run_stages(const StageLanes& c, LaneStates& state, const float* left,
                                              const float* right, std::size_t n, Sink& sink) {
    if (n == 0) return false;
    Settling<Flush> settling;
    // The states in locals, so that they stay in registers through the loop.
    LaneStates s = state;
    Double2 first = shelves(s.first), second = shelves(s.second);
    const Double2 x0 = {static_cast<double>(left[0]), static_cast<double>(right[0])};
    Double2 shelved;
    stage(shelves(c.b0), shelves(c.b1), shelves(c.b2), shelves(c.a1), shelves(c.a2), x0, first, second, shelved);
    settling.settle(first, second, false);
    s.first = DAW_INTERLEAVED(first, high_passes(s.first));
    s.second = DAW_INTERLEAVED(second, high_passes(s.second));
    Double4 y = DAW_INTERLEAVED(shelved, Double2{});
    for (std::size_t i = 1; i < n; ++i) {
        const Double4 input = {static_cast<double>(left[i]), 0.0, static_cast<double>(right[i]), 0.0};
        // Each channel's new frame beside its shelf's output for the frame before.
        const Double4 x = __builtin_shufflevector(input, y, 0, 4, 2, 6);
        stage(c.b0, c.b1, c.b2, c.a1, c.a2, x, s.first, s.second, y);
        settling.settle(s);
        const Double4 squares = y * y;
        sink.put(i - 1, squares[1] + squares[3]);
    }
    first = high_passes(s.first);
    second = high_passes(s.second);
    Double2 weighted;
    stage(high_passes(c.b0), high_passes(c.b1), high_passes(c.b2), high_passes(c.a1), high_passes(c.a2), shelves(y),
          first, second, weighted);
    settling.settle(first, second, true);
    s.first = DAW_INTERLEAVED(shelves(s.first), first);
    s.second = DAW_INTERLEAVED(shelves(s.second), second);
    const Double2 squares = weighted * weighted;
    sink.put(n - 1, squares[0] + squares[1]);
    state = s;
    return settling.any_fell();
}

// Each frame's value into its place.
struct ValueSink {
    double* out;
    double* run = nullptr;
    void begin_run(std::size_t at) { run = out + at; }
    [[gnu::always_inline]] inline void put(std::size_t i, double value) { run[i] = value; }
    void take_back(const ValueSink&) {}
};

// Each frame's value into the running sum; a full run's mean onto the list.
struct MeanSink {
    KWeightingMeans* means;
    std::vector<double>* list;
    double sum = 0.0;
    std::size_t in_run = 0;
    std::size_t listed = 0;
    void begin_run(std::size_t) { listed = list->size(); }
    [[gnu::always_inline]] inline void put(std::size_t, double value) {
        sum += value;
        if (++in_run == means->frames) {
            list->push_back(sum / static_cast<double>(means->frames));
            sum = 0.0;
            in_run = 0;
        }
    }
    void take_back(const MeanSink& before) {
        sum = before.sum;
        in_run = before.in_run;
        list->resize(before.listed);
    }
};

// The runs of each sink, built for the wider instruction sets too, chosen at run time: the four
// lanes are one instruction there. Every build does the same operations in the same order.
DAW_ISA_BODY
bool run_sink_body(bool flush, const StageLanes& c, LaneStates& s, const float* l, const float* r, std::size_t n,
                   ValueSink& sink) {
    return flush ? run_stages<true>(c, s, l, r, n, sink) : run_stages<false>(c, s, l, r, n, sink);
}
bool run_sink(bool flush, const StageLanes& c, LaneStates& s, const float* l, const float* r, std::size_t n,
              ValueSink& sink) {
    return core::Avx2<&run_sink_body>::call(flush, c, s, l, r, n, sink);
}
DAW_ISA_BODY
bool run_sink_body2(bool flush, const StageLanes& c, LaneStates& s, const float* l, const float* r, std::size_t n,
                    MeanSink& sink) {
    return flush ? run_stages<true>(c, s, l, r, n, sink) : run_stages<false>(c, s, l, r, n, sink);
}
bool run_sink(bool flush, const StageLanes& c, LaneStates& s, const float* l, const float* r, std::size_t n,
              MeanSink& sink) {
    return core::Avx2<&run_sink_body2>::call(flush, c, s, l, r, n, sink);
}

// Feeds the frames to the sink in runs. The flush of tiny states lies on the filter's feedback
// path and slows every frame, yet with a signal it almost never changes a state: runs go without
// it, and a run where a state came below the flush level is done again with it (the sink taken
// back to where the run began), as are the runs after it until one passes without any, so
// silence stays on the slower way.
template <class Sink>
void filter_into(KWeightingState& state, std::span<const float> left, std::span<const float> right, std::size_t n,
                 Sink& sink) {
    std::array<double, 4>& l = KWeightingLanes::states(state.left);
    std::array<double, 4>& r = KWeightingLanes::states(state.right);
    const KWeightingCoefficients &lc = KWeightingLanes::coefficients(state.left),
                                 &rc = KWeightingLanes::coefficients(state.right);
    StageLanes c;
    const auto set = [&](Double4& lanes, double KWeightingStage::*k) {
        lanes = Double4{lc.shelf.*k, lc.high_pass.*k, rc.shelf.*k, rc.high_pass.*k};
    };
    set(c.b0, &KWeightingStage::b0);
    set(c.b1, &KWeightingStage::b1);
    set(c.b2, &KWeightingStage::b2);
    set(c.a1, &KWeightingStage::a1);
    set(c.a2, &KWeightingStage::a2);
    LaneStates s{{l[0], l[2], r[0], r[2]}, {l[1], l[3], r[1], r[3]}};
    constexpr std::size_t kRun = 512;
    bool flushing = false;
    for (std::size_t at = 0; at < n; at += kRun) {
        const std::size_t count = std::min(kRun, n - at);
        const float* lp = left.data() + at;
        const float* rp = right.data() + at;
        sink.begin_run(at);
        if (!flushing) {
            const Sink before = sink;
            const LaneStates states = s;
            if (!run_sink(false, c, s, lp, rp, count, sink)) continue;
            s = states;
            sink.take_back(before);
        }
        flushing = run_sink(true, c, s, lp, rp, count, sink);
    }
    l = {s.first[0], s.second[0], s.first[1], s.second[1]};
    r = {s.first[2], s.second[2], s.first[3], s.second[3]};
}

#undef DAW_INTERLEAVED

}  // namespace

void k_weighting_energies(KWeightingState& state, std::span<const float> left, std::span<const float> right,
                          std::span<double> out) {
    ValueSink sink{out.data()};
    filter_into(state, left, right, std::min({left.size(), right.size(), out.size()}), sink);
}

void k_weighting_means(KWeightingState& state, KWeightingMeans& means, std::span<const float> left,
                       std::span<const float> right, std::vector<double>& list) {
    const std::size_t n = std::min(left.size(), right.size());
    if (means.frames > 0) list.reserve(list.size() + n / means.frames + 1);
    MeanSink sink{&means, &list, means.sum, means.in_run, list.size()};
    filter_into(state, left, right, n, sink);
    means.sum = sink.sum;
    means.in_run = sink.in_run;
}

}  // namespace daw::dsp
