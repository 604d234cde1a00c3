#pragma once
// The one message a window sends to its control worker. The position of each alternative in
// `GuiCommand::Value` is the variant number the worker counts by and the handler dispatches on;
// the numbers are fixed (the static_asserts in gui_command.cpp hold them), new commands go at the
// end. Payload records of subsystems still to come carry only what the window sends.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "analysis/align_features.hpp"
#include "engine/metronome.hpp"
#include "model/audio_clip.hpp"
#include "model/edit.hpp"
#include "model/effects.hpp"
#include "model/ids.hpp"
#include "model/midi.hpp"
#include "model/plugin.hpp"
#include "model/project.hpp"
#include "model/roles.hpp"
#include "model/track.hpp"

namespace daw::gui {

namespace fs = std::filesystem;
using model::ClipId;
using model::InsertId;
using model::TrackId;

struct GuiCommand;

namespace cmd {

// ---- payload records
struct DroppedFile {
    bool onto_track = false;
    TrackId track;
    fs::path path;
};
struct ClipMove {
    std::uint64_t clip = 0;
    TrackId track;
    double start_sec = 0.0;
};
// Four bytes: 1 when a colour is set, 0 for none; then red, green and blue.
struct ColorValue {
    std::uint8_t set = 0, red = 0, green = 0, blue = 0;
    std::optional<model::Color> color() const {
        if (!set) return std::nullopt;
        return model::Color{red, green, blue};
    }
};
struct DrawnLine {
    std::uint64_t note = 0;
    std::vector<std::pair<double, double>> points;
};
enum class PitchBendMode : std::uint8_t { Off, Glide, Full };
// The options of the dub alignment (note tools), of the mix and video exports: filled in by those
// subsystems; the window sends them whole.
// The dub alignment carries the align operation's request whole: the timing fit and its
// analysis options, the pitch-curve and level links (strength 0 removes a link), and the match
// of the dub's notes to the guide's.
struct DubAlignOptions {
    bool timing = true;
    analysis::AlignOptions align;
    std::optional<double> curve;
    std::optional<double> level;
    std::optional<double> notes_strength;  // absent: the notes are left alone
    double notes_max_cents = 300.0;
    double notes_min_coverage = 0.3;
};
// A mix export as the export window sends it: the range with its tail, the file kind and its
// quality, the rate (none: the project's), mono, the peak to normalise to (none: as rendered)
// and dither for 16-bit samples.
struct MixExportOptions {
    enum class Kind : std::uint8_t { Wav, Flac, Mp3, M4a };
    enum class WavFormat : std::uint8_t { Pcm16, Pcm24, Float32 };
    double start_sec = 0.0;
    std::optional<double> end_sec;
    double tail_sec = 0.0;
    Kind kind = Kind::Wav;
    WavFormat wav_format = WavFormat::Pcm24;
    std::uint16_t flac_bits = 24;
    std::uint32_t kbps = 192;  // MP3 and M4A
    std::optional<std::uint32_t> sample_rate;
    bool mono = false;
    std::optional<double> normalize_peak_db;
    bool dither = true;
};
struct VideoExportRange {
    double start_sec = 0.0;
    double end_sec = 0.0;
};
struct VideoExportSettings {
    std::uint32_t width = 1920, height = 1080;
    double frame_rate = 30.0;
    std::uint32_t video_bps = 0;  // 0: the automatic bitrate of the size and frame rate
    std::uint32_t aac_kbps = 192;
    std::optional<double> normalize_peak_db;
};

// The seventeen note operations of the note editor, by tag.
namespace note {
struct SetNoteShift { std::uint64_t note = 0; double cents = 0.0; };
struct SplitNote { std::uint64_t note = 0; double at = 0.0; };
struct MergeNotes { std::uint64_t note = 0; };
struct SetNoteBounds { std::uint64_t note = 0; double start_sec = 0.0, end_sec = 0.0; };
struct QuantizePitch { double strength = 0.0; std::string scale; };
struct RetimeNote { std::uint64_t note = 0; std::uint64_t mode = 0; double value = 0.0; };
struct Straighten { double amount = 0.0; std::optional<std::uint64_t> note; };
struct Vibrato { double amount = 0.0; std::optional<std::uint64_t> note; };
struct ShiftFormants { double cents = 0.0; std::optional<std::uint64_t> note; };
struct TiltNotes { double semitones = 0.0; std::optional<std::uint64_t> note; };
struct NoteGain { double gain_db = 0.0; std::optional<std::uint64_t> note; };
struct SetNoteShifts { std::vector<std::pair<std::uint64_t, double>> shifts; };
struct SetNotesParam { std::uint8_t param = 0; double value = 0.0; std::vector<std::uint64_t> notes; };
struct ResetNotes { std::optional<std::vector<std::uint64_t>> notes; };
struct SetStraightenVibrato { double straighten = 0.0, vibrato = 0.0; std::vector<std::uint64_t> notes; };
struct DrawNotes { std::vector<DrawnLine> lines; };
struct QuantizeToMidi { TrackId track; double strength = 0.0; std::optional<std::vector<std::uint64_t>> notes; };
}  // namespace note
using NoteOp = std::variant<note::SetNoteShift, note::SplitNote, note::MergeNotes, note::SetNoteBounds,
                            note::QuantizePitch, note::RetimeNote, note::Straighten, note::Vibrato,
                            note::ShiftFormants, note::TiltNotes, note::NoteGain, note::SetNoteShifts,
                            note::SetNotesParam, note::ResetNotes, note::SetStraightenVibrato, note::DrawNotes,
                            note::QuantizeToMidi>;

// ---- the variants, in variant-number order
struct NewSession {};                                                                    // 0
struct AbPlayVariant { std::uint64_t index = 0; };                                      // 1
struct AbStop {};                                                                        // 2
struct AbClear {};                                                                       // 3
struct ListenReference { bool on = false; };                                            // 4
struct OpenProject { fs::path path; };                                                   // 5
struct CreateProject { fs::path path; std::string name; };                              // 6
struct SaveProject { fs::path path; bool say_saved = false; };  // 7: say_saved toasts "Saved" once it is
struct ExportDawproject { fs::path path; };                                              // 8
struct ImportFile { fs::path path; };                                                    // 9
struct ImportFileAt { fs::path path; double start = 0.0; };                             // 10
struct AddDroppedFiles { std::vector<DroppedFile> files; double start = 0.0; };         // 11
struct ImportFileToTrack { fs::path path; TrackId track; double start = 0.0; };         // 12
struct MoveClip { ClipId clip; TrackId track; double start = 0.0; };                    // 13
struct TrimClip { ClipId clip; double timeline_start_sec = 0.0, source_offset_sec = 0.0, duration_sec = 0.0; };  // 14
struct WarpClip {                                                                        // 15
    std::optional<double> pitch_shift;
    std::vector<model::WarpPoint> points;
    ClipId clip;
    model::ClipAlgorithm algorithm = model::ClipAlgorithm::Spectral;
};
struct RemoveClip { ClipId clip; };                                                      // 16
struct BringClipToFront { ClipId clip; };                                                // 17
struct SetTrackMono { TrackId track; bool mono = false; };                              // 18
struct SetLoop { double start = 0.0, end = 0.0; };                                      // 19
struct SetProjectView { model::ProjectView view; };                                      // 20
struct SetAutomationModes { TrackId track; bool read = true, write = false; };          // 21
struct ClipsToNewTrack { std::vector<std::pair<ClipId, double>> clips; TrackId track; bool copy = false; };  // 22
struct AddNumberedTrack { bool instrument = false; };                                   // 23
struct DetectClipNotes { ClipId clip; };                                                 // 24
struct DetectClipVoices { ClipId clip; };                                                // 25
struct StoreClipNotes { std::vector<model::PitchNote> notes; ClipId clip; };            // 26
struct EditNotes { NoteOp op; ClipId clip; };                                            // 27
struct ExtractMidi {                                                                     // 28
    std::optional<std::vector<std::uint64_t>> notes;
    double bend_range = 2.0;
    PitchBendMode bend = PitchBendMode::Off;
    ClipId clip;
};
struct SeparateClips { std::vector<ClipId> clips; std::optional<std::string> model; bool keep = false; };  // 29
struct AuditionClipRange { ClipId clip; double start = 0.0, end = 0.0; };               // 30
struct AuditionNote { model::PitchNote note; ClipId clip; };                            // 31
struct AnalyzeClipNotes { ClipId clip; };                                                // 32
struct AlignDubs { DubAlignOptions options; std::vector<ClipId> dubs; ClipId guide; };  // 33
struct ListAudioFolder { fs::path folder; };                                             // 34
struct RunScript { std::string script; };                                                // 35
struct AddAudioTrack {};                                                                 // 36
struct AddTrack { std::optional<TrackId> after; std::string name; bool folder = false; };  // 37
struct AddVideoTrack { std::optional<TrackId> after; std::string name; };               // 38
struct ImportVideos {                                                                    // 39
    std::optional<TrackId> track;
    std::vector<fs::path> paths;
    std::string track_name;
    double start = 0.0;
    bool convert = false;
};
struct ConvertVideoSource { std::uint64_t source = 0; };                                // 40
struct CrossfadeVideo { std::uint64_t clip = 0; };                                      // 41
struct AddPartMarker { std::string name; double at = 0.0, song_end = 0.0; };            // 42
struct SetSongParts { std::vector<model::SongPart> parts; };                            // 43
struct RenamePart { std::string old_name, new_name; };                                  // 44
struct ExportMix { MixExportOptions options; fs::path path; };                          // 45
struct ExportVideo { VideoExportRange range; VideoExportSettings settings; fs::path path; };  // 46
struct AddBusTrack { std::optional<TrackId> after; std::string name; bool effect = false; };  // 47
struct SetOutput { std::optional<TrackId> output; TrackId track; };                     // 48
struct SetTrackInput { TrackId track; std::optional<model::TrackInput> input; };        // 49
struct SetSend { TrackId track, target; double gain_db = 0.0; bool pre_fader = false; };  // 50
struct SetSendMuted { TrackId track, target; bool muted = false; };                     // 51
struct RemoveSend { TrackId track, target; };                                            // 52
struct DeleteTrack { TrackId track; };                                                   // 53
struct SetTrackFolder { std::optional<TrackId> folder; TrackId track; };                // 54
struct MoveTrackBelow { TrackId track, below; };                                         // 55
struct SetTrackColor { TrackId track; ColorValue color; };                              // 56
struct SetClipColor { std::vector<ClipId> clips; ColorValue color; };                   // 57
struct SetClipsGain { std::vector<ClipId> clips; double gain_db = 0.0; };               // 58
struct SetClipFades { ClipId clip; double fade_in = 0.0, fade_out = 0.0; };             // 59
struct SetClipsTranspose { std::vector<ClipId> clips; double cents = 0.0; };            // 60
struct SetClipsMuted { std::vector<ClipId> clips; bool muted = false; };                // 61
struct SplitClips { std::vector<ClipId> clips; double at = 0.0; };                      // 62
struct SizeClip { ClipId clip; double start = 0.0, length = 0.0; };                     // 63
struct MoveClips { std::vector<ClipMove> moves; };                                       // 64
struct CopyClips { std::vector<ClipMove> copies; };                                      // 65
struct RemoveClips { std::vector<std::uint64_t> clips; };                               // 66
struct RenameTrack { std::string name; TrackId track; };                                // 67
struct SetValue { model::ValueTarget target; double value = 0.0; };                     // 68
struct SetTimeSignature { std::uint8_t numerator = 4, denominator = 4; };               // 69
struct AutoTempo {};                                                                     // 70
struct SetPartLevel { std::string part; TrackId track; double level_db = 0.0; };        // 71
struct SetTrackNote { std::string text; TrackId track; };                               // 72
struct SetInsertNote { std::string text; InsertId insert; };                            // 73
struct SetTrackMuted { TrackId track; bool muted = false; };                            // 74
struct SetTrackSoloed { TrackId track; bool soloed = false; };                          // 75
struct ClearMutesOrSolos { bool solos = false; };                                       // 76
struct SetEqEnabled { TrackId track; bool enabled = false; };                           // 77
struct SetCompressorEnabled { TrackId track; bool enabled = false; };                   // 78
struct SetSignalPrep { model::SignalPrep prep; TrackId track; };                        // 79
struct ToggleTrackRole { model::TrackRole role; TrackId track; };                       // 80
struct SaveVersion { std::string label; };                                               // 81
struct RestoreVersion { std::uint32_t number = 0; };                                    // 82
struct CollectFiles {};                                                                  // 83
struct RemoveUnusedSources {};                                                           // 84
struct RefreshPlugins { bool rescan = false; };                                         // 85
struct AddPluginInsert { fs::path bundle; std::optional<std::string> plugin_id; TrackId track; };  // 86
struct SetInstrument { fs::path bundle; std::optional<std::string> plugin_id; TrackId track; };    // 87
struct AddMidiClip { TrackId track; double start_sec = 0.0, duration_sec = 0.0; };      // 88
struct SetMidiNotes { std::vector<model::MidiNote> notes; std::uint64_t clip = 0; };    // 89
struct SetMetronome { engine::MetronomeSettings click; std::uint8_t count_in_bars = 0; };  // 90
struct SetMidiControls { std::vector<model::MidiControl> controls; std::uint64_t clip = 0; };  // 91
struct MoveMidiClip { std::uint64_t clip = 0; TrackId track; double start_sec = 0.0; };  // 92
struct ResizeMidiClip { std::uint64_t clip = 0; double duration_sec = 0.0; };           // 93
struct RemoveMidiClip { std::uint64_t clip = 0; };                                      // 94
struct RefreshMidiInputs {};                                                             // 95
struct OpenMidiInput { std::optional<TrackId> live_track; std::optional<std::string> input; };  // 96
struct SetLiveTrack { std::optional<TrackId> live_track; };                             // 97
struct SetRecording { bool start = false; };                                            // 98
struct RefreshAudioInputs {};                                                            // 99
struct RefreshOutputDevices {};                                                          // 100
struct SetSessionOutput { std::optional<std::string> name; };                           // 101
struct PlayTestTone { std::uint16_t side = 0; };                                        // 102
struct SetAudioInput {                                                                   // 103
    std::optional<TrackId> live_track;
    std::optional<std::string> name;
    std::uint16_t first_channel = 0, channel_count = 0;
};
struct SetInputMonitoring { bool on = false; };                                         // 104
struct PreviewNote { TrackId track; std::uint8_t key = 60; bool on = false; };          // 105
struct RemovePluginInsert { InsertId insert; };                                          // 106
struct MovePluginInsert { InsertId insert; TrackId track; std::uint64_t position = 0; };  // 107
struct SetPluginBypass { InsertId insert; bool bypassed = false; };                     // 108
struct SetSidechain { InsertId insert; TrackId source; bool on = false; };              // 109
// A typed `text` is read with the parameter's own units (and the plug-in's reading of it) in place
// of `value`; a text that names no value of the parameter changes nothing.
struct SetPluginParameter { InsertId insert; std::uint32_t param = 0; double value = 0.0; std::optional<std::string> text; };  // 110
struct SetMidiLearnTarget { std::optional<model::MidiTarget> target; };                 // 111
struct ForgetMidiMapping { model::MidiTarget target; };                                 // 112
struct ResetPluginParameter { InsertId insert; std::uint32_t param = 0; };              // 113
struct AutomatePluginParameter { InsertId insert; std::uint32_t param = 0; std::vector<model::AutomationPoint> points; };  // 114
struct AutomateMixerParam { TrackId track; model::MixerParam lane; std::vector<model::AutomationPoint> points; };  // 115
struct ReloadPluginInsert { InsertId insert; };                                          // 116
struct LoadNexusPreset { InsertId insert; fs::path preset, library; };                  // 117
struct ClearNexusPreset { InsertId insert; };                                            // 118
struct OpenPluginEditor { InsertId insert; };                                            // 119
struct OpenPluginEditorHidden { InsertId insert; };                                      // 120
struct ClosePluginEditor { InsertId insert; };                                           // 121
struct WatchInserts { std::vector<InsertId> inserts; };                                 // 122
struct WatchParams { std::vector<InsertId> inserts; };                                  // 123
struct Undo {};                                                                          // 124
struct Redo {};                                                                          // 125
struct PlayPause {};                                                                     // 126
struct StopPlayback {};                                                                  // 127
struct SeekPlayhead { double seconds = 0.0; };                                          // 128
struct MoveFader { model::MidiTarget target; double value = 0.0; };                     // 129
struct SetLiveTrackAndOutput { TrackId track; };                                         // 130
struct SetPluginParameterLive { InsertId insert; std::uint32_t param = 0; double value = 0.0; };  // 131
// Carries another command; handled as that command and never counted. Never holds a Boxed.
struct Boxed {                                                                           // 132
    Boxed();
    explicit Boxed(GuiCommand inner);
    Boxed(Boxed&&) noexcept;
    Boxed& operator=(Boxed&&) noexcept;
    ~Boxed();
    std::unique_ptr<GuiCommand> inner;
};
struct LoopWholeProject { bool on = false; };                                           // 133
struct DismissMessages {};                                                               // 134
struct ReloadProjectFile {};                                                             // 135
struct KeepMyEdits {};                                                                   // 136
struct AnalyseClipPitch { ClipId clip; };                                                // 137

}  // namespace cmd

struct GuiCommand {
    using Value = std::variant<
        cmd::NewSession, cmd::AbPlayVariant, cmd::AbStop, cmd::AbClear, cmd::ListenReference, cmd::OpenProject,
        cmd::CreateProject, cmd::SaveProject, cmd::ExportDawproject, cmd::ImportFile, cmd::ImportFileAt,
        cmd::AddDroppedFiles, cmd::ImportFileToTrack, cmd::MoveClip, cmd::TrimClip, cmd::WarpClip, cmd::RemoveClip,
        cmd::BringClipToFront, cmd::SetTrackMono, cmd::SetLoop, cmd::SetProjectView, cmd::SetAutomationModes,
        cmd::ClipsToNewTrack, cmd::AddNumberedTrack, cmd::DetectClipNotes, cmd::DetectClipVoices,
        cmd::StoreClipNotes, cmd::EditNotes, cmd::ExtractMidi, cmd::SeparateClips, cmd::AuditionClipRange,
        cmd::AuditionNote, cmd::AnalyzeClipNotes, cmd::AlignDubs, cmd::ListAudioFolder, cmd::RunScript,
        cmd::AddAudioTrack, cmd::AddTrack, cmd::AddVideoTrack, cmd::ImportVideos, cmd::ConvertVideoSource,
        cmd::CrossfadeVideo, cmd::AddPartMarker, cmd::SetSongParts, cmd::RenamePart, cmd::ExportMix,
        cmd::ExportVideo, cmd::AddBusTrack, cmd::SetOutput, cmd::SetTrackInput, cmd::SetSend, cmd::SetSendMuted,
        cmd::RemoveSend, cmd::DeleteTrack, cmd::SetTrackFolder, cmd::MoveTrackBelow, cmd::SetTrackColor,
        cmd::SetClipColor, cmd::SetClipsGain, cmd::SetClipFades, cmd::SetClipsTranspose, cmd::SetClipsMuted,
        cmd::SplitClips, cmd::SizeClip, cmd::MoveClips, cmd::CopyClips, cmd::RemoveClips, cmd::RenameTrack,
        cmd::SetValue, cmd::SetTimeSignature, cmd::AutoTempo, cmd::SetPartLevel, cmd::SetTrackNote,
        cmd::SetInsertNote, cmd::SetTrackMuted, cmd::SetTrackSoloed, cmd::ClearMutesOrSolos, cmd::SetEqEnabled,
        cmd::SetCompressorEnabled, cmd::SetSignalPrep, cmd::ToggleTrackRole, cmd::SaveVersion,
        cmd::RestoreVersion, cmd::CollectFiles, cmd::RemoveUnusedSources, cmd::RefreshPlugins,
        cmd::AddPluginInsert, cmd::SetInstrument, cmd::AddMidiClip, cmd::SetMidiNotes, cmd::SetMetronome,
        cmd::SetMidiControls, cmd::MoveMidiClip, cmd::ResizeMidiClip, cmd::RemoveMidiClip, cmd::RefreshMidiInputs,
        cmd::OpenMidiInput, cmd::SetLiveTrack, cmd::SetRecording, cmd::RefreshAudioInputs,
        cmd::RefreshOutputDevices, cmd::SetSessionOutput, cmd::PlayTestTone, cmd::SetAudioInput,
        cmd::SetInputMonitoring, cmd::PreviewNote, cmd::RemovePluginInsert, cmd::MovePluginInsert,
        cmd::SetPluginBypass, cmd::SetSidechain, cmd::SetPluginParameter, cmd::SetMidiLearnTarget,
        cmd::ForgetMidiMapping, cmd::ResetPluginParameter, cmd::AutomatePluginParameter, cmd::AutomateMixerParam,
        cmd::ReloadPluginInsert, cmd::LoadNexusPreset, cmd::ClearNexusPreset, cmd::OpenPluginEditor,
        cmd::OpenPluginEditorHidden, cmd::ClosePluginEditor, cmd::WatchInserts, cmd::WatchParams, cmd::Undo,
        cmd::Redo, cmd::PlayPause, cmd::StopPlayback, cmd::SeekPlayhead, cmd::MoveFader,
        cmd::SetLiveTrackAndOutput, cmd::SetPluginParameterLive, cmd::Boxed, cmd::LoopWholeProject,
        cmd::DismissMessages, cmd::ReloadProjectFile, cmd::KeepMyEdits, cmd::AnalyseClipPitch>;

    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, GuiCommand>)
    GuiCommand(T payload) : value(std::move(payload)) {}

    std::size_t index() const { return value.index(); }
    Value value;
};

inline constexpr std::size_t kGuiCommandCount = std::variant_size_v<GuiCommand::Value>;

// The variant number of a payload type.
template <class T, std::size_t I = 0>
constexpr std::size_t command_index() {
    if constexpr (std::is_same_v<std::variant_alternative_t<I, GuiCommand::Value>, T>) return I;
    else return command_index<T, I + 1>();
}

// The variant's name ("OpenProject"); "" past the end.
std::string_view command_name(std::size_t index);

// Whether the worker counts the command in finished_commands: every one except the two auditions,
// the metronome and a Boxed command, so the window can tell when all it sent has run.
bool counts_as_finished(std::size_t index);
// Whether the command's failure text goes to the status line only, never into a notice that waits
// for an answer: a Boxed command (the phone's, a drag's automation writes) and a note pressed to
// be heard.
bool fails_quietly(std::size_t index);

}  // namespace daw::gui
