/*
 * Checks that testing a warp map only around a changed point gives the same answer as testing the
 * whole map. Every case starts from a valid map, adds, moves or removes one point, and compares
 * the two verdicts at two sample rates. The full check serves as the measure, so the cases state
 * no expected result of their own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "script/warp_maps.hpp"

namespace daw::script {
namespace {

namespace m = model;
using Points = std::vector<m::WarpPoint>;

// Turns success and failure into text, so that one comparison covers both the outcome and the
// error message.
std::string verdict(const AppResult<void>& checked) { return checked ? "ok" : checked.error().message(); }

// Eleven points 0.1 s apart, each segment a little stretched: it passes the whole check.
Points valid_map() {
    Points points;
    // Odd points lie 0.01 s late in their second value, so the segments span 0.11 s and 0.09 s in
    // turn for every 0.1 s of the first.
    for (int i = 0; i <= 10; ++i) points.push_back({0.1 * i, 0.1 * i + (i % 2 ? 0.01 : 0.0)});
    return points;
}

TEST(WarpMapCheck, AroundAChangeAnswersAsTheWholeMap) {
    struct Case {
        std::string name;
        std::function<void(Points&)> change;
        // A removal leaves no changed point, so last is first - 1: removing point 5 gives 5 and 4,
        // an empty range between the new neighbours.
        std::size_t first, last;  // the changed points in the new map
    };
    const auto insert = [](std::size_t at, m::WarpPoint p) {
        // The inner function runs after insert() has returned, so it must hold copies of at and p.
        return [at, p](Points& points) { points.insert(points.begin() + static_cast<std::ptrdiff_t>(at), p); };
    };
    const auto set = [](std::size_t at, m::WarpPoint p) { return [at, p](Points& points) { points[at] = p; }; };
    const auto remove = [](std::size_t at) {
        return [at](Points& points) { points.erase(points.begin() + static_cast<std::ptrdiff_t>(at)); };
    };
    const std::vector<Case> cases{
        {"added at the start", insert(1, {0.05, 0.05}), 1, 1},
        {"added in the middle", insert(5, {0.45, 0.46}), 5, 5},
        {"added at the end", insert(10, {0.95, 0.96}), 10, 10},
        {"added too stretched at the start", insert(1, {0.01, 0.09}), 1, 1},
        {"added too squeezed in the middle", insert(5, {0.45, 0.5}), 5, 5},
        {"added too stretched at the end", insert(10, {0.99, 1.0}), 10, 10},
        {"added on the frame of its neighbour", insert(5, {0.4 + 0.2 / 48000, 0.4 + 0.2 / 48000}), 5, 5},
        {"moved at the start", set(0, {0.0, 0.02}), 0, 0},
        {"moved in the middle", set(5, {0.52, 0.5}), 5, 5},
        {"moved at the end", set(10, {1.0, 1.05}), 10, 10},
        {"moved past its neighbour", set(5, {0.65, 0.6}), 5, 5},
        {"moved back onto its neighbour", set(5, {0.4, 0.5}), 5, 5},
        {"the first moved too far", set(0, {0.0, 0.09}), 0, 0},
        {"the last moved too far", set(10, {1.0, 0.92}), 10, 10},
        {"removed at the start", remove(1), 1, 0},
        {"removed in the middle", remove(5), 5, 4},
        {"removed at the end", remove(9), 9, 8},
    };
    // The rate decides what shares a frame: 0.2 / 48000 s is a fifth of a frame at 48000 Hz and a
    // thirtieth at 8000 Hz.
    for (const std::uint32_t rate : {48000u, 8000u}) {
        for (const Case& c : cases) {
            Points points = valid_map();
            // Makes sure that a refusal below can come only from the change.
            ASSERT_EQ(verdict(check_warp_map(points, rate)), "ok");
            c.change(points);
            EXPECT_EQ(verdict(check_warp_map_around(points, rate, c.first, c.last)), verdict(check_warp_map(points, rate)))
                << c.name << " at " << rate << " Hz";
        }
    }

    // The count is the whole map's, wherever the change lies.
    Points full;
    // The loop includes kMaxWarpPoints itself, so the map has one point too many.
    for (std::size_t i = 0; i <= kMaxWarpPoints; ++i) full.push_back({0.001 * i, 0.001 * i});
    EXPECT_EQ(verdict(check_warp_map_around(full, 48000, kMaxWarpPoints, kMaxWarpPoints)),
              verdict(check_warp_map(full, 48000)));
    // Without this the comparison above would also pass if both checks accepted the map.
    EXPECT_NE(verdict(check_warp_map(full, 48000)), "ok");
}

}  // namespace
}  // namespace daw::script
