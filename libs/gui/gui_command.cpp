// Names of the window commands and the count rule.
#include "gui/gui_command.hpp"

namespace daw::gui {

namespace cmd {

Boxed::Boxed() = default;
Boxed::Boxed(GuiCommand command) : inner(std::make_unique<GuiCommand>(std::move(command))) {}
Boxed::Boxed(Boxed&&) noexcept = default;
Boxed& Boxed::operator=(Boxed&&) noexcept = default;
Boxed::~Boxed() = default;

}  // namespace cmd

// The numbers other code and the window rely on.
static_assert(command_index<cmd::NewSession>() == 0);
static_assert(command_index<cmd::OpenProject>() == 5);
static_assert(command_index<cmd::AuditionClipRange>() == 30);
static_assert(command_index<cmd::AuditionNote>() == 31);
static_assert(command_index<cmd::RunScript>() == 35);
static_assert(command_index<cmd::SetMetronome>() == 90);
static_assert(command_index<cmd::Undo>() == 124);
static_assert(command_index<cmd::Boxed>() == 132);
static_assert(command_index<cmd::ReloadProjectFile>() == 135);
static_assert(command_index<cmd::KeepMyEdits>() == 136);
static_assert(command_index<cmd::AnalyseClipPitch>() == 137);
static_assert(kGuiCommandCount == 138);

namespace {
constexpr std::string_view kNames[] = {
    "NewSession", "AbPlayVariant", "AbStop", "AbClear", "ListenReference", "OpenProject", "CreateProject",
    "SaveProject", "ExportDawproject", "ImportFile", "ImportFileAt", "AddDroppedFiles", "ImportFileToTrack",
    "MoveClip", "TrimClip", "WarpClip", "RemoveClip", "BringClipToFront", "SetTrackMono", "SetLoop",
    "SetProjectView", "SetAutomationModes", "ClipsToNewTrack", "AddNumberedTrack", "DetectClipNotes",
    "DetectClipVoices", "StoreClipNotes", "EditNotes", "ExtractMidi", "SeparateClips", "AuditionClipRange",
    "AuditionNote", "AnalyzeClipNotes", "AlignDubs", "ListAudioFolder", "RunScript", "AddAudioTrack",
    "AddTrack", "AddVideoTrack", "ImportVideos", "ConvertVideoSource", "CrossfadeVideo", "AddPartMarker",
    "SetSongParts", "RenamePart", "ExportMix", "ExportVideo", "AddBusTrack", "SetOutput", "SetTrackInput",
    "SetSend", "SetSendMuted", "RemoveSend", "DeleteTrack", "SetTrackFolder", "MoveTrackBelow", "SetTrackColor",
    "SetClipColor", "SetClipsGain", "SetClipFades", "SetClipsTranspose", "SetClipsMuted", "SplitClips",
    "SizeClip", "MoveClips", "CopyClips", "RemoveClips", "RenameTrack", "SetValue", "SetTimeSignature",
    "AutoTempo", "SetPartLevel", "SetTrackNote", "SetInsertNote", "SetTrackMuted", "SetTrackSoloed",
    "ClearMutesOrSolos", "SetEqEnabled", "SetCompressorEnabled", "SetSignalPrep", "ToggleTrackRole",
    "SaveVersion", "RestoreVersion", "CollectFiles", "RemoveUnusedSources", "RefreshPlugins", "AddPluginInsert",
    "SetInstrument", "AddMidiClip", "SetMidiNotes", "SetMetronome", "SetMidiControls", "MoveMidiClip",
    "ResizeMidiClip", "RemoveMidiClip", "RefreshMidiInputs", "OpenMidiInput", "SetLiveTrack", "SetRecording",
    "RefreshAudioInputs", "RefreshOutputDevices", "SetSessionOutput", "PlayTestTone", "SetAudioInput",
    "SetInputMonitoring", "PreviewNote", "RemovePluginInsert", "MovePluginInsert", "SetPluginBypass",
    "SetSidechain", "SetPluginParameter", "SetMidiLearnTarget", "ForgetMidiMapping", "ResetPluginParameter",
    "AutomatePluginParameter", "AutomateMixerParam", "ReloadPluginInsert", "LoadNexusPreset",
    "ClearNexusPreset", "OpenPluginEditor", "OpenPluginEditorHidden", "ClosePluginEditor", "WatchInserts",
    "WatchParams", "Undo", "Redo", "PlayPause", "StopPlayback", "SeekPlayhead", "MoveFader",
    "SetLiveTrackAndOutput", "SetPluginParameterLive", "Boxed", "LoopWholeProject", "DismissMessages",
    "ReloadProjectFile", "KeepMyEdits", "AnalyseClipPitch",
};
static_assert(std::size(kNames) == kGuiCommandCount);
}  // namespace

std::string_view command_name(std::size_t index) { return index < std::size(kNames) ? kNames[index] : std::string_view(); }

bool counts_as_finished(std::size_t index) {
    return index != command_index<cmd::AuditionClipRange>() && index != command_index<cmd::AuditionNote>() &&
           index != command_index<cmd::SetMetronome>() && index != command_index<cmd::Boxed>();
}

bool fails_quietly(std::size_t index) {
    return index == command_index<cmd::Boxed>() || index == command_index<cmd::PreviewNote>();
}

}  // namespace daw::gui
