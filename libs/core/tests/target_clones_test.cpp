#include "core/target_clones.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace daw::core {
namespace {

// A loop each build vectorises differently, whose result depends on every element and on the
// order of the sums.
DAW_ISA_BODY double weighted_sum(const float* x, std::size_t n, double scale) {
    double lanes[8] = {};
    for (std::size_t i = 0; i < n; ++i) lanes[i % 8] += static_cast<double>(x[i]) * scale * static_cast<double>(i % 5);
    double sum = 0.0;
    for (double lane : lanes) sum += lane;
    return sum;
}

std::vector<float> samples() {
    std::vector<float> x(1003);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i % 17) * 0.37f - 2.5f;
    return x;
}

// Every build the processor runs gives the baseline's value, and the call takes one of them.
TEST(TargetClones, EveryBuildTheProcessorRunsGivesTheBaselinesValue) {
    const std::vector<float> x = samples();
    const double base = weighted_sum(x.data(), x.size(), 0.5);
    EXPECT_EQ(Avx512OrAvx2<&weighted_sum>::call(x.data(), x.size(), 0.5), base);
    EXPECT_EQ(Avx2<&weighted_sum>::call(x.data(), x.size(), 0.5), base);
    EXPECT_EQ(X86_64_V4OrV3<&weighted_sum>::call(x.data(), x.size(), 0.5), base);
    EXPECT_EQ(Baseline<&weighted_sum>::call(x.data(), x.size(), 0.5), base);
#if DAW_ISA_KNOWN
    if (cpu_runs_avx2()) {
        EXPECT_EQ(Avx512OrAvx2<&weighted_sum>::narrow(x.data(), x.size(), 0.5), base);
        EXPECT_EQ(Avx2<&weighted_sum>::wide(x.data(), x.size(), 0.5), base);
    }
    if (cpu_runs_avx512f()) {
        EXPECT_EQ(Avx512OrAvx2<&weighted_sum>::wide(x.data(), x.size(), 0.5), base);
    }
    if (cpu_runs_x86_64_v3()) {
        EXPECT_EQ(X86_64_V4OrV3<&weighted_sum>::narrow(x.data(), x.size(), 0.5), base);
    }
    if (cpu_runs_x86_64_v4()) {
        EXPECT_EQ(X86_64_V4OrV3<&weighted_sum>::wide(x.data(), x.size(), 0.5), base);
    }
    // Each level holds the one below it.
    if (cpu_runs_x86_64_v4()) {
        EXPECT_TRUE(cpu_runs_x86_64_v3() && cpu_runs_avx512f());
    }
    if (cpu_runs_x86_64_v3()) {
        EXPECT_TRUE(cpu_runs_avx2());
    }
#endif
}

}  // namespace
}  // namespace daw::core
