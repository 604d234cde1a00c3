/*
 * Changes the length and pitch of mono audio in up to two stages: a stretch to an intermediate
 * length, then a resampling of that signal to the final length. Lengths are validated and rounded
 * to whole frames before any audio is read, and the stages take their sizes from those rounded
 * counts. Audio is pulled through a reader callback and pushed through a writer callback, either
 * of which can stop the run by returning false. The in-memory entry points wrap spans and vectors
 * in such callbacks, and the position functions convert between source frames and intermediate
 * frames.
 */
#include "dsp/time_pitch.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "dsp/time_pitch_stages.hpp"

namespace daw::dsp {

namespace {

using Kind = TimePitchError::Kind;
// 2^64 is exact as a double, while the largest 64-bit integer is not and would round up to it, so
// the range check compares strictly against this value.
constexpr double kTwoTo64 = 18446744073709551616.0;

std::unexpected<TimePitchError> fail(Kind kind) { return std::unexpected(TimePitchError{kind}); }

bool rate_ok(std::uint32_t rate) { return rate >= 8000 && rate <= 384000; }

bool params_ok(const TimePitchParams& p) {
    return p.time_ratio >= 0.5 && p.time_ratio <= 2.0 && std::fabs(p.semitones) <= 12.0;  // NaN fails both
}

// A rounded frame count that must be usable: at least 1, finite, below 2^64 and within the limit.
std::optional<std::uint64_t> usable_count(double value, std::uint64_t max_frames) {
    const double r = std::round(value);
    // The negated comparisons also reject NaN, and they must come before the cast, which is
    // undefined for values outside the integer's range.
    if (!(r >= 1.0) || !(r < kTwoTo64)) return std::nullopt;
    const auto count = static_cast<std::uint64_t>(r);
    if (count > max_frames) return std::nullopt;
    return count;
}

// Index of the segment (1..count-1) whose end is the first anchor past `y` on `field`.
template <class Field>
std::size_t segment_for(std::span<const FrameAnchor> anchors, double y, Field field) {
    // With ends at 0, 100 and 300, a position of 100 picks segment 2, since an anchor belongs to
    // the segment it starts.
    const auto it = std::upper_bound(anchors.begin(), anchors.end(), y,
                                     [&](double v, const FrameAnchor& a) { return v < static_cast<double>(field(a)); });
    const auto count = static_cast<std::size_t>(it - anchors.begin());
    // Positions before the first anchor or at and past the last use the nearest segment, so
    // callers extrapolate along its slope. At least two anchors are needed, or the upper bound
    // would fall below 1.
    return std::clamp<std::size_t>(count, 1, anchors.size() - 1);
}

}  // namespace

std::string TimePitchError::message() const {
    switch (kind) {
        case Kind::SampleRate: return "sample rate must be between 8000 and 384000 Hz";
        case Kind::InvalidBuffer: return "expected nonempty finite mono audio";
        case Kind::Parameters: return "time ratio must be 0.5..=2 and semitones -12..=12, both finite";
        case Kind::TooLarge: return "input, output or intermediate audio exceeds the configured frame limit";
        case Kind::NonFinite: return "processing produced an unrepresentable sample";
        case Kind::CurveRequiresVoice: return "straighten/vibrato and formant shifts require the Voice algorithm";
    }
    return {};
}

std::string time_pitch_error_text(const TimePitchError& error) { return error.message(); }

// Maps an intermediate frame back to a fractional source frame. With anchors, x is first divided
// by the pitch factor to reach output frames, then interpolated: for anchors (0,0) and (100,200)
// and a factor of 2, x = 100 becomes 50 and then source 25.
double output_to_source_position(const TimeMap& map, double x) {
    if (const auto* r = std::get_if<TimeMap::Ratio>(&map.map)) return x / r->ratio;
    const auto& a = std::get<TimeMap::Anchors>(map.map);
    const double y = x / a.pitch_factor;
    const std::size_t i = segment_for(a.anchors, y, [](const FrameAnchor& f) { return f.output_frame; });
    const FrameAnchor& p = a.anchors[i - 1];
    const FrameAnchor& q = a.anchors[i];
    const double o0 = static_cast<double>(p.output_frame), o1 = static_cast<double>(q.output_frame);
    const double s0 = static_cast<double>(p.source_frame), s1 = static_cast<double>(q.source_frame);
    // The division relies on output frames increasing strictly from anchor to anchor.
    return s0 + (y - o0) * (s1 - s0) / (o1 - o0);
}

// The inverse of output_to_source_position: the segment is looked up by source frame and the pitch
// factor is applied last. With the same anchors and factor, source 25 gives 50 and then 100.
double source_to_output_position(const TimeMap& map, double x) {
    if (const auto* r = std::get_if<TimeMap::Ratio>(&map.map)) return x * r->ratio;
    const auto& a = std::get<TimeMap::Anchors>(map.map);
    const std::size_t i = segment_for(a.anchors, x, [](const FrameAnchor& f) { return f.source_frame; });
    const FrameAnchor& p = a.anchors[i - 1];
    const FrameAnchor& q = a.anchors[i];
    const double o0 = static_cast<double>(p.output_frame), o1 = static_cast<double>(q.output_frame);
    const double s0 = static_cast<double>(p.source_frame), s1 = static_cast<double>(q.source_frame);
    return (o0 + (x - s0) * (o1 - o0) / (s1 - s0)) * a.pitch_factor;
}

// The division is in integers: 44100 / 25 = 1764 gives 2048, and 8000 / 25 = 320 gives 512.
std::size_t frame_size_for_rate(std::uint32_t sample_rate) {
    std::size_t n = 1;
    while (n < sample_rate / 25) n <<= 1;
    return std::clamp<std::size_t>(n, 512, 16384);
}

TimePitchResult<std::uint64_t> time_pitch_output_frames(std::uint64_t input_frames, const TimePitchParams& params) {
    if (!params_ok(params)) return fail(Kind::Parameters);
    // Zero input frames round to a count of 0, which is not usable and is reported as TooLarge.
    const auto count = usable_count(params.time_ratio * static_cast<double>(input_frames), params.max_frames);
    if (!count) return fail(Kind::TooLarge);
    return *count;
}

TimePitchResult<std::uint64_t> check_time_pitch_call(std::span<const float> samples, std::uint32_t sample_rate,
                                                     const TimePitchParams& params) {
    if (!rate_ok(sample_rate)) return fail(Kind::SampleRate);
    if (!params_ok(params)) return fail(Kind::Parameters);
    if (samples.empty()) return fail(Kind::InvalidBuffer);
    if (samples.size() > params.max_frames) return fail(Kind::TooLarge);
    // The scan touches every sample, so it comes after the cheap checks; one NaN or infinity
    // rejects the whole buffer.
    if (!std::all_of(samples.begin(), samples.end(), [](float x) { return std::isfinite(x); })) {
        return fail(Kind::InvalidBuffer);
    }
    const auto count = usable_count(params.time_ratio * static_cast<double>(samples.size()), params.max_frames);
    if (!count) return fail(Kind::TooLarge);
    return *count;
}

bool anchor_segments_valid(std::span<const FrameAnchor> anchors) {
    if (anchors.size() < 2) return false;
    for (std::size_t i = 1; i < anchors.size(); ++i) {
        const FrameAnchor& p = anchors[i - 1];
        const FrameAnchor& q = anchors[i];
        // Must precede the subtractions, which are unsigned and would wrap if an anchor went
        // backwards.
        if (q.source_frame <= p.source_frame || q.output_frame <= p.output_frame) return false;
        const unsigned __int128 src = q.source_frame - p.source_frame;
        const unsigned __int128 out = q.output_frame - p.output_frame;
        // Tests the 0.5 to 2 stretch range without division; the 128-bit type keeps the doubling
        // from overflowing. For 100 source frames, 50 and 200 output frames pass while 49 and 201
        // fail.
        if (2 * out < src || 2 * src < out) return false;
    }
    return true;
}

bool anchors_valid(std::span<const FrameAnchor> anchors, std::uint64_t input_frames, std::uint64_t output_frames) {
    // The segment check runs first because it rejects lists with fewer than two anchors, which
    // makes front() and back() valid to call.
    return anchor_segments_valid(anchors) && anchors.front() == FrameAnchor{0, 0} &&
           anchors.back() == FrameAnchor{input_frames, output_frames};
}

namespace {

// A reader of a whole signal in memory, and a writer that gathers one.
SampleReader span_reader(std::span<const float> samples, std::size_t& at) {
    // The cursor is captured by reference, so it must outlive the reader, and copies of the reader
    // share one position. There is no bounds check: the total requested must not exceed the span.
    return [samples, &at](std::span<float> into) {
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(at), into.size(), into.begin());
        at += into.size();
        return true;
    };
}

SampleWriter vector_writer(std::vector<float>& out) {
    return [&out](std::span<const float> block) {
        out.insert(out.end(), block.begin(), block.end());
        return true;
    };
}

// The stretched signal goes either straight to `write` or through the resampler first.
struct StretchedSink {
    std::optional<detail::SqueezeResampler> resampler;
    std::optional<TimePitchError> error;
    SampleWriter into;

    // The resampling callback keeps `this` and a reference to `write`, so the sink must stay where
    // it was built and `write` must outlive it.
    StretchedSink(std::uint64_t stretched, std::uint64_t count, bool resampled, const SampleWriter& write) {
        if (!resampled) {
            into = write;
            return;
        }
        resampler.emplace(stretched, count);
        into = [this, &write](std::span<const float> block) {
            auto r = resampler->push(block, write);
            // A writer can only answer true or false, so the resampler's error is kept here for
            // close() to report; the stage before sees just a stop.
            if (!r) error = r.error();
            return r && *r;
        };
    }

    // What the stage before gave, with the resampler's own failure in place of its stop.
    detail::Progress close(detail::Progress before, const SampleWriter& write) {
        if (error) return std::unexpected(*error);
        // The resampler is finished only when the stage before ran to its end; after an error or a
        // stop, that result is passed on unchanged.
        if (!before || !*before || !resampler) return before;
        return resampler->finish(write);
    }
};

}  // namespace

TimePitchResult<std::vector<float>> phase_vocoder_process(std::span<const float> input, std::size_t output_length,
                                                          std::size_t frame_size, const TimeMap& map) {
    std::size_t at = 0;
    const SampleReader read = span_reader(input, at);
    detail::InputWindow window(input.size(), read);
    std::vector<float> out;
    out.reserve(output_length);
    auto done = detail::PhaseVocoder(output_length, frame_size, map).run(window, vector_writer(out));
    // Only errors matter here, since the in-memory reader and writer never ask to stop.
    if (!done) return std::unexpected(done.error());
    return out;
}

TimePitchResult<TimePitchFrames> time_pitch_frames(std::uint64_t input_frames, std::uint32_t sample_rate,
                                                   const TimePitchParams& params,
                                                   std::optional<std::span<const FrameAnchor>> anchors) {
    if (!rate_ok(sample_rate)) return fail(Kind::SampleRate);
    if (!params_ok(params)) return fail(Kind::Parameters);
    if (input_frames == 0) return fail(Kind::InvalidBuffer);
    if (input_frames > params.max_frames) return fail(Kind::TooLarge);
    const auto counted = usable_count(params.time_ratio * static_cast<double>(input_frames), params.max_frames);
    if (!counted) return fail(Kind::TooLarge);
    const std::uint64_t count = *counted;
    // The last anchor must match the rounded count exactly: 1000 frames at ratio 1.5 need a final
    // anchor of (1000, 1500).
    if (anchors && !anchors_valid(*anchors, input_frames, count)) return fail(Kind::Parameters);
    // Without a shift the intermediate signal is the output itself, which is usable.
    const double pitch = std::exp2(params.semitones / 12.0);
    // Twelve semitones up doubles the length, so 1500 output frames need 3000 intermediate ones,
    // and the limit applies to those too.
    const auto intermediate = usable_count(pitch * static_cast<double>(count), params.max_frames);
    if (!intermediate) return fail(Kind::TooLarge);
    return TimePitchFrames{count, *intermediate};
}

TimePitchResult<bool> time_pitch_stream(std::uint64_t input_frames, std::uint32_t sample_rate,
                                        const TimePitchParams& params, const SampleReader& read,
                                        const SampleWriter& write, std::optional<std::span<const FrameAnchor>> anchors) {
    const auto frames = time_pitch_frames(input_frames, sample_rate, params, anchors);
    if (!frames) return std::unexpected(frames.error());
    const std::uint64_t count = frames->output, n = input_frames;
    const std::uint64_t intermediate = frames->intermediate;
    detail::InputWindow input(n, read);
    // With nothing to change, the input goes straight to the writer.
    if (!anchors && params.time_ratio == 1.0 && params.semitones == 0.0) return input.pass_on(write);

    StretchedSink sink(intermediate, count, params.semitones != 0.0, write);
    detail::Progress stretched = true;
    // Equal lengths need no stretch: 1000 frames at ratio 0.5 and +12 semitones give 500 output
    // and 1000 intermediate frames, so only the resampler works. Anchors rule this out because
    // they can warp time inside a signal whose total length is unchanged.
    if (!anchors && intermediate == n) {
        stretched = input.pass_on(sink.into);
    } else {
        const std::size_t N = frame_size_for_rate(sample_rate);
        // Both factors come from the rounded counts, not from the parameters, so the map ends on
        // the real lengths: 3 frames at ratio 1.5 without a shift become 5, and the ratio is 5/3.
        const TimeMap map = anchors ? TimeMap{TimeMap::Anchors{*anchors, static_cast<double>(intermediate) /
                                                                            static_cast<double>(count)}}
                                    : TimeMap{TimeMap::Ratio{static_cast<double>(intermediate) / static_cast<double>(n)}};
        stretched = detail::PhaseVocoder(intermediate, N, map).run(input, sink.into);
        // Input left over after the vocoder is drained only if it neither failed nor stopped; the
        // drain's own result then goes to close().
        if (stretched && *stretched) stretched = input.drain();
    }
    return sink.close(stretched, write);
}

TimePitchResult<std::vector<float>> time_pitch(std::span<const float> samples, std::uint32_t sample_rate,
                                               const TimePitchParams& params,
                                               std::optional<std::span<const FrameAnchor>> anchors) {
    // Checks the whole buffer before any processing and gives the length to reserve; anchors are
    // checked later, inside time_pitch_stream.
    const auto checked = check_time_pitch_call(samples, sample_rate, params);
    if (!checked) return std::unexpected(checked.error());
    std::size_t at = 0;
    std::vector<float> out;
    out.reserve(*checked);
    auto done = time_pitch_stream(samples.size(), sample_rate, params, span_reader(samples, at), vector_writer(out), anchors);
    if (!done) return std::unexpected(done.error());
    return out;
}

}  // namespace daw::dsp
