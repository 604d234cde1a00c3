#pragma once
// Publishing the project to the window: after every command, script request and poll that may
// have changed the project, a new immutable snapshot when (and only when) it changed, the waveform
// maps brought up to date, and open playback given the new graph.
#include <optional>
#include <string>
#include <vector>

#include "gui/backend.hpp"

namespace daw::gui {

// `revision_before`: the session's revision as read before the work that may have changed it.
// The text, if any, becomes the status line.
std::optional<std::string> publish_snapshot(GuiBackend& backend, std::uint64_t revision_before);

// Whether the audio sources (or the sample rate) differ, which is when waveforms are rebuilt.
bool sources_changed(const model::Project& published, const model::Project& current);

// Every source's waveform; an entry computed from the very audio the cache holds is reused.
std::expected<SharedWaveformMap, std::string> build_waveform_map(script::ScriptSession& session,
                                                                 const SharedWaveformMap& current);
// Waveforms of the prepared audio of every clip with time or pitch edits; empty (and nothing
// prepared) when no clip has any.
std::expected<SharedPreparedMap, std::string> build_processed_audio_map(script::ScriptSession& session,
                                                                        const SharedPreparedMap& current);
// Whether a clip's sound differs from its source's by time or pitch edits.
bool clip_has_time_or_pitch_edits(const model::Clip& clip);

// The notice for stored pitch-analysis files that could not be read; none for an empty list.
std::optional<std::string> pitch_file_notice(const std::vector<std::string>& unreadable);

// From now on the session plays a source whose file is missing silent instead of refusing the
// project, as the window does: so that the rest of the project can be worked on.
void play_missing_files_silent(script::ScriptSession& session);
// The notice naming the sources whose files are missing, as opening found them, and how to bring
// them back; none when every file was found.
std::optional<std::string> missing_files_notice(const script::ScriptSession& session,
                                                const std::map<model::AudioSourceId, graph::SharedAudio>& decoded);

}  // namespace daw::gui
