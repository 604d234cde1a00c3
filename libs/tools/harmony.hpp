#pragma once
// The chord map of the open project: which tracks carry the harmony and the bass (by the words of
// their names, else by listening), and bar by bar the chords, the bass notes under them and the
// key of the passage. Callers hold the session lock; nothing in the project changes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/chords.hpp"
#include "analysis/key.hpp"
#include "measure/render_options.hpp"
#include "script/session.hpp"

namespace daw::tools {

struct ChordMapOptions {
    measure::RenderOptions range;
    std::vector<model::TrackId> harmony;  // empty: chosen automatically
    std::vector<model::TrackId> bass;     // empty: chosen automatically
    std::uint32_t per_bar = 2;            // 1, 2 or 4
};

struct ChordBar {
    std::int64_t number = 0;  // bar 1 starts at the grid offset
    double start = 0.0;
    std::vector<std::optional<analysis::ChordMatch>> chords;  // one per segment
    std::vector<std::optional<std::uint8_t>> bass;
};

struct ChordMap {
    std::vector<std::string> harmony;
    std::vector<std::string> bass;
    std::vector<ChordBar> bars;
    std::optional<analysis::KeyEstimate> key;
    // The key is the profile fit of the song's chroma, not the chords' reading: the harmony is a
    // line of single notes, whose bar "chords" are a few notes of a tune.
    bool key_from_notes = false;
};

enum class TrackRole { Harmony, Bass, Skip, Listen };
// What a track's name says about it: bass, skipped (drums, loops, voices), or to be listened to.
TrackRole track_role_by_name(std::string_view name);

script::AppResult<ChordMap> chord_map_op(script::ScriptSession& session, const ChordMapOptions& options);
nlohmann::json chord_map_report(const ChordMap& map);

}  // namespace daw::tools
