#include "dsp/k_weighting.hpp"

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
typedef long long Long2 __attribute__((vector_size(16)));

struct StereoStages {
    Double2 b0, b1, b2, a1, a2, hb0, hb1, hb2, ha1, ha2;
};

// Frames through both stages of both channels, the operations of KWeightingChannel::process in
// the same order, lane 0 the left channel and lane 1 the right. With Flush, a state below 1e-30
// becomes zero as there; without, it is left as it is. Returns whether any state was below 1e-30
// (zeros too): where none was, both ways give the same values.
template <bool Flush, class Sink>
bool run_stages(const StereoStages& c, Double2 (&state)[4], const float* left, const float* right, std::size_t n,
                Sink& sink) {
    const Double2 tiny = {1e-30, 1e-30};
    const Long2 magnitude_bits = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
    // Without the flush, only the smallest magnitude a state took is kept: a minimum a frame
    // costs far fewer instructions than a comparison per state. A frame's four states are all
    // finite or all not (each takes in the frame's input), and a state that is not finite never
    // lowers the minimum, as it is never below the flush level either.
    Double2 least = {1.0, 1.0};
    Long2 fell = {};
    // The states in locals, so that they stay in registers through the loop.
    Double2 s0 = state[0], s1 = state[1], s2 = state[2], s3 = state[3];
    const auto magnitude = [&](Double2 v) {
        return reinterpret_cast<Double2>(reinterpret_cast<Long2>(v) & magnitude_bits);
    };
    const auto lesser = [](Double2 a, Double2 b) { return a < b ? a : b; };
    const auto settle = [&](Double2& v) {
        const Long2 below = magnitude(v) < tiny;
        fell |= below;
        v = below ? Double2{} : v;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const Double2 x = {static_cast<double>(left[i]), static_cast<double>(right[i])};
        const Double2 y1 = c.b0 * x + s0;
        s0 = c.b1 * x - c.a1 * y1 + s1;
        s1 = c.b2 * x - c.a2 * y1;
        const Double2 y2 = c.hb0 * y1 + s2;
        s2 = c.hb1 * y1 - c.ha1 * y2 + s3;
        s3 = c.hb2 * y1 - c.ha2 * y2;
        if constexpr (Flush) {
            settle(s0);
            settle(s1);
            settle(s2);
            settle(s3);
        } else {
            least = lesser(lesser(lesser(magnitude(s0), magnitude(s1)), lesser(magnitude(s2), magnitude(s3))), least);
        }
        const Double2 squares = y2 * y2;
        sink.put(i, squares[0] + squares[1]);
    }
    if constexpr (!Flush) fell = least < tiny;
    state[0] = s0;
    state[1] = s1;
    state[2] = s2;
    state[3] = s3;
    return (fell[0] | fell[1]) != 0;
}

// Feeds the frames to the sink in runs. The flush of tiny states lies on the filter's feedback
// path and slows every frame, yet with a signal it almost never changes a state: runs go without
// it, and a run where a state came below the flush level is done again with it (the sink taken
// back to where the run began), as are the runs after it until one passes without any, so
// silence stays on the slower way.
template <class Sink>
void filter_into(KWeightingState& state, std::span<const float> left, std::span<const float> right, std::size_t n,
                 Sink& sink) {
    KWeightingChannel& l = state.left;
    KWeightingChannel& r = state.right;
    const auto pair = [](double a, double b) { return Double2{a, b}; };
    const KWeightingCoefficients &lc = KWeightingLanes::coefficients(l), &rc = KWeightingLanes::coefficients(r);
    const KWeightingStage &ls = lc.shelf, &rs = rc.shelf, &lh = lc.high_pass, &rh = rc.high_pass;
    const StereoStages c{pair(ls.b0, rs.b0), pair(ls.b1, rs.b1), pair(ls.b2, rs.b2), pair(ls.a1, rs.a1),
                         pair(ls.a2, rs.a2), pair(lh.b0, rh.b0), pair(lh.b1, rh.b1), pair(lh.b2, rh.b2),
                         pair(lh.a1, rh.a1), pair(lh.a2, rh.a2)};
    Double2 s[4];
    std::array<double, 4>& ls_states = KWeightingLanes::states(l), &rs_states = KWeightingLanes::states(r);
    for (std::size_t k = 0; k < 4; ++k) s[k] = pair(ls_states[k], rs_states[k]);
    constexpr std::size_t kRun = 512;
    bool flushing = false;
    for (std::size_t at = 0; at < n; at += kRun) {
        const std::size_t count = std::min(kRun, n - at);
        const float* lp = left.data() + at;
        const float* rp = right.data() + at;
        sink.begin_run(at);
        if (!flushing) {
            const Sink before = sink;
            Double2 states[4] = {s[0], s[1], s[2], s[3]};
            if (!run_stages<false>(c, s, lp, rp, count, sink)) continue;
            for (std::size_t k = 0; k < 4; ++k) s[k] = states[k];
            sink.take_back(before);
        }
        flushing = run_stages<true>(c, s, lp, rp, count, sink);
    }
    for (std::size_t k = 0; k < 4; ++k) {
        ls_states[k] = s[k][0];
        rs_states[k] = s[k][1];
    }
}

// Each frame's value into its place.
struct ValueSink {
    double* out;
    double* run = nullptr;
    void begin_run(std::size_t at) { run = out + at; }
    void put(std::size_t i, double value) { run[i] = value; }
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
    void put(std::size_t, double value) {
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
