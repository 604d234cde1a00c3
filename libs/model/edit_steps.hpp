#pragma once
// Lookup steps shared by the edits and the edit handlers of each family. Lookups read through
// const access and hand out a mutable reference to the one record found, so an edit copies
// only the records it changes.
#include <optional>

#include "model/edit.hpp"
#include "model/validate.hpp"

namespace daw::model::detail {

Result<std::size_t> find_track_index(const Project& project, TrackId id);
Result<Track*> find_track(Project& project, TrackId id);

struct ClipPlace {
    std::size_t track = 0;
    std::size_t index = 0;
};
Result<ClipPlace> find_audio_clip(const Project& project, ClipId id);
// The position of the clip in the list, walked once; empty when absent.
std::optional<std::size_t> clip_index_in(const CowList<Clip>& clips, ClipId id);
// The clip's place by what the index knows of the project, checked against it; empty when the
// index does not know it, so that the caller walks the project.
std::optional<ClipPlace> audio_clip_place_hint(const Project& project, const ValidationIndex* where, ClipId id);
std::optional<ClipPlace> midi_clip_place_hint(const Project& project, const ValidationIndex* where, ClipId id);
std::optional<ClipPlace> video_clip_place_hint(const Project& project, const ValidationIndex* where, ClipId id);
Result<Clip*> find_audio_clip_mut(Project& project, ClipId id);
// The index of the project the edit being applied started from, which is valid (every clip
// identifier is held once); null inside a batch, whose earlier edits may have changed it.
const ValidationIndex* edit_start_index();
// The index for finding tracks and clips by their identifier, also inside a batch: the places it
// gives are hints for the caller to check against the lists.
const ValidationIndex* find_index();

// The project/track/mixer edits.
Result<void> apply(Project& p, edits::Batch&& e);
Result<void> apply(Project& p, edits::ReplaceProject&& e);
Result<void> apply(Project& p, edits::SetProjectName&& e);
Result<void> apply(Project& p, edits::SetTimeSignature&& e);
Result<void> apply(Project& p, edits::SetEqualizer&& e);
Result<void> apply(Project& p, edits::SetCompressor&& e);
Result<void> apply(Project& p, edits::SetSongParts&& e);
Result<void> apply(Project& p, edits::SetReferenceAlignment&& e);
Result<void> apply(Project& p, edits::SetTrackNote&& e);
Result<void> apply(Project& p, edits::SetPartLevels&& e);
Result<void> apply(Project& p, edits::SetTrackRoles&& e);
Result<void> apply(Project& p, edits::SetSignalPrep&& e);
Result<void> apply(Project& p, edits::AddTrack&& e);
Result<void> apply(Project& p, edits::RemoveTrack&& e);
Result<void> apply(Project& p, edits::MoveTrack&& e);
Result<void> apply(Project& p, edits::SetTrackColor&& e);
Result<void> apply(Project& p, edits::SetTrackParent&& e);
Result<void> apply(Project& p, edits::RenameTrack&& e);
Result<void> apply(Project& p, edits::SetValue&& e);
Result<void> apply(Project& p, edits::SetTrackMuted&& e);
Result<void> apply(Project& p, edits::SetTrackSoloed&& e);
Result<void> apply(Project& p, edits::SetTrackMono&& e);
Result<void> apply(Project& p, edits::SetMidiMappings&& e);
Result<void> apply(Project& p, edits::SetTrackOutput&& e);
Result<void> apply(Project& p, edits::SetTrackInput&& e);
Result<void> apply(Project& p, edits::SetTrackSends&& e);
Result<void> apply(Project& p, edits::SetMixerAutomation&& e);

// Clip and source edits.
Result<void> apply(Project& p, edits::SetClipRole&& e);
Result<void> apply(Project& p, edits::SetClipColor&& e);
Result<void> apply(Project& p, edits::AddSource&& e);
Result<void> apply(Project& p, edits::RemoveSource&& e);
Result<void> apply(Project& p, edits::AddClip&& e);
Result<void> apply(Project& p, edits::RemoveClip&& e);
Result<void> apply(Project& p, edits::MoveClip&& e);
Result<void> apply(Project& p, edits::SetClipPitchMap&& e);
Result<void> apply(Project& p, edits::SetClipAlgorithm&& e);
Result<void> apply(Project& p, edits::SetClipMuted&& e);
Result<void> apply(Project& p, edits::SetClipFades&& e);
Result<void> apply(Project& p, edits::BringClipToFront&& e);
Result<void> apply(Project& p, edits::ReplaceClip&& e);
Result<void> apply(Project& p, edits::SetClipTranspose&& e);
Result<void> apply(Project& p, edits::SetClipWarp&& e);
Result<void> apply(Project& p, edits::SetClipPitchFollow&& e);
Result<void> apply(Project& p, edits::SetClipLevelFollow&& e);
Result<void> apply(Project& p, edits::AddMidiClip&& e);
Result<void> apply(Project& p, edits::RemoveMidiClip&& e);
Result<void> apply(Project& p, edits::MoveMidiClip&& e);
Result<void> apply(Project& p, edits::ReplaceMidiClip&& e);
Result<void> apply(Project& p, edits::AddVideoSource&& e);
Result<void> apply(Project& p, edits::RemoveVideoSource&& e);
Result<void> apply(Project& p, edits::SetVideoProxy&& e);
Result<void> apply(Project& p, edits::AddVideoClip&& e);
Result<void> apply(Project& p, edits::RemoveVideoClip&& e);
Result<void> apply(Project& p, edits::MoveVideoClip&& e);
Result<void> apply(Project& p, edits::ReplaceVideoClip&& e);

// Plug-in insert edits.
Result<void> apply(Project& p, edits::SetPluginNote&& e);
Result<void> apply(Project& p, edits::AddPluginInsert&& e);
Result<void> apply(Project& p, edits::RemovePluginInsert&& e);
Result<void> apply(Project& p, edits::MovePluginInsert&& e);
Result<void> apply(Project& p, edits::SetPluginBypass&& e);
Result<void> apply(Project& p, edits::SetPluginParam&& e);
Result<void> apply(Project& p, edits::SetSidechain&& e);
Result<void> apply(Project& p, edits::SetPluginParams&& e);
Result<void> apply(Project& p, edits::SetPluginState&& e);
Result<void> apply(Project& p, edits::SetPluginAutomation&& e);
Result<void> apply(Project& p, edits::SetInstrument&& e);

}  // namespace daw::model::detail
