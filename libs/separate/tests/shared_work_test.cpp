#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "separate/shared_work.hpp"

namespace daw::separate {
namespace {

// Every piece runs exactly once, whoever takes it: alone, shared, from inside a piece (which the
// caller then does itself), and from several callers at once, of which one at a time shares.
TEST(SharedWork, EveryPieceRunsOnce) {
    constexpr std::size_t kPieces = 997;
    const auto run = [](std::size_t workers, bool nested) {
        std::vector<std::atomic<int>> runs(kPieces);
        share_pieces(workers, kPieces, [&](std::size_t piece) {
            if (nested && piece % 100 == 0) {
                std::vector<std::atomic<int>> inner(8);
                share_pieces(workers, inner.size(), [&](std::size_t i) { ++inner[i]; });
                for (const auto& count : inner) ASSERT_EQ(count.load(), 1);
            }
            ++runs[piece];
        });
        std::size_t wrong = 0;
        for (const auto& count : runs) wrong += count.load() != 1;
        return wrong;
    };
    for (std::size_t workers : {1u, 2u, 16u, 100u}) {
        EXPECT_EQ(run(workers, false), 0u) << workers;
        EXPECT_EQ(run(workers, true), 0u) << workers << ", nested";
    }
    std::vector<std::thread> callers;
    std::atomic<std::size_t> wrong{0};
    for (int i = 0; i < 4; ++i) callers.emplace_back([&] { wrong += run(separation_threads(), false); });
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(wrong.load(), 0u);
}

TEST(SharedWork, AFailingPieceIsRethrownToTheCaller) {
    for (std::size_t workers : {1u, 8u}) {
        std::atomic<std::size_t> ran{0};
        EXPECT_THROW(share_pieces(workers, 64,
                                  [&](std::size_t piece) {
                                      ++ran;
                                      if (piece == 5) throw std::runtime_error("piece 5");
                                  }),
                     std::runtime_error)
            << workers;
        EXPECT_GE(ran.load(), 6u);
        // The threads are free again afterwards.
        std::atomic<std::size_t> after{0};
        share_pieces(workers, 64, [&](std::size_t) { ++after; });
        EXPECT_EQ(after.load(), 64u);
    }
}

}  // namespace
}  // namespace daw::separate
