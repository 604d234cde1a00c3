#pragma once
// Writing a project as a DAWproject document. One DawprojectWriter holds everything an export
// builds: the text of project.xml, the identifiers handed out, the lanes queued while the
// Structure is written for the Arrangement, the plug-in state files and audio files the archive
// will carry, and the notes for the user. Every element goes through the writer's element
// operations, escaping and number format; nothing here can fail.
//
// The document follows the published schema: a Channel's children are written in the schema's
// order (Devices, Mute, Pan, Sends, Volume) while identifiers are taken in the order Mute, Pan,
// Volume, devices, sends, so references point the same way whatever order the elements stand in.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interchange/interchange_notes.hpp"
#include "model/project.hpp"

namespace daw::interchange {

// (insert, parameter) -> (minimum, maximum) of the running plug-in's parameter.
using ParamKey = std::pair<model::InsertId, std::uint32_t>;
using ParamRanges = std::map<ParamKey, std::pair<double, double>>;

// The identifier of a channel parameter element, for the automation lanes that target it.
struct ChannelParamId {
    model::MixerParam::Kind kind = model::MixerParam::Kind::Volume;
    model::TrackId send_target;  // Send only
    std::string id;
};

// The lanes of one exported track part, queued while the Structure is written.
struct PendingLane {
    const model::Track* borrowed = nullptr;
    std::optional<model::Track> owned;  // the master's stand-in tracks
    std::string track_xml_id;
    std::vector<ChannelParamId> param_ids;
    bool has_audio = false;
    bool has_notes = false;
    const model::Track& track() const { return owned ? *owned : *borrowed; }
};

struct ExportAudioFile {
    std::string path;  // in the archive's "audio" folder
    std::size_t source_index = 0;
    double duration_sec = 0.0;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    bool copy_source_file = false;  // false: a 32-bit float WAV at the project's rate
};

struct RenderedClip {
    std::string path;
    float gain = 1.0f;
};

struct DawprojectWriter {
    DawprojectWriter(const model::Project& exported, ParamRanges ranges) : project(exported), param_ranges(std::move(ranges)) {}

    std::string out;
    std::size_t depth = 0;
    std::string mix_destination_id;
    std::vector<PendingLane> pending_lanes;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> plugin_files;
    std::vector<ExportNote> export_notes;
    const model::Project& project;
    ParamRanges param_ranges;
    std::map<model::TrackId, std::string> channel_ids;
    std::map<ParamKey, std::string> plugin_param_ids;
    std::set<std::string> archive_names;
    std::uint64_t next_id_counter = 0;
    std::map<model::AudioSourceId, ExportAudioFile> audio_files;
    std::map<model::ClipId, RenderedClip> rendered_audio;
};

// ---- document primitives

using XmlAttributes = std::vector<std::pair<std::string_view, std::string>>;

std::string next_xml_id(DawprojectWriter& writer);
void open_element(DawprojectWriter& writer, std::string_view name, const XmlAttributes& attributes = {});
void empty_element(DawprojectWriter& writer, std::string_view name, const XmlAttributes& attributes = {});
void close_element(DawprojectWriter& writer, std::string_view name);
// Markup characters as entities, TAB, LF and CR as character references, other control
// characters as a space.
void write_escaped(std::string& out, std::string_view text);
// The shortest digits that read back as the same double, never with an exponent; "0" for NaN,
// infinities and -0.
std::string format_number(double value);
void write_audio_file_ref(DawprojectWriter& writer, std::string_view path, std::uint32_t sample_rate,
                          std::uint16_t channels, double duration_sec);
std::string write_metadata_xml(std::string_view title);
// A path in the folder, unique in the archive: the wanted name cleaned of characters that file
// systems refuse, then "{stem} ({n}){extension}" from n = 2 while the name is taken.
std::string unique_archive_path(DawprojectWriter& writer, std::string_view folder, std::string_view wanted);
// "#rrggbbff".
std::string colour_attribute(const model::Color& colour);
// Whatever `write` appends to the writer's text, taken out as a piece of its own.
template <class Write>
std::string capture_text(DawprojectWriter& writer, Write&& write) {
    std::string saved = std::move(writer.out);
    writer.out.clear();
    write();
    std::string piece = std::move(writer.out);
    writer.out = std::move(saved);
    return piece;
}

// ---- the document's parts

// The whole of project.xml; the writer keeps the lanes' tables and notes.
std::string write_project_xml(DawprojectWriter& writer);
void write_structure(DawprojectWriter& writer);
void write_track_lanes(DawprojectWriter& writer, const PendingLane& lane);

// The channel's Mute, Pan and Volume elements: Mute and Pan as one piece, Volume apart (the
// schema puts the sends between them), with their identifiers.
struct MixerElements {
    std::string mute_and_pan;
    std::string volume;
    std::vector<ChannelParamId> ids;
};
MixerElements write_mixer_parameters(DawprojectWriter& writer, float volume_db, float pan, bool muted);
void write_plugin_lanes(DawprojectWriter& writer, const std::vector<const model::PluginInsert*>& inserts);
struct MixerLaneTarget {
    model::MixerParam param;
    const model::AutomationLane* points = nullptr;
    std::string id;
};
void write_mixer_lanes(DawprojectWriter& writer, const std::vector<MixerLaneTarget>& targets);
void write_midi_clip_content(DawprojectWriter& writer, const model::MidiClip& clip);

void write_channel_devices(DawprojectWriter& writer, const model::Track& track, bool include_instrument);
// The built-in filters and equalizer as an Equalizer device (when any differs from a new track's),
// and the compressor as a Compressor device (likewise), inside an open Devices element.
bool exports_equalizer(const model::TrackEffects& effects);
bool exports_compressor(const model::TrackEffects& effects);
void write_builtin_devices(DawprojectWriter& writer, const model::TrackEffects& effects);
void write_dawproject_devices(DawprojectWriter& writer, std::string_view channel_name, const model::PluginInsert& insert,
                              bool instrument);

// ---- value conversions

// 10^(dB / 20) capped at 2; 0 at -120 dB or below.
double db_to_linear_gain(float db);
// -1..1 as 0..1.
double pan_to_normalized(float pan);
// The plug-in's value within its range (0..1 when unknown or empty) as 0..1.
double plugin_value_normalized(const DawprojectWriter& writer, model::InsertId insert, std::uint32_t parameter,
                               double value);

}  // namespace daw::interchange
