#include "core/atomic_file.hpp"
#include "core/read_file.hpp"
#include "core/fft.hpp"
#include "core/float_cast.hpp"
#include "core/number_text.hpp"
#include "testsupport/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <numbers>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace daw::core;

TEST(NumberText, RonAndShortestForms) {
    struct Case { double value; const char* ron; const char* shortest; };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : std::vector<Case>{
             {120.0, "120.0", "120"},
             {-0.3, "-0.3", "-0.3"},
             {0.0, "0.0", "0"},
             {-0.0, "-0.0", "-0"},
             {1e21, "1000000000000000000000.0", "1000000000000000000000"},
             {1.5e-7, "0.00000015", "0.00000015"},
             {48000.0, "48000.0", "48000"},
             {inf, "inf", "inf"},
             {-inf, "-inf", "-inf"},
             {std::nan(""), "NaN", "NaN"},
         }) {
        EXPECT_EQ(ron_float_text(c.value), c.ron) << c.value;
        EXPECT_EQ(shortest_text(c.value), c.shortest) << c.value;
    }
    // A 32-bit value keeps its own shortest digits, not those of its widened double.
    EXPECT_EQ(ron_float_text(0.1f), "0.1");
    EXPECT_EQ(shortest_text(-6.02f), "-6.02");
}

TEST(SaturatingCast, ClampsAndMapsNanToZero) {
    EXPECT_EQ(saturating_cast<std::int32_t>(1e30), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(saturating_cast<std::int32_t>(-1e30), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(saturating_cast<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(saturating_cast<std::uint32_t>(-5.0), 0u);
    EXPECT_EQ(saturating_cast<int>(std::nan("")), 0);
    EXPECT_EQ(saturating_cast<int>(-2.7), -2);
}

class AtomicFileTest : public ::testing::Test {
protected:
    daw::testsupport::TempFolder temp{"core-test"};
    std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {})); }
    fs::path dir = temp.path;
};

TEST_F(AtomicFileTest, ReplacesAndRefusesAsAsked) {
    fs::path dest = dir / "a.txt";
    ASSERT_TRUE(write_file_atomic(dest, "one"));
    ASSERT_TRUE(write_file_atomic(dest, "two"));
    EXPECT_EQ(*read_file(dest), "two");

    auto refused = write_file_atomic(dest, "three", Replace::Never);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error_number, EEXIST);
    EXPECT_EQ(*read_file(dest), "two");
    EXPECT_EQ(entries(), 1u) << "the temporary file must not be left behind";
}

TEST_F(AtomicFileTest, AbandonedWriteLeavesDestinationUntouched) {
    fs::path dest = dir / "b.wav";
    ASSERT_TRUE(write_file_atomic(dest, "original"));
    {
        auto file = AtomicFile::create(dest, ".orvo-export-");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->temp_path().filename().string().rfind(".orvo-export-", 0), 0u);
        ASSERT_TRUE(file->write("partial"));
        ASSERT_TRUE(file->write_at(0, "P", 1));
        EXPECT_EQ(file->size(), 7u);
    }
    EXPECT_EQ(*read_file(dest), "original");
    EXPECT_EQ(entries(), 1u);
    EXPECT_FALSE(write_file_atomic(dir / "missing" / "c.txt", "x"));
    EXPECT_FALSE(read_file(dir / "nope"));
    EXPECT_FALSE(read_file(dest, 3)) << "files over the byte limit are refused";
}

TEST(Fft, MatchesKnownSpectraAndRoundTrips) {
    // Odd, prime length: the wrapper must take any length.
    const std::size_t n = 97;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = std::cos(2 * std::numbers::pi * 5.0 * double(i) / double(n));
    RealFft<double> rfft(n);
    std::vector<std::complex<double>> spec(rfft.spectrum_size());
    rfft.forward(x.data(), spec.data());
    EXPECT_NEAR(spec[5].real(), n / 2.0, 1e-9);
    EXPECT_NEAR(std::abs(spec[4]), 0.0, 1e-9);
    std::vector<double> back(n);
    rfft.inverse(spec.data(), back.data());
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(back[i] / double(n), x[i], 1e-12);

    std::vector<std::complex<float>> c(8, {0.0f, 0.0f});
    c[1] = {1.0f, 0.0f};
    ComplexFft<float> cf(8);
    std::vector<std::complex<float>> out(8);
    cf.forward(c.data(), out.data());
    for (std::size_t k = 0; k < 8; ++k) {
        float angle = -2.0f * std::numbers::pi_v<float> * float(k) / 8.0f;
        EXPECT_NEAR(out[k].real(), std::cos(angle), 1e-6);
        EXPECT_NEAR(out[k].imag(), std::sin(angle), 1e-6);
    }
    cf.inverse(out.data(), out.data());  // in place
    EXPECT_NEAR(out[1].real(), 8.0f, 1e-5);
}

TEST(Fft, AlignedBuffersGiveThePlainArraysTransform) {
    // A power of two, a composite and a prime length, in both precisions.
    const auto compare = [](auto zero, std::size_t n, double tolerance) {
        using T = decltype(zero);
        std::vector<std::complex<T>> plain(n);
        FftBuffer<T> in(n), out(n);
        for (std::size_t i = 0; i < n; ++i) {
            plain[i] = {static_cast<T>(std::sin(0.37 * double(i)) + 0.2 * std::cos(2.9 * double(i))),
                        static_cast<T>(std::cos(0.011 * double(i * i % 977)))};
            in[i] = plain[i];
        }
        // The real transform of the real parts, between buffers and on plain arrays.
        std::vector<T> samples(n);
        FftBuffer<T> real_in((n + 1) / 2), real_out(n / 2 + 1);
        for (std::size_t i = 0; i < n; ++i) samples[i] = real_in.reals()[i] = plain[i].real();
        const RealFft<T> real(n);
        std::vector<std::complex<T>> bins(n / 2 + 1);
        real.forward(samples.data(), bins.data());
        real.forward(real_in, real_out);
        double real_peak = 0.0, real_worst = 0.0;
        for (std::size_t k = 0; k < bins.size(); ++k) {
            real_peak = std::max(real_peak, double(std::abs(bins[k])));
            real_worst = std::max(real_worst, double(std::abs(real_out[k] - bins[k])));
        }
        EXPECT_LT(real_worst, tolerance * real_peak) << n;
        EXPECT_EQ(real_in.reals()[n - 1], samples[n - 1]) << "the input is kept";

        const ComplexFft<T> fft(n);
        fft.forward(in, out);
        fft.forward(plain.data(), plain.data());
        double peak = 0.0, worst = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            peak = std::max(peak, double(std::abs(plain[k])));
            worst = std::max(worst, double(std::abs(out[k] - plain[k])));
        }
        EXPECT_LT(worst, tolerance * peak) << n;
        EXPECT_EQ(in[3], (std::complex<T>{static_cast<T>(std::sin(1.11) + 0.2 * std::cos(8.7)),
                                          static_cast<T>(std::cos(0.011 * 9.0))}))
            << "the input is kept";
        fft.forward(in, in);  // the same buffer runs in place
        EXPECT_LT(std::abs(in[5] - plain[5]), tolerance * peak);
    };
    for (const std::size_t n : {16384u, 6000u, 97u}) {
        compare(0.0, n, 1e-14);
        compare(0.0f, n, 1e-5);
    }
}
