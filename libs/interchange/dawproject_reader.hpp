#pragma once
// The state of one DAWproject import and its element readers. The importer makes a reader over
// the parsed project.xml, reads the Transport, the Structure (tracks, channels, devices) and the
// Arrangement (clips, notes, automation, markers) into it, decodes the audio files it gathered and
// builds the project from it. No reader fails: what cannot be used is skipped with a default,
// counted, or reported as an ImportNote. Times in beats become seconds at the Transport's tempo,
// which holds for the whole import.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "interchange/dawproject_archive.hpp"
#include "interchange/interchange_import.hpp"
#include "interchange/interchange_notes.hpp"
#include "tools/plugin_identity.hpp"
#include "model/project.hpp"

namespace daw::interchange {

enum class RouteKind : std::uint8_t { PostFaderSend, PreFaderSend, Output };

// The master's name in notes.
inline constexpr std::string_view kMasterName = "Stereo Out";

// An output or send named by the element id of its destination; the builder resolves it.
struct PendingRoute {
    std::string_view destination;
    model::TrackId track;
    float gain_db = 0.0f;  // sends only
    RouteKind kind = RouteKind::Output;
    bool enabled = true;   // sends only
};

struct PendingAudioClip {
    std::string name;
    std::optional<std::vector<model::WarpPoint>> warp;
    model::TrackId track;
    std::size_t file = 0;  // position in audio_files
    double start_sec = 0.0;
    double length_sec = 0.0;
    double source_offset_sec = 0.0;
    double fade_in_sec = 0.0;
    double fade_out_sec = 0.0;
};

struct PendingMidiClip {
    model::TrackId track;
    model::MidiClip clip;
};

// A lane of controller changes, pitch bend or channel pressure read inside a clip's Lanes, its
// times on the timeline: it joins the MIDI clip the notes beside it make.
struct ControlLane {
    std::uint8_t controller = 0;  // model::kControllerAftertouch, kControllerPitchBend or 0..127
    std::uint8_t channel = 0;
    std::vector<std::pair<double, double>> changes;  // time, value 0..1
};

struct PendingMarker {
    double time_sec = 0.0;
    std::string name;
};

// A mixer parameter an automation lane drives; a send names its destination by element id.
struct MixerTarget {
    model::MixerParam::Kind kind = model::MixerParam::Kind::Volume;
    std::string_view send_destination;
};

// A parameter element's range and unit, as it gives them.
struct ParameterRange {
    std::optional<double> min;
    std::optional<double> max;
    std::optional<std::string_view> unit;
};

struct AutomationTarget {
    MixerTarget param;
    model::TrackId track;  // 0: the master
    ParameterRange range;
};

struct MixerLane {
    MixerTarget param;
    model::TrackId track;
    std::vector<model::AutomationPoint> points;
};

struct PluginParamRef {
    model::TrackId track;  // 0: the master
    model::InsertId insert;
    std::uint32_t parameter = 0;
    auto operator<=>(const PluginParamRef&) const = default;
};

struct DawprojectReader {
    std::vector<model::Track> tracks;
    std::vector<model::PluginInsert> master_inserts;
    std::vector<model::AutomationPoint> master_automation;
    std::vector<PendingRoute> routes;
    std::vector<MixerLane> mixer_lanes;
    std::vector<AudioFileRef> audio_files;
    std::vector<PendingAudioClip> audio_clips;
    std::vector<PendingMidiClip> midi_clips;
    std::vector<ControlLane> control_lanes;  // read in the Lanes being walked, not yet joined
    std::uint64_t lone_control_lanes = 0;    // lanes of controls beside no notes
    std::vector<std::pair<std::size_t, model::Color>> clip_colors;  // position in audio_clips
    std::vector<ImportNote> notes;
    std::vector<PendingMarker> markers;

    const pugi::xml_document* document = nullptr;
    std::unordered_map<std::string_view, model::TrackId> channel_ids;
    std::unordered_map<std::string_view, PluginParamRef> parameter_ids;
    std::unordered_map<std::string_view, AutomationTarget> automation_targets;
    std::map<std::pair<std::string, bool>, std::size_t> audio_file_index;
    // The first element of each id, in document order; made on the first clip reference.
    std::optional<std::unordered_map<std::string_view, pugi::xml_node>> elements_by_id;

    double tempo_bpm = 120.0;
    std::optional<std::string_view> master_channel_id;
    // The ids that name the master: its channel's and that of the track around it.
    std::vector<std::string_view> master_ids;
    std::map<std::uint32_t, std::uint64_t> sample_rates;
    std::map<PluginParamRef, std::vector<model::AutomationPoint>> plugin_param_automation;
    std::uint64_t next_track_id = 1;
    std::uint64_t next_clip_id = 1;
    std::uint64_t next_insert_id = 1;
    std::uint64_t faded_clips = 0;  // clips whose fades no piece of audio took
    std::uint64_t fades_taken = 0;  // pieces of audio that took a fade
    std::uint64_t looped_clips = 0;
    std::uint64_t disabled_clips = 0;
    std::uint64_t marker_count = 0;
    // Clips the project cannot hold: on the master, or on a track the import left out.
    std::uint64_t master_clips = 0;
    std::uint64_t unplaced_clips = 0;
    // Content a MIDI or audio clip cannot hold: per-key pressure, program changes and the
    // expressions of single notes, and video.
    std::uint64_t poly_pressure_lanes = 0;
    std::uint64_t program_change_lanes = 0;
    std::uint64_t note_expression_lanes = 0;
    std::uint64_t video_clips = 0;
    float master_gain_db = 0.0f;
    model::TimeSignature time_signature;

    // Guards against documents whose clip references loop or multiply: the elements the walk of
    // the Arrangement is inside, and how many elements it has read in all.
    std::vector<pugi::xml_node> lane_path;
    std::uint64_t lane_visits = 0;
};

// What an element of the Arrangement inherits from the elements around it; each child gets a copy.
struct LaneContext {
    std::optional<model::TrackId> track;  // 0: the master
    bool unknown_track = false;  // the lane names a track that was not read
    double offset_sec = 0.0;
    double window_start_sec = 0.0;
    double window_end_sec = std::numeric_limits<double>::infinity();
    bool seconds = false;  // the unit of this element's times: seconds, else beats
    // The fades of the clip around this content, in seconds, and where that clip starts and ends
    // on the timeline: a piece of audio that starts (ends) there takes the fade-in (fade-out).
    double fade_in_sec = 0.0;
    double fade_out_sec = 0.0;
    double faded_start_sec = 0.0;
    double faded_end_sec = 0.0;
};

// Where to find what devices refer to.
struct DeviceSources {
    const std::vector<tools::PluginDescriptor>& catalog;
    const DawprojectArchive& archive;
    const std::filesystem::path& base_folder;
};

// ---- reader state

DawprojectReader new_dawproject_reader(const pugi::xml_document& document);
// Appends the count notes (Fades, LoopRepeats, MutedClips, UnreadMarkers when no marker was read,
// MasterClips, UnplacedClips) and hands the notes back.
std::vector<ImportNote> finish_dawproject_reader(DawprojectReader reader);
// The most frequent sample rate the audio elements declared (the higher on a tie), limited to
// 8000..384000; 48000 without any.
std::uint32_t choose_import_sample_rate(const DawprojectReader& reader);

// ---- parameter units

// What a parameter is, and so the unit the project keeps it in: dB for a level (linear by
// default in the format) and for a gain (decibels by default), hertz, milliseconds for a time
// (seconds by default), a plain number for a ratio.
enum class ParameterQuantity { Level, Gain, Frequency, Duration, Ratio };

// A parameter element's value in the project's unit. Without the element or a finite value,
// neither field is set; `unconverted` is the unit (empty when it named none) of a value its unit
// cannot say: a frequency in beats, a normalized value without a range.
struct ParameterReading {
    std::optional<double> value;
    std::optional<std::string_view> unconverted;
};
ParameterRange parameter_range(pugi::xml_node element);
ParameterReading read_parameter(pugi::xml_node element, ParameterQuantity quantity, double tempo_bpm);
// A value in `unit` (the quantity's default unit when none) of a parameter whose element gives
// `range`: a normalized value is a share of that range, in that element's unit. Semitones are
// note numbers (69 is A4 at 440 Hz), beats are at `tempo_bpm`. Nothing when the unit cannot say
// the quantity.
std::optional<double> convert_parameter(ParameterQuantity quantity, std::optional<std::string_view> unit, double value,
                                        const ParameterRange& range, double tempo_bpm);
// A pan -1..1 from a value in `unit` (the range's unit, else normalized): normalized 0..1, a
// plain value within the range (0..1 unless given), percent -100..100 unless given.
std::optional<double> convert_pan(std::optional<std::string_view> unit, double value, const ParameterRange& range);
ParameterReading read_pan_parameter(pugi::xml_node element);
// How a note names a parameter that could not be converted: "Freq in beats".
std::string unconverted_parameter(std::string_view parameter, std::string_view unit);

// ---- small readers

// Tempo and time signature; an unsupported signature keeps 4/4 with an UnsupportedTimeSignature note.
void read_dawproject_transport(DawprojectReader& reader, pugi::xml_node project);
// A Volume element as dB (-120..24), in the unit it declares (linear gain when none); 0 dB
// without one, or in a unit a level cannot be in.
float read_dawproject_volume(pugi::xml_node element);
float level_db(const ParameterReading& reading);
// A Pan element as -1..1 from its value, min and max; 0 without one.
float read_dawproject_pan(pugi::xml_node element);
// The "color" attribute "#rrggbb..." (anything after the sixth digit ignored).
std::optional<model::Color> read_dawproject_color(pugi::xml_node element);
// Beats become seconds at the reader's tempo unless the lane counts in seconds.
double lane_seconds(const DawprojectReader& reader, bool seconds, double time);

struct ReadNote {
    double start_sec = 0.0;
    double length_sec = 0.0;
    std::uint8_t key = 0;
    std::uint8_t channel = 0;
    float velocity = 0.8f;
};
struct ReadWarp {
    double time_sec = 0.0;
    double content_sec = 0.0;
};
struct ReadPoint {
    double time_sec = 0.0;
    double value = 0.0;
    bool hold = false;
};
std::optional<ReadNote> read_dawproject_note(const DawprojectReader& reader, const LaneContext& context,
                                             pugi::xml_node note);
std::optional<ReadWarp> read_dawproject_warp(const DawprojectReader& reader, const LaneContext& context,
                                             bool content_seconds, pugi::xml_node warp);
std::optional<ReadPoint> read_dawproject_point(const DawprojectReader& reader, const LaneContext& context,
                                               pugi::xml_node point);

// A remote-control fader position 0..1 as dB: position 100/127 is 0 dB, 1 is about +4.15 dB.
double fader_to_db(float position);

// ---- Structure

void read_dawproject_structure(DawprojectReader& reader, pugi::xml_node element, std::optional<model::TrackId> parent,
                               const DeviceSources& sources);
void read_dawproject_channel(DawprojectReader& reader, pugi::xml_node channel, model::Track& track,
                             const DeviceSources& sources);
void read_dawproject_devices(DawprojectReader& reader, pugi::xml_node devices, model::Track& track,
                             const DeviceSources& sources);

// An Equalizer device as the track's built-in filters and equalizer: false, leaving the effects
// as they were, when it holds what they cannot carry (band-pass or notch bands, two filters of a
// kind, more than eight bands, a band without a frequency). Values are limited to the effects'
// ranges. A Compressor device as the built-in compressor.
// `unconverted` gets each parameter whose unit could not be converted ("Freq in beats"); such a
// parameter keeps its default, and a band frequency leaves the equalizer out.
bool read_builtin_equalizer(pugi::xml_node device, bool enabled, model::TrackEffects& effects, double tempo_bpm,
                            std::vector<std::string>& unconverted);
void read_builtin_compressor(pugi::xml_node device, bool enabled, model::TrackEffects& effects, double tempo_bpm,
                             std::vector<std::string>& unconverted);

// ---- Arrangement

void read_dawproject_arrangement(DawprojectReader& reader, pugi::xml_node arrangement);
void read_dawproject_lanes(DawprojectReader& reader, pugi::xml_node element, const LaneContext& context,
                           const std::optional<std::string_view>& name, const std::optional<model::Color>& color);
pugi::xml_node find_element_by_id(DawprojectReader& reader, std::string_view id);

void read_audio_element(DawprojectReader& reader, pugi::xml_node audio, const LaneContext& context,
                        const std::optional<std::string_view>& name, const std::optional<model::Color>& color,
                        const std::vector<ReadWarp>* warps);
void read_warps_element(DawprojectReader& reader, pugi::xml_node warps, const LaneContext& context,
                        const std::optional<std::string_view>& name, const std::optional<model::Color>& color);
void read_notes_element(DawprojectReader& reader, pugi::xml_node notes, const LaneContext& context,
                        const std::optional<std::string_view>& name);

// ---- automation

void register_automation_target(DawprojectReader& reader, pugi::xml_node element, model::TrackId track,
                                MixerTarget param);
void read_points_element(DawprojectReader& reader, pugi::xml_node points, const LaneContext& context);
// Steps of the build: mixer lanes onto tracks and the master, plug-in lanes onto their inserts.
void apply_mixer_lanes(DawprojectReader& reader);
void apply_plugin_automation(DawprojectReader& reader, const std::map<model::TrackId, std::size_t>& track_index);

// ---- building

// Moves the reader's tracks, routing, clips, automation and markers into the prepared project
// (name, rate, tempo, time signature, master gain and decoded sources already set).
void build_project_from_dawproject(DawprojectReader& reader, model::Project& project, const SourceTable& sources);

}  // namespace daw::interchange
