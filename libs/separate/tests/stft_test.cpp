#include <cmath>
#include <gtest/gtest.h>

#include "separate/stft.hpp"

namespace daw::separate {
namespace {

TEST(SpectralTransform, FrameCountsAndShortSignals) {
    const Stft stft(2048, 512, 2048, false);
    EXPECT_EQ(stft.frames(std::vector<float>(44100, 0.1f)).size(), 87u);
    EXPECT_EQ(stft.frames(std::vector<float>(44100, 0.1f))[0].size(), 1025u);

    // No signal: one frame of zeros. One sample: only where the frame's position is 0.
    const Stft small(8, 2, 8, false);
    const auto empty = small.frames({});
    ASSERT_EQ(empty.size(), 1u);
    for (auto bin : empty[0]) EXPECT_EQ(bin, std::complex<float>(0.0f, 0.0f));
    const std::vector<float> one = {1.0f};
    const auto single = small.frames(one);
    // Frame 0 reads the sample at buffer position 4 only, where the window is 1: every bin is (+/-)1.
    for (std::size_t b = 0; b < single[0].size(); ++b) EXPECT_NEAR(std::abs(single[0][b]), 1.0f, 1e-6) << b;

    // A short signal is reflected about its first and last samples.
    const std::vector<float> x = {1.0f, 2.0f, 3.0f};
    const Stft flat(8, 8, 8, false);
    const auto frame = flat.frames(x)[0];
    const float read[8] = {1, 2, 3, 2, 1, 2, 3, 2};  // positions -4 .. 3
    std::complex<double> dc = 0.0;
    for (int i = 0; i < 8; ++i) dc += read[i] * flat.window()[i];
    EXPECT_NEAR(frame[0].real(), dc.real(), 1e-5);
}

TEST(SpectralTransform, AnalysisThenSynthesisGivesTheSignalBack) {
    std::vector<float> x(5000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(i * 0.031) + 0.3 * std::cos(i * 0.27));
    for (bool normalized : {false, true}) {
        const Stft stft(256, 64, 256, normalized);
        const auto back = stft.overlap_add(stft.frames(x), x.size());
        ASSERT_EQ(back.size(), x.size());
        double worst = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::abs(double(back[i]) - x[i]));
        EXPECT_LT(worst, 1e-5) << normalized;
    }
    const Stft stft(256, 64, 256, false);
    EXPECT_TRUE(stft.overlap_add({}, 100).empty());
    const auto longer = stft.overlap_add(stft.frames(x), x.size() + 1000);
    EXPECT_EQ(longer.back(), 0.0f);  // past the span: zeros

    const Stft silent(16, 4, 0, false);  // an empty window: everything is 0
    for (float v : silent.overlap_add(silent.frames(x), 100)) EXPECT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace daw::separate
