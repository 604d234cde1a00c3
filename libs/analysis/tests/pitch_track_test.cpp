#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "analysis/pitch_track.hpp"

namespace daw::analysis {
namespace {

using Kind = PitchAnalysisError::Kind;

std::vector<float> sine(std::size_t n, double hz, double rate, double amplitude = 0.5) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    return out;
}

std::optional<Kind> error_of(std::span<const float> samples, std::uint32_t rate, const PitchOptions& o) {
    auto r = track_pitch(samples, rate, o);
    if (r) return std::nullopt;
    return r.error().kind;
}

TEST(TrackPitch, ValidationOrderAndLimits) {
    const std::vector<float> tone = sine(4000, 440.0, 8000.0);
    const PitchOptions ok;
    EXPECT_EQ(error_of(tone, 8000, ok), std::nullopt);
    EXPECT_EQ(error_of(tone, 384000, ok), std::nullopt);
    EXPECT_EQ(error_of(tone, 7999, ok), Kind::SampleRate);
    EXPECT_EQ(error_of({}, 7999, ok), Kind::SampleRate);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto with = [&](auto change) {
        PitchOptions o;
        change(o);
        return error_of(tone, 8000, o);
    };
    EXPECT_EQ(with([](PitchOptions& o) { o.max_hz = 2000.0; }), std::nullopt);  // a quarter of 8000 Hz
    EXPECT_EQ(with([](PitchOptions& o) { o.max_hz = o.min_hz = 500.0; }), Kind::Parameters);
    EXPECT_EQ(with([&](PitchOptions& o) { o.threshold = nan; }), Kind::Parameters);
    EXPECT_EQ(with([](PitchOptions& o) { o.min_hz = 39.9; }), Kind::Parameters);
    EXPECT_EQ(with([](PitchOptions& o) { o.hop_ms = 0; }), Kind::Parameters);
    EXPECT_EQ(with([](PitchOptions& o) { o.gate_dbfs = -19.0; }), Kind::Parameters);
    EXPECT_EQ(error_of({}, 8000, ok), Kind::InvalidBuffer);

    PitchOptions limited;
    limited.max_samples = tone.size();
    EXPECT_EQ(error_of(tone, 8000, limited), std::nullopt);
    std::vector<float> longer = tone;
    longer.push_back(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(error_of(longer, 8000, limited), Kind::Limit);  // the limit is tested before the samples
    EXPECT_EQ(error_of(longer, 8000, ok), Kind::InvalidBuffer);
    limited.max_frames = 49;  // 4000 samples at an 80-sample hop make 50 frames
    EXPECT_EQ(error_of(tone, 8000, limited), Kind::Limit);

    EXPECT_EQ(PitchAnalysisError{Kind::Limit}.message(), "pitch analysis exceeds sample/frame limits");
}

TEST(TrackPitch, SilenceAndASteadySine) {
    auto silent = track_pitch(std::vector<float>(4800, 0.0f), 48000, {});
    ASSERT_TRUE(silent);
    ASSERT_EQ(silent->frames.size(), 10u);
    for (const PitchFrame& f : silent->frames) {
        EXPECT_EQ(f.rms_db, -160.0);
        EXPECT_FALSE(f.hz);
    }

    struct Case {
        std::uint32_t rate;
        double hz;
    };
    for (const Case& c : {Case{48000, 220.0}, Case{44100, 440.0}, Case{8000, 150.0}}) {
        auto r = track_pitch(sine(c.rate, c.hz, c.rate), c.rate, {});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->hop_frames, c.rate / 100);
        EXPECT_EQ(r->frames.size(), 100u);
        EXPECT_EQ(r->frames[3].center_frame, 3 * r->hop_frames);
        std::size_t voiced = 0;
        for (const PitchFrame& f : r->frames) {
            if (!f.hz) continue;
            ++voiced;
            EXPECT_NEAR(*f.hz, c.hz, c.hz * 0.002) << c.rate;
            EXPECT_GT(f.periodicity, 0.95);
        }
        EXPECT_GT(voiced, 90u) << c.rate;
        // The first frame's window is cut by the start: never analysed, but its level is measured.
        EXPECT_FALSE(r->frames[0].raw_hz);
        EXPECT_EQ(r->frames[0].periodicity, 0.0);
        EXPECT_NEAR(r->frames[0].rms_db, 10.0 * std::log10(0.125), 1.0);
        EXPECT_FALSE(r->frames.back().raw_hz);
    }
}

TEST(SmoothPitchFrames, JumpRepairAndShortRuns) {
    auto frames_of = [](std::vector<std::optional<double>> hz) {
        std::vector<PitchFrame> out;
        for (auto h : hz) {
            PitchFrame f;
            f.hz = h;
            f.raw_hz = h;
            out.push_back(f);
        }
        return out;
    };
    std::vector<PitchFrame> jump = frames_of({200.0, 202.0, 400.0, 204.0, 205.0});
    smooth_pitch_frames(jump);
    EXPECT_NEAR(*jump[2].hz, std::sqrt(202.0 * 204.0), 1e-9);
    EXPECT_EQ(*jump[2].raw_hz, 400.0);

    std::vector<PitchFrame> runs = frames_of({200.0, std::nullopt, 200.0, 200.0, std::nullopt, 200.0, 200.0, 200.0});
    smooth_pitch_frames(runs);
    std::vector<bool> voiced;
    for (const auto& f : runs) voiced.push_back(f.hz.has_value());
    EXPECT_EQ(voiced, (std::vector<bool>{false, false, false, false, false, true, true, true}));
    EXPECT_TRUE(runs[0].raw_hz);

    std::vector<PitchFrame> two = frames_of({200.0, 200.0});
    smooth_pitch_frames(two);
    EXPECT_FALSE(two[0].hz);
    std::vector<PitchFrame> none;
    smooth_pitch_frames(none);
}

}  // namespace
}  // namespace daw::analysis
