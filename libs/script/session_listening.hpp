#pragma once
// Listening to a confirmed reference recording in place of the mix during playback: which
// reference is heard, the switch, the decoded file, the player the live graph carries, and the
// gain that brings the reference to the mix's loudness, estimated from the level pairs the player
// measures while it runs. None of it is saved or undone. Callers hold the session lock.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graph/reference_player.hpp"
#include "model/project.hpp"
#include "script/session.hpp"

namespace daw::script {

inline constexpr std::size_t kListeningWindowPairs = 300;  // 100 ms each: the newest 30 s
inline constexpr double kMinListeningGainDb = -40.0;
inline constexpr double kMaxListeningGainDb = 24.0;

inline constexpr const char* kNoConfirmedReference =
    "the project has no confirmed reference; confirm one with confirm_reference";

struct ListeningState {
    std::optional<fs::path> chosen;  // stored path of the reference picked by name
    bool on = false;
    std::optional<double> gain_db;
    std::vector<std::pair<double, double>> window;  // (mix, reference) energies, oldest first
    fs::path decoded_path;                          // joined path of `decoded`
    graph::SharedAudio decoded;
    std::optional<std::string> load_error;
    graph::SharedReferencePlayer player;
    double player_shift = 0.0;
    std::uint64_t event_cursor = 0;
};

struct ListeningStatus {
    fs::path path;  // as stored in the project
    double shift = 0.0;
    bool on = false;
    std::optional<double> gain_db;
    double measured_sec = 0.0;
    std::optional<std::string> error;
    bool operator==(const ListeningStatus&) const = default;
};

ListeningState& session_listening(ScriptSession& session);

// The chosen confirmed reference, or the first one when none is chosen or it was forgotten.
const model::ReferenceAlignment* listened_reference(const ScriptSession& session);

// The player of the listened reference, decoding the file and making a new player when the file
// or its confirmed shift changed; nothing without a confirmed reference or when decoding failed
// (the failure is kept for the status). The live graph builder attaches what it gives.
graph::SharedReferencePlayer ensure_reference_player(ScriptSession& session);

// Switches listening on or off; open playback is brought up to date when a player was added.
AppResult<void> start_reference_listening(ScriptSession& session, bool on);

// Picks the confirmed reference with this stored path (the gain estimate starts again when it is
// another one) and switches listening on.
AppResult<void> listen_to_stored_reference(ScriptSession& session, const fs::path& stored);

// Reads the level pairs measured since the last call, updates the gain estimate and hands it to
// the player; nothing when the project has no confirmed reference.
std::optional<ListeningStatus> reference_listening_status(ScriptSession& session);

}  // namespace daw::script
