#pragma once
// A/B sets: two to sixteen variants of one range of the project (inserts bypassed, tracks muted,
// tuning off, or any script edit), each rendered inside a batch that is always rolled back,
// measured, brought to the first variant's loudness and kept in the session; and the A/B player
// that loops the set and switches between variants without a gap.
//
// While a variant's edit function runs the session stays locked by the comparing thread (the
// function's own script calls lock it again on that thread), so no other user's change can land
// in the variant's batch and be rolled back with it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/measurement.hpp"
#include "measure/measure_project.hpp"
#include "measure/render_options.hpp"
#include "engine/device_owner.hpp"
#include "graph/render_graph.hpp"
#include "rhai/value.hpp"
#include "script/script_frame.hpp"
#include "script/session.hpp"

namespace daw::measure {

inline constexpr std::size_t kMaxAbVariants = 16;
inline constexpr double kMaxAbGainDb = 24.0;
inline constexpr double kMinAbGainDb = -120.0;

enum class AbLoudness : std::uint8_t { Integrated, ShortTermMax, Rms, None };
std::string_view ab_loudness_name(AbLoudness mode);
// The level of a measurement in the mode; absent when it has none.
std::optional<double> ab_level(AbLoudness mode, const analysis::Measurement& m);

struct AbVariant {
    std::string name;
    std::optional<rhai::FnPtr> edit;
    std::vector<std::uint64_t> bypass;
    std::vector<std::uint64_t> mute;
    bool tuning = true;
};

script::AppResult<AbVariant> read_ab_variant(const rhai::Value& value);

using SharedSamples = std::shared_ptr<const std::vector<float>>;

struct AbVariantResult {
    analysis::Measurement before;
    analysis::Measurement after;
    std::string name;
    std::optional<std::filesystem::path> file;
    SharedSamples left, right;  // the raw render, shared with the player's graphs
    double gain_db = 0.0;
};

struct AbSet {
    std::optional<double> target;
    std::vector<AbVariantResult> variants;
    double start = 0.0;
    double end = 0.0;
    std::uint32_t sample_rate = 0;
    AbLoudness loudness = AbLoudness::Integrated;
};

struct AbPlayer {
    engine::DeviceOwner owner;
    std::size_t index = 0;
};

// The session's A/B slot (ScriptSession::ab_state), with the window's audition player beside it.
struct AbState {
    std::optional<AbSet> set;
    std::optional<AbPlayer> player;
    std::optional<AbPlayer> audition;
};
AbState& session_ab_state(script::ScriptSession& session);
// Stops a player (waiting at most 0.3 s for its device to confirm) and empties its slot.
void close_player(std::optional<AbPlayer>& player);

// Measures, matches to the first variant (gains kept within -120..+24 dB, the player's range),
// writes the matched renders when a folder is given, stops the player and stores the set.
script::AppResult<const AbSet*> store_ab_comparison(script::ScriptSession& session, const RenderOptions& options,
                                                    std::vector<std::pair<std::string, StereoPair>> renders,
                                                    AbLoudness mode, const std::optional<std::string>& folder);

nlohmann::json ab_variant_json(AbLoudness mode, const analysis::Measurement& first_after, std::size_t index,
                               const AbVariantResult& variant);
nlohmann::json ab_result_map(const AbSet& set);

// The player's graph: one muted track per variant (the selected one heard) playing its render
// from memory at its matching gain.
script::AppResult<graph::SharedRenderGraph> build_ab_audition_graph(const AbSet& set, std::size_t selected);
script::AppResult<void> ab_play_variant(script::ScriptSession& session, std::size_t index);
script::AppResult<void> ab_select_variant(script::ScriptSession& session, std::size_t index);
void stop_ab_audition(script::ScriptSession& session);
void clear_ab_variants(script::ScriptSession& session);

struct AbPlayerStatus {
    std::size_t index = 0;
    bool playing = false;
    double seconds = 0.0;
};
std::optional<AbPlayerStatus> ab_player_status(script::ScriptSession& session);

// ab_compare, ab_set, ab_play, ab_select, ab_stop, ab_clear, ab_status.
void register_ab_functions(script::Registrar& r);

}  // namespace daw::measure
