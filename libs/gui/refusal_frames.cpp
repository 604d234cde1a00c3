/*
 * Turns the reason a command was refused into the sentence the user reads. A table built at
 * compile time pairs a command's variant number with an English sentence holding one "{}", and a
 * second table lists the commands that get no frame here. A refusal enters through
 * framed_command_refusal, which looks the number up with refusal_frame and passes the sentence,
 * the reason and an optional piece of advice on to framed_refusal. Both tables are constant, so
 * the lookups share no changing state and need no order of calls. A new command has to be entered
 * in one of the tables before the program builds.
 */
#include "gui/refusal_frames.hpp"

#include <algorithm>

#include "gui/gui_command.hpp"
#include "gui/text.hpp"

namespace daw::gui {

namespace {

// Names the command by its type and stores its variant number, so the rows may stand in any order
// and follow along when the variant is reordered. Both texts are kept as views without a copy:
// pass string literals, which live as long as the program, and not a temporary string.
template <class T>
constexpr RefusalFrame frame(std::string_view text, std::string_view instead = {}) {
    // The text is stored untranslated with its "{}" still in it; the reason goes in when a refusal
    // is shown, not here.
    return RefusalFrame{command_index<T>(), text, instead};
}

// Commands that do one thing say that it did not happen; those that never fail are framed all the
// same, so that a refusal added to one later is framed too.
constexpr RefusalFrame kFrames[] = {
    frame<cmd::NewSession>("No new project was started: {}"),
    frame<cmd::AbPlayVariant>("The variant was not played: {}"),
    frame<cmd::AbStop>("The comparison did not stop: {}"),
    frame<cmd::AbClear>("The comparison was not cleared: {}"),
    frame<cmd::ListenReference>("The reference was not played: {}"),
    frame<cmd::OpenProject>("The project was not opened: {}"),
    frame<cmd::CreateProject>("The project was not created: {}", "Choose another folder for it."),
    frame<cmd::ImportFile>("The file was not imported: {}"),
    frame<cmd::ImportFileAt>("The file was not imported: {}"),
    frame<cmd::ImportFileToTrack>("The file was not imported: {}"),
    frame<cmd::MoveClip>("The clip was not moved: {}"),
    frame<cmd::TrimClip>("The clip was not trimmed: {}"),
    frame<cmd::WarpClip>("The clip's timing did not change: {}"),
    frame<cmd::RemoveClip>("The clip was not removed: {}"),
    frame<cmd::BringClipToFront>("The clip was not brought to the front: {}"),
    frame<cmd::SetTrackMono>("The track's mono setting did not change: {}"),
    frame<cmd::SetLoop>("The loop was not set: {}"),
    frame<cmd::SetProjectView>("The view was not kept: {}"),
    frame<cmd::SetAutomationModes>("The automation mode did not change: {}"),
    frame<cmd::ClipsToNewTrack>("No new track was made from the clips: {}"),
    frame<cmd::AddNumberedTrack>("No track was added: {}"),
    frame<cmd::DetectClipNotes>("The clip's notes were not analysed: {}"),
    frame<cmd::DetectClipVoices>("The clip's notes were not analysed: {}"),
    frame<cmd::StoreClipNotes>("The notes were not kept: {}"),
    frame<cmd::EditNotes>("The notes were not changed: {}"),
    frame<cmd::ExtractMidi>("No MIDI was made from the notes: {}"),
    frame<cmd::SeparateClips>("The clip was not separated into stems: {}"),
    frame<cmd::AuditionClipRange>("Nothing was played: {}"),
    frame<cmd::AuditionNote>("Nothing was played: {}"),
    frame<cmd::AnalyzeClipNotes>("The clip's notes were not analysed: {}"),
    frame<cmd::AlignDubs>("The dubs were not aligned: {}"),
    frame<cmd::ListAudioFolder>("The folder was not read: {}"),
    frame<cmd::RunScript>("The script did not finish: {}"),
    frame<cmd::AddAudioTrack>("No track was added: {}"),
    frame<cmd::AddTrack>("No track was added: {}"),
    frame<cmd::AddVideoTrack>("No video track was added: {}"),
    frame<cmd::ImportVideos>("The video was not imported: {}"),
    frame<cmd::ConvertVideoSource>("The video was not converted: {}", "Choose another folder for it."),
    frame<cmd::CrossfadeVideo>("No crossfade was made: {}"),
    frame<cmd::SetSongParts>("The song parts did not change: {}"),
    frame<cmd::RenamePart>("The part was not renamed: {}"),
    frame<cmd::AddBusTrack>("No channel was added: {}"),
    frame<cmd::SetOutput>("The output did not change: {}"),
    frame<cmd::SetTrackInput>("The track's input did not change: {}"),
    frame<cmd::SetSend>("The send did not change: {}"),
    frame<cmd::SetSendMuted>("The send did not change: {}"),
    frame<cmd::RemoveSend>("The send was not removed: {}"),
    frame<cmd::DeleteTrack>("The track was not deleted: {}"),
    frame<cmd::SetTrackFolder>("The track was not moved: {}"),
    frame<cmd::MoveTrackBelow>("The track was not moved: {}"),
    frame<cmd::SetTrackColor>("The track's colour did not change: {}"),
    frame<cmd::SetClipColor>("The clips' colour did not change: {}"),
    frame<cmd::SetClipsGain>("The clips' gain did not change: {}"),
    frame<cmd::SetClipFades>("The fades did not change: {}"),
    frame<cmd::SetClipsTranspose>("The clips were not transposed: {}"),
    frame<cmd::SetClipsMuted>("The clips' mute did not change: {}"),
    frame<cmd::SplitClips>("The clips were not split: {}"),
    frame<cmd::SizeClip>("The clip was not resized: {}"),
    frame<cmd::MoveClips>("The clips were not moved: {}"),
    frame<cmd::CopyClips>("The clips were not copied: {}"),
    frame<cmd::RemoveClips>("The clips were not removed: {}"),
    frame<cmd::RenameTrack>("The track was not renamed: {}"),
    frame<cmd::SetValue>("The value did not change: {}"),
    frame<cmd::SetTimeSignature>("The time signature did not change: {}"),
    frame<cmd::AutoTempo>("The tempo did not change: {}"),
    frame<cmd::SetPartLevel>("The part's level did not change: {}"),
    frame<cmd::SetTrackNote>("The note was not kept: {}"),
    frame<cmd::SetInsertNote>("The note was not kept: {}"),
    frame<cmd::SetTrackMuted>("The track's mute did not change: {}"),
    frame<cmd::SetTrackSoloed>("The track's solo did not change: {}"),
    frame<cmd::ClearMutesOrSolos>("The mutes or solos were not cleared: {}"),
    frame<cmd::SetEqEnabled>("The EQ did not change: {}"),
    frame<cmd::SetCompressorEnabled>("The compressor did not change: {}"),
    frame<cmd::SetSignalPrep>("The track's input stage did not change: {}"),
    frame<cmd::ToggleTrackRole>("The track's roles did not change: {}"),
    frame<cmd::SaveVersion>("No version was saved: {}", "Save the project elsewhere with Save as (Ctrl+Shift+S)."),
    frame<cmd::RestoreVersion>("The version was not restored: {}"),
    frame<cmd::CollectFiles>("The files were not collected: {}",
                             "Save the project elsewhere with Save as (Ctrl+Shift+S)."),
    frame<cmd::RemoveUnusedSources>("The unused sources were not removed: {}"),
    frame<cmd::RefreshPlugins>("The plugin list was not read: {}"),
    frame<cmd::AddPluginInsert>("The plugin was not added: {}"),
    frame<cmd::SetInstrument>("The instrument was not set: {}"),
    frame<cmd::AddMidiClip>("No MIDI clip was added: {}"),
    frame<cmd::SetMidiNotes>("The notes were not changed: {}"),
    frame<cmd::SetMetronome>("The metronome did not change: {}"),
    frame<cmd::SetMidiControls>("The controller changes were not kept: {}"),
    frame<cmd::MoveMidiClip>("The MIDI clip was not moved: {}"),
    frame<cmd::ResizeMidiClip>("The MIDI clip was not resized: {}"),
    frame<cmd::RemoveMidiClip>("The MIDI clip was not removed: {}"),
    frame<cmd::RefreshMidiInputs>("The MIDI inputs were not listed: {}"),
    frame<cmd::OpenMidiInput>("The MIDI input did not change: {}"),
    frame<cmd::SetLiveTrack>("The live track did not change: {}"),
    frame<cmd::RefreshAudioInputs>("The audio inputs were not listed: {}"),
    frame<cmd::RefreshOutputDevices>("The audio outputs were not listed: {}"),
    frame<cmd::SetSessionOutput>("The audio output did not change: {}"),
    frame<cmd::PlayTestTone>("The test tone did not play: {}"),
    frame<cmd::SetAudioInput>("The audio input did not change: {}"),
    frame<cmd::SetInputMonitoring>("The input monitoring did not change: {}"),
    frame<cmd::PreviewNote>("The note was not played: {}"),
    frame<cmd::RemovePluginInsert>("The plugin was not removed: {}"),
    frame<cmd::MovePluginInsert>("The plugin was not moved: {}"),
    frame<cmd::SetPluginBypass>("The plugin's bypass did not change: {}"),
    frame<cmd::SetSidechain>("The side-chain did not change: {}"),
    frame<cmd::SetPluginParameter>("The parameter did not change: {}"),
    frame<cmd::SetMidiLearnTarget>("MIDI learn did not start: {}"),
    frame<cmd::ForgetMidiMapping>("The controller assignment was not removed: {}"),
    frame<cmd::ResetPluginParameter>("The parameter did not change: {}"),
    frame<cmd::AutomatePluginParameter>("The automation was not written: {}"),
    frame<cmd::AutomateMixerParam>("The automation was not written: {}"),
    frame<cmd::ReloadPluginInsert>("The plugin was not reloaded: {}"),
    frame<cmd::LoadNexusPreset>("The preset was not loaded: {}"),
    frame<cmd::ClearNexusPreset>("The preset was not cleared: {}"),
    frame<cmd::OpenPluginEditor>("The plugin's window did not open: {}"),
    frame<cmd::OpenPluginEditorHidden>("The plugin's window did not open: {}"),
    frame<cmd::ClosePluginEditor>("The plugin's window did not close: {}"),
    frame<cmd::WatchInserts>("The plugins' parameters are not followed: {}"),
    frame<cmd::WatchParams>("The plugins' parameters are not followed: {}"),
    frame<cmd::Undo>("Nothing was undone: {}"),
    frame<cmd::Redo>("Nothing was redone: {}"),
    frame<cmd::PlayPause>("Playback did not start or pause: {}"),
    frame<cmd::StopPlayback>("Playback did not stop: {}"),
    frame<cmd::SeekPlayhead>("The playhead did not move: {}"),
    frame<cmd::MoveFader>("The control did not move: {}"),
    frame<cmd::SetLiveTrackAndOutput>("The live track did not change: {}"),
    frame<cmd::SetPluginParameterLive>("The parameter did not change: {}"),
    frame<cmd::LoopWholeProject>("The loop was not set: {}"),
    frame<cmd::DismissMessages>("The messages were not dismissed: {}"),
    frame<cmd::ReloadProjectFile>("The project file was not read again: {}"),
    frame<cmd::KeepMyEdits>("The edits were not kept: {}"),
    frame<cmd::AnalyseClipPitch>("The clip's pitch was not analysed: {}"),
};

// Their bodies say which of several things did not happen (a save's check, lock or write; a
// recording's start or end; the files of a drop one by one), or frame it in every language.
constexpr std::size_t kSelfFramed[] = {
    command_index<cmd::SaveProject>(),  command_index<cmd::ExportDawproject>(), command_index<cmd::ExportMix>(),
    command_index<cmd::ExportVideo>(),  command_index<cmd::AddPartMarker>(),    command_index<cmd::AddDroppedFiles>(),
    command_index<cmd::SetRecording>(), command_index<cmd::Boxed>(),
};

// Stops the build when a command is added to the variant but to neither table. The check compares
// totals, so it counts on a command being listed once and in one table only: when moving a command
// from one table to the other, delete the old row in the same change.
static_assert(std::size(kFrames) + std::size(kSelfFramed) == kGuiCommandCount);

}  // namespace

// Finds the frame by comparing variant numbers row by row. The result is a copy of the row, but
// its views still point at the literals in the table, so a caller may keep it for as long as it
// likes.
std::optional<RefusalFrame> refusal_frame(std::size_t command) {
    // A linear search, because the rows are grouped by subject and not sorted by number; a binary
    // search would miss rows.
    const auto found = std::find_if(std::begin(kFrames), std::end(kFrames),
                                    [&](const RefusalFrame& f) { return f.command == command; });
    // A number from kSelfFramed ends here, and so does one that belongs to no command. None is
    // therefore an ordinary answer that callers have to handle, not an error.
    if (found == std::end(kFrames)) return std::nullopt;
    return *found;
}

// The span looks straight into the constant table: nothing is copied, and it stays valid for the
// whole run. The order is that of the rows above, not that of the variant numbers, so an index
// into the span is not a command number.
std::span<const RefusalFrame> refusal_frames() { return kFrames; }
// Holds bare variant numbers, since these commands have no text to go with them. Together with
// refusal_frames() it accounts for kGuiCommandCount entries.
std::span<const std::size_t> self_framed_commands() { return kSelfFramed; }

// Three outcomes: no reason gives none, a command without a frame gives the reason unchanged, and
// any other gives the reason set in its frame. For example, the number of cmd::MoveClip with the
// reason "the track is locked" finds "The clip was not moved: {}" and becomes "The clip was not
// moved: the track is locked".
std::optional<std::string> framed_command_refusal(std::size_t command, std::optional<std::string> reason) {
    // An empty reason means that the command was not refused. This has to come first: the last
    // line dereferences the reason, and framing without one would report a failure that did not
    // happen.
    if (!reason) return reason;
    // Looked up after the test above, so a command that succeeded costs no search.
    const std::optional<RefusalFrame> found = refusal_frame(command);
    // The reason of a self-framed command already says what did not happen, as with
    // cmd::SaveProject; a second frame around it would say so twice.
    if (!found) return reason;
    // The advice is an empty view unless the row gives one, as the rows of CreateProject,
    // ConvertVideoSource, SaveVersion and CollectFiles do. It travels as a separate argument, so
    // the frame itself keeps to a single "{}" for the reason.
    return framed_refusal(found->frame, *reason, found->instead);
}

}  // namespace daw::gui
