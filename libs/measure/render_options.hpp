#pragma once
// The options map that every rendering script function shares: the range, lead-in and ring-out,
// tracks, master processing, sample format and number of chains, plus the caller's own keys.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "graph/export.hpp"
#include "model/ids.hpp"
#include "rhai/value.hpp"
#include "script/app_error.hpp"

namespace daw::measure {

struct RenderOptions {
    std::optional<double> end;  // absent: the end of the song
    double start = 0.0;
    double pre_roll = 0.0;
    double tail = 0.0;
    std::uint64_t threads = 0;  // 0: one chain per processor core
    graph::RenderFormat format = graph::RenderFormat::Float32;
    std::vector<model::TrackId> tracks;
    bool master = true;
    rhai::Map extra;  // the caller's own keys
};

// Reads the map in key order; the first bad entry ends the walk with its message.
script::AppResult<RenderOptions> parse_render_options(const rhai::Map& options,
                                                      std::span<const std::string> caller_keys);

}  // namespace daw::measure
