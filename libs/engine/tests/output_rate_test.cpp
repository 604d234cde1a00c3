/*
 * Checks the resampler that sits between a transport running at the graph's rate and a device
 * running at another. Each render test starts a transport, then lets render_resampled pull source
 * frames from its renderer, filter them and fill the device buffer. The converter keeps its read
 * position and buffered frames between calls, so one converter has to stay with one transport for
 * the whole stream.
 */
#include "engine/output_rate.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "testsupport/alloc_counter.hpp"
#include "engine_fixtures.hpp"

namespace daw::engine {
namespace {

using namespace daw::engine::testing;

TEST(RateConverter, TableHasUnitGainInEveryPhase) {
    EXPECT_DOUBLE_EQ(bessel_i0(0.0), 1.0);
    EXPECT_NEAR(bessel_i0(9.0), 1093.5883545113746, 1e-9);
    for (auto [from, to] : {std::pair{48000u, 44100u}, std::pair{44100u, 96000u}, std::pair{8000u, 384000u}}) {
        const RateConverter c = new_rate_converter(from, to, 2);
        // The table has 513 rows, phases 0 to 512 inclusive, with 48 filter taps each.
        ASSERT_EQ(c.table.size(), 513u * 48u);
        // The step is the number of source frames per device frame, about 1.088 from 48000 to
        // 44100.
        EXPECT_DOUBLE_EQ(c.step, static_cast<double>(from) / to);
        for (std::size_t p = 0; p <= 512; ++p) {
            double sum = 0.0;
            for (std::size_t t = 0; t < 48; ++t) sum += c.table[p * 48 + t];
            // Taps that add up to 1 keep a constant signal at its level whatever the phase; the
            // margin allows for float rounding.
            EXPECT_NEAR(sum, 1.0, 2e-6) << p;
        }
        EXPECT_EQ(c.buffered, 24u);
        EXPECT_EQ(c.position, 23.0);
        EXPECT_EQ(c.source.size(), 4144u * 2u);
    }
    // Phase 0 is centred on tap 23.
    const RateConverter up = new_rate_converter(44100, 48000, 1);
    for (std::size_t t = 0; t < 48; ++t)
        if (t != 23) {
            EXPECT_LT(std::fabs(up.table[t]), up.table[23]);
        }
    EXPECT_EQ(up.channels, 1);
}

// A stereo 1 kHz sine of amplitude 0.5 at the graph rate.
std::shared_ptr<graph::RenderGraph> sine_graph(std::uint32_t rate) {
    // Four seconds of sound outlast what each test pulls, so the end of the clip does not disturb
    // the results.
    return clip_graph(
        rate * 4,
        [rate](std::size_t i) { return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / rate)); },
        rate);
}

TEST(RateConverter, SineKeepsItsAmplitudeAndPitchAndPullsTheRightLength) {
    auto t = make_transport(sine_graph(48000), 0);
    push(t.controller, TransportCommand::play());
    RateConverter c = new_rate_converter(48000, 44100, 2);
    std::vector<float> device;
    std::vector<float> buffer(2 * 441);
    for (int b = 0; b < 100; ++b) {  // one second at the device rate
        render_resampled(c, t.renderer, std::span<float>(buffer));
        device.insert(device.end(), buffer.begin(), buffer.end());
    }
    float peak = 0.0f;
    int crossings = 0;
    // The first 2000 frames are left out so that the start of the stream does not affect the
    // measurement.
    for (std::size_t f = 2000; f < 44100; ++f) {
        peak = std::max(peak, std::fabs(device[2 * f]));
        EXPECT_EQ(device[2 * f], device[2 * f + 1]);
        if ((device[2 * f - 2] < 0.0f) != (device[2 * f] < 0.0f)) ++crossings;
    }
    EXPECT_NEAR(peak, 0.5f, 0.005f);
    // The 42100 frames measured last about 0.955 s, and a 1 kHz sine crosses zero 2000 times a
    // second, which gives about 1909.
    EXPECT_NEAR(crossings, 2 * 1000 * 42100 / 44100, 2);
    // The transport ran ahead of the read position by at most the filter's half and one block.
    const double consumed = 44100.0 * c.step;
    const double frame = static_cast<double>(read_transport_state(t.controller).frame);
    EXPECT_GE(frame, consumed);
    EXPECT_LE(frame, consumed + 24 + 256 + 23);
}

TEST(RateConverter, IntegerFormatsMatchTheFloatPathAndPartialFramesAreLeftAlone) {
    // Rendering moves a transport on, so each path has its own transport and converter, both
    // starting from the same state.
    auto a = make_transport(sine_graph(44100), 0);
    auto b = make_transport(sine_graph(44100), 0);
    push(a.controller, TransportCommand::play());
    push(b.controller, TransportCommand::play());
    RateConverter ca = new_rate_converter(44100, 48000, 2);
    RateConverter cb = new_rate_converter(44100, 48000, 2);
    std::vector<float> f(2 * 5000);
    std::vector<std::uint16_t> u(2 * 5000);
    render_resampled(ca, a.renderer, std::span<float>(f));
    render_resampled(cb, b.renderer, std::span<std::uint16_t>(u));
    for (std::size_t i = 0; i < f.size(); ++i) ASSERT_EQ(u[i], to_device_sample<std::uint16_t>(f[i])) << i;

    // A single sample is half a stereo frame: it must not be written, and the read position must
    // not move.
    std::vector<std::int16_t> lone{77};
    const double position = cb.position;
    render_resampled(cb, b.renderer, std::span<std::int16_t>(lone));
    EXPECT_EQ(lone[0], 77);
    EXPECT_EQ(cb.position, position);
}

TEST(RateConverter, RendersWithoutAllocating) {
    auto t = make_transport(sine_graph(48000), 240, 1);
    push(t.controller, TransportCommand::play());
    RateConverter c = new_rate_converter(48000, 22050, 1);
    std::vector<std::int32_t> buffer(1000);
    for (int round = 0; round < 20; ++round) {
        // A new counter for each round means that the first call, too, has to do without
        // allocating or freeing.
        testsupport::CountAllocations counter;
        render_resampled(c, t.renderer, std::span<std::int32_t>(buffer));
        EXPECT_EQ(counter.count(), 0u);
        EXPECT_EQ(counter.frees(), 0u);
    }
    // The buffered frames must stay within the 4144 frames that the converter's source holds.
    EXPECT_LE(c.buffered, 4144u);
}

}  // namespace
}  // namespace daw::engine
