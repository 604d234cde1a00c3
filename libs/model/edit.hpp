#pragma once
// Every change that the rest of the system may make to a project, as a value. The controller
// applies an edit to its working copy with apply_edit_command and then validates the copy whole;
// an edit checks only what the change itself needs.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/error.hpp"
#include "model/project.hpp"
#include "model/validate.hpp"

namespace daw::model {

// What a SetValue edit changes.
struct ValueTarget {
    enum class Kind : std::uint8_t { TempoBpm, GridOffsetSec, MasterGainDb, TrackGainDb, TrackPan, ClipGainDb };
    Kind kind = Kind::TempoBpm;
    TrackId track;  // TrackGainDb, TrackPan
    ClipId clip;    // ClipGainDb

    static ValueTarget tempo_bpm() { return {Kind::TempoBpm, {}, {}}; }
    static ValueTarget grid_offset_sec() { return {Kind::GridOffsetSec, {}, {}}; }
    static ValueTarget master_gain_db() { return {Kind::MasterGainDb, {}, {}}; }
    static ValueTarget track_gain_db(TrackId t) { return {Kind::TrackGainDb, t, {}}; }
    static ValueTarget track_pan(TrackId t) { return {Kind::TrackPan, t, {}}; }
    static ValueTarget clip_gain_db(ClipId c) { return {Kind::ClipGainDb, {}, c}; }
};

// The fader a value moves, as a MIDI mapping or a live move names it: a track's (or the master's,
// track 0) volume or a track's pan; none for the other values.
inline std::optional<MidiTarget> midi_target_of(const ValueTarget& value) {
    using Kind = ValueTarget::Kind;
    switch (value.kind) {
        case Kind::MasterGainDb: return MidiTarget::gain(TrackId{0});
        case Kind::TrackGainDb: return MidiTarget::gain(value.track);
        case Kind::TrackPan: return MidiTarget::pan(value.track);
        default: return std::nullopt;
    }
}

struct Edit;

// The edit variants. A field named `track` is a TrackId; where noted, 0 names the master.
namespace edits {
struct Batch { std::vector<Edit> edits; };
struct ReplaceProject { Project project; };
struct SetProjectName { std::string name; };
struct SetTimeSignature { TimeSignature time_signature; };
struct SetEqualizer { TrackId track; EqualizerSettings equalizer; };
struct SetCompressor { TrackId track; CompressorSettings compressor; };
struct SetSongParts { std::vector<SongPart> parts; };
struct SetReferenceAlignment { std::filesystem::path path; std::optional<double> shift_sec; };
struct SetTrackNote { TrackId track; std::string note; };
struct SetPluginNote { InsertId insert; std::string note; };
struct SetPartLevels { TrackId track; std::map<std::string, float> part_levels; };
struct SetTrackRoles { TrackId track; std::vector<TrackRole> roles; };
struct SetClipRole { ClipId clip; std::optional<Role> role; };
struct SetSignalPrep { TrackId track; SignalPrep prep; };
struct AddTrack { Track track; };
struct RemoveTrack { TrackId track; };
struct MoveTrack { TrackId track; std::size_t index = 0; };
struct SetTrackColor { TrackId track; std::optional<Color> color; };
struct SetClipColor { ClipId clip; std::optional<Color> color; };
struct SetTrackParent { TrackId track; std::optional<TrackId> parent; };
struct RenameTrack { TrackId track; std::string name; };
struct AddSource { AudioSource source; };
struct RemoveSource { AudioSourceId source; };
struct AddClip { TrackId track; Clip clip; };
struct RemoveClip { ClipId clip; };
struct MoveClip { ClipId clip; TrackId track; double start_sec = 0.0; };
struct SetValue { ValueTarget target; double value = 0.0; };
struct SetTrackMuted { TrackId track; bool muted = false; };
struct SetTrackSoloed { TrackId track; bool soloed = false; };
struct SetClipPitchMap { ClipId clip; PitchMap pitch_map; };
struct SetClipAlgorithm { ClipId clip; ClipAlgorithm algorithm = ClipAlgorithm::Spectral; };
struct SetClipMuted { ClipId clip; bool muted = false; };
struct SetClipFades { ClipId clip; double fade_in_sec = 0.0; double fade_out_sec = 0.0; };
struct BringClipToFront { ClipId clip; };
struct ReplaceClip { Clip clip; };
struct SetTrackMono { TrackId track; bool mono = false; };
struct SetClipTranspose { ClipId clip; double transpose_cents = 0.0; };
struct SetClipWarp { ClipId clip; WarpMap warp_map; double duration_sec = 0.0; };
struct SetClipPitchFollow { ClipId clip; std::optional<PitchFollow> pitch_follow; };
struct SetClipLevelFollow { ClipId clip; std::optional<LevelFollow> level_follow; };
struct AddPluginInsert { PluginInsert insert; TrackId track; std::size_t index = 0; };  // track 0: master
struct RemovePluginInsert { InsertId insert; };
struct MovePluginInsert { InsertId insert; TrackId track; std::size_t index = 0; };     // track 0: master
struct SetPluginBypass { InsertId insert; bool bypass = false; };
struct SetPluginParam { InsertId insert; std::uint32_t param_id = 0; std::optional<double> value; };
struct SetSidechain { InsertId insert; std::optional<Sidechain> sidechain; };
struct SetPluginParams { InsertId insert; std::vector<std::pair<std::uint32_t, std::optional<double>>> changes; };
struct SetPluginState { InsertId insert; std::optional<PluginState> state; };
struct SetPluginAutomation { InsertId insert; std::uint32_t param_id = 0; AutomationLane points; };
struct SetInstrument { TrackId track; std::optional<PluginInsert> instrument; };
struct AddMidiClip { TrackId track; MidiClip clip; };
struct RemoveMidiClip { ClipId clip; };
struct MoveMidiClip { ClipId clip; TrackId track; double start_sec = 0.0; };
struct ReplaceMidiClip { MidiClip clip; };
struct SetMidiMappings { std::vector<MidiMapping> mappings; };
struct AddVideoSource { VideoSource source; };
struct RemoveVideoSource { VideoSourceId source; };
struct SetVideoProxy { VideoSourceId source; std::optional<std::filesystem::path> proxy; };
struct AddVideoClip { TrackId track; VideoClip clip; };
struct RemoveVideoClip { ClipId clip; };
struct MoveVideoClip { ClipId clip; TrackId track; double start_sec = 0.0; };
struct ReplaceVideoClip { VideoClip clip; };
struct SetTrackOutput { TrackId track; std::optional<TrackId> output; };
struct SetTrackInput { TrackId track; std::optional<TrackInput> input; };
struct SetTrackSends { TrackId track; std::vector<TrackSend> sends; };
// A lane edit carries the whole new lane: made from the lane it replaces, it shares that lane's
// unchanged blocks, and the edit is checked where the two differ.
struct SetMixerAutomation { TrackId track; MixerParam param; AutomationLane points; };  // track 0: master
}  // namespace edits

struct Edit {
    using Variant = std::variant<
        edits::Batch, edits::ReplaceProject, edits::SetProjectName, edits::SetTimeSignature, edits::SetEqualizer,
        edits::SetCompressor, edits::SetSongParts, edits::SetReferenceAlignment, edits::SetTrackNote,
        edits::SetPluginNote, edits::SetPartLevels, edits::SetTrackRoles, edits::SetClipRole, edits::SetSignalPrep,
        edits::AddTrack, edits::RemoveTrack, edits::MoveTrack, edits::SetTrackColor, edits::SetClipColor,
        edits::SetTrackParent, edits::RenameTrack, edits::AddSource, edits::RemoveSource, edits::AddClip,
        edits::RemoveClip, edits::MoveClip, edits::SetValue, edits::SetTrackMuted, edits::SetTrackSoloed,
        edits::SetClipPitchMap, edits::SetClipAlgorithm, edits::SetClipMuted, edits::SetClipFades,
        edits::BringClipToFront, edits::ReplaceClip, edits::SetTrackMono, edits::SetClipTranspose, edits::SetClipWarp,
        edits::SetClipPitchFollow, edits::SetClipLevelFollow, edits::AddPluginInsert, edits::RemovePluginInsert,
        edits::MovePluginInsert, edits::SetPluginBypass, edits::SetPluginParam, edits::SetSidechain,
        edits::SetPluginParams, edits::SetPluginState, edits::SetPluginAutomation, edits::SetInstrument,
        edits::AddMidiClip, edits::RemoveMidiClip, edits::MoveMidiClip, edits::ReplaceMidiClip,
        edits::SetMidiMappings, edits::AddVideoSource, edits::RemoveVideoSource, edits::SetVideoProxy,
        edits::AddVideoClip, edits::RemoveVideoClip, edits::MoveVideoClip, edits::ReplaceVideoClip,
        edits::SetTrackOutput, edits::SetTrackInput, edits::SetTrackSends, edits::SetMixerAutomation>;

    Variant value;

    template <class T>
        requires std::is_constructible_v<Variant, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, Edit>)
    Edit(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: any variant converts to an Edit
};

// Applies the edit to `project` in place (the controller's working copy; a failure may leave it
// half changed). Whole-project rules are left to validate_project.
Result<void> apply_edit_command(Project& project, Edit edit);
// The same for a project that `where` describes: its tracks and clips are found through it
// rather than by walking the list (a batch's edits still walk it).
Result<void> apply_edit_command(Project& project, Edit edit, const ValidationIndex& where);

}  // namespace daw::model
