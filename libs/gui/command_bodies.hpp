#pragma once
// The bodies of the window commands, one overload per command the bridge runs itself; the handler
// (handler.cpp) dispatches to them; the window may replace a body with its own service.
#include <functional>
#include <optional>
#include <string>

#include "gui/backend.hpp"
#include "gui/gui_command.hpp"
#include "gui/text.hpp"

namespace daw::gui::detail {

using Reply = std::optional<std::string>;

// One command's view of the frame: the backend and the session lock, which a body may release
// before long work or before running a command of its own.
struct Ctx {
    GuiBackend& backend;
    std::optional<script::SharedSession::Guard> guard;
    bool boxed = false;  // came inside a Boxed command: a drag's live move, a phone's
    script::ScriptSession& session() { return **guard; }
    void release() { guard.reset(); }
};

// A body's refusal framed by what did not happen (gui::refusal); no reply stays none.
inline Reply refused(std::string_view frame, Reply reason, std::string_view instead = {}) {
    if (!reason) return reason;
    return refusal(frame, *reason, instead);
}

template <class E>
Reply error_status(const std::expected<E, script::AppError>& result) {
    if (result) return std::nullopt;
    return result.error().message();
}

// A cancelled long command ends silently; a text that only contains the word elsewhere is an error.
inline Reply unless_cancelled(const script::AppError& error) {
    if (error.message().ends_with("cancelled")) return std::nullopt;
    return error.message();
}

// An export onto a file that exists (the window asked before replacing it): `write` makes the
// file in a hidden folder beside it (core::ReplacementFile), which replaces the old file only once
// it is whole, so a failed or cancelled export keeps the old file; a read-only file is refused and
// a link goes on naming the file it names. A destination that does not exist is written directly.
Reply write_replacing(Ctx& ctx, const fs::path& destination, const std::function<Reply(const fs::path&)>& write);

// ---- project files and reports
Reply body(Ctx&, cmd::NewSession&);
Reply body(Ctx&, cmd::OpenProject&);
Reply body(Ctx&, cmd::CreateProject&);
Reply body(Ctx&, cmd::SaveProject&);
Reply body(Ctx&, cmd::ExportDawproject&);
Reply body(Ctx&, cmd::ImportFile&);
Reply body(Ctx&, cmd::ImportFileAt&);
Reply body(Ctx&, cmd::AddDroppedFiles&);
Reply body(Ctx&, cmd::ImportFileToTrack&);
Reply body(Ctx&, cmd::AutoTempo&);
Reply body(Ctx&, cmd::SaveVersion&);
Reply body(Ctx&, cmd::RestoreVersion&);
Reply body(Ctx&, cmd::CollectFiles&);
Reply body(Ctx&, cmd::RemoveUnusedSources&);
Reply body(Ctx&, cmd::ListAudioFolder&);
Reply body(Ctx&, cmd::ReloadProjectFile&);
Reply body(Ctx&, cmd::KeepMyEdits&);
Reply body(Ctx&, cmd::AnalyseClipPitch&);
Reply body(Ctx&, cmd::DismissMessages&);

// ---- clip tools
Reply body(Ctx&, cmd::SeparateClips&);

// ---- the pitch-note editor
Reply body(Ctx&, cmd::DetectClipNotes&);
Reply body(Ctx&, cmd::DetectClipVoices&);
Reply body(Ctx&, cmd::StoreClipNotes&);
Reply body(Ctx&, cmd::EditNotes&);
Reply body(Ctx&, cmd::ExtractMidi&);

// ---- plug-ins
Reply body(Ctx&, cmd::RefreshPlugins&);
Reply body(Ctx&, cmd::AddPluginInsert&);
Reply body(Ctx&, cmd::SetInstrument&);
Reply body(Ctx&, cmd::RemovePluginInsert&);
Reply body(Ctx&, cmd::MovePluginInsert&);
Reply body(Ctx&, cmd::SetPluginBypass&);
Reply body(Ctx&, cmd::ReloadPluginInsert&);
Reply body(Ctx&, cmd::LoadNexusPreset&);
Reply body(Ctx&, cmd::ClearNexusPreset&);
Reply body(Ctx&, cmd::OpenPluginEditor&);
Reply body(Ctx&, cmd::OpenPluginEditorHidden&);
Reply body(Ctx&, cmd::ClosePluginEditor&);
Reply body(Ctx&, cmd::SetPluginParameter&);
Reply body(Ctx&, cmd::ResetPluginParameter&);
Reply body(Ctx&, cmd::SetSidechain&);
Reply body(Ctx&, cmd::AutomatePluginParameter&);
Reply body(Ctx&, cmd::SetMidiLearnTarget&);
Reply body(Ctx&, cmd::ForgetMidiMapping&);
Reply body(Ctx&, cmd::AbPlayVariant&);
Reply body(Ctx&, cmd::AbStop&);
Reply body(Ctx&, cmd::AbClear&);
Reply body(Ctx&, cmd::ListenReference&);
Reply body(Ctx&, cmd::SetPluginParameterLive&);

// ---- inputs and recording
Reply body(Ctx&, cmd::RefreshMidiInputs&);
Reply body(Ctx&, cmd::OpenMidiInput&);
Reply body(Ctx&, cmd::SetLiveTrack&);
Reply body(Ctx&, cmd::PreviewNote&);
Reply body(Ctx&, cmd::SetLiveTrackAndOutput&);
Reply body(Ctx&, cmd::SetAudioInput&);
Reply body(Ctx&, cmd::SetInputMonitoring&);
Reply body(Ctx&, cmd::SetRecording&);

// ---- editing
Reply body(Ctx&, cmd::MoveClip&);
Reply body(Ctx&, cmd::TrimClip&);
Reply body(Ctx&, cmd::WarpClip&);
Reply body(Ctx&, cmd::ExportMix&);
Reply body(Ctx&, cmd::RemoveClip&);
Reply body(Ctx&, cmd::SetTrackMono&);
Reply body(Ctx&, cmd::SetProjectView&);
Reply body(Ctx&, cmd::SetAutomationModes&);
Reply body(Ctx&, cmd::ClipsToNewTrack&);
Reply body(Ctx&, cmd::AddNumberedTrack&);
Reply body(Ctx&, cmd::AddAudioTrack&);
Reply body(Ctx&, cmd::AddTrack&);
Reply body(Ctx&, cmd::AddBusTrack&);
Reply body(Ctx&, cmd::AddPartMarker&);
Reply body(Ctx&, cmd::SetSongParts&);
Reply body(Ctx&, cmd::RenamePart&);
Reply body(Ctx&, cmd::SetOutput&);
Reply body(Ctx&, cmd::SetTrackInput&);
Reply body(Ctx&, cmd::SetSend&);
Reply body(Ctx&, cmd::SetSendMuted&);
Reply body(Ctx&, cmd::RemoveSend&);
Reply body(Ctx&, cmd::DeleteTrack&);
Reply body(Ctx&, cmd::SetTrackFolder&);
Reply body(Ctx&, cmd::MoveTrackBelow&);
Reply body(Ctx&, cmd::SetTrackColor&);
Reply body(Ctx&, cmd::SetClipColor&);
Reply body(Ctx&, cmd::SetClipsGain&);
Reply body(Ctx&, cmd::SetClipFades&);
Reply body(Ctx&, cmd::SizeClip&);
Reply body(Ctx&, cmd::SetClipsTranspose&);
Reply body(Ctx&, cmd::SetClipsMuted&);
Reply body(Ctx&, cmd::SplitClips&);
Reply body(Ctx&, cmd::BringClipToFront&);
Reply body(Ctx&, cmd::MoveClips&);
Reply body(Ctx&, cmd::CopyClips&);
Reply body(Ctx&, cmd::RemoveClips&);
Reply body(Ctx&, cmd::RenameTrack&);
Reply body(Ctx&, cmd::SetValue&);
Reply body(Ctx&, cmd::SetTimeSignature&);
Reply body(Ctx&, cmd::SetPartLevel&);
Reply body(Ctx&, cmd::SetTrackNote&);
Reply body(Ctx&, cmd::SetInsertNote&);
Reply body(Ctx&, cmd::SetTrackMuted&);
Reply body(Ctx&, cmd::SetTrackSoloed&);
Reply body(Ctx&, cmd::ClearMutesOrSolos&);
Reply body(Ctx&, cmd::SetEqEnabled&);
Reply body(Ctx&, cmd::SetCompressorEnabled&);
Reply body(Ctx&, cmd::SetSignalPrep&);
Reply body(Ctx&, cmd::ToggleTrackRole&);
Reply body(Ctx&, cmd::AddMidiClip&);
Reply body(Ctx&, cmd::SetMidiNotes&);
Reply body(Ctx&, cmd::SetMidiControls&);
Reply body(Ctx&, cmd::MoveMidiClip&);
Reply body(Ctx&, cmd::ResizeMidiClip&);
Reply body(Ctx&, cmd::RemoveMidiClip&);
Reply body(Ctx&, cmd::AutomateMixerParam&);
Reply body(Ctx&, cmd::WatchInserts&);
Reply body(Ctx&, cmd::WatchParams&);
Reply body(Ctx&, cmd::MoveFader&);
Reply body(Ctx&, cmd::Undo&);
Reply body(Ctx&, cmd::Redo&);

// ---- transport and devices
Reply body(Ctx&, cmd::SetLoop&);
Reply body(Ctx&, cmd::PlayPause&);
Reply body(Ctx&, cmd::StopPlayback&);
Reply body(Ctx&, cmd::SeekPlayhead&);
Reply body(Ctx&, cmd::LoopWholeProject&);
Reply body(Ctx&, cmd::SetMetronome&);
Reply body(Ctx&, cmd::RefreshAudioInputs&);
Reply body(Ctx&, cmd::RefreshOutputDevices&);
Reply body(Ctx&, cmd::SetSessionOutput&);
Reply body(Ctx&, cmd::PlayTestTone&);
Reply body(Ctx&, cmd::AuditionClipRange&);
Reply body(Ctx&, cmd::AuditionNote&);

// ---- note analysis and dub alignment
Reply body(Ctx&, cmd::AnalyzeClipNotes&);
Reply body(Ctx&, cmd::AlignDubs&);

// ---- video
Reply body(Ctx&, cmd::AddVideoTrack&);
Reply body(Ctx&, cmd::ImportVideos&);
Reply body(Ctx&, cmd::ConvertVideoSource&);
Reply body(Ctx&, cmd::CrossfadeVideo&);
Reply body(Ctx&, cmd::ExportVideo&);

}  // namespace daw::gui::detail
