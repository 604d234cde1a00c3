// The Structure of an exported project: folder and track parts with their channels, the master
// "Stereo Out", the "Master Bus" that carries the master's plug-ins, and the bus channels; and
// the devices of every channel.
#include <cmath>
#include <fmt/format.h>

#include "interchange/dawproject_writer.hpp"
#include "tools/vst3_preset.hpp"
#include "model/queries.hpp"

namespace daw::interchange {

namespace m = model;

namespace {

// 20·log10(2) plus a millionth: a fader at +6.0206 dB is not reported.
constexpr double kFaderCapDb = 6.020600913279624;
constexpr std::string_view kMasterBusComment = "Sonavel: the Stereo Out plugins (Cubase imports none onto its Stereo Out)";

void append_name_attributes(XmlAttributes& attributes, const m::Track& track) {
    if (track.color) attributes.emplace_back("color", colour_attribute(*track.color));
    if (!track.note.empty()) attributes.emplace_back("comment", track.note);
}

std::string destination_of(const DawprojectWriter& writer, const m::Track& track) {
    if (track.output)
        if (auto found = writer.channel_ids.find(*track.output); found != writer.channel_ids.end()) return found->second;
    return writer.mix_destination_id;
}

bool has_plugin_automation(const m::Track& track) {
    return std::any_of(track.inserts.begin(), track.inserts.end(),
                       [](const m::PluginInsert& insert) { return !insert.automation.empty(); });
}

void note_capped_fader(DawprojectWriter& writer, const m::Track& track) {
    if (static_cast<double>(track.gain_db) > kFaderCapDb)
        writer.export_notes.push_back(ExportNote::named(ExportNote::Kind::FaderCapped, track.name));
}

// The sends to buses that are written, as a Sends element, with the ids of their levels.
std::vector<ChannelParamId> write_sends(DawprojectWriter& writer, const std::vector<m::TrackSend>& sends) {
    std::vector<ChannelParamId> ids;
    bool opened = false;
    for (const m::TrackSend& send : sends) {
        auto channel = writer.channel_ids.find(send.target);
        if (channel == writer.channel_ids.end()) continue;
        if (!opened) open_element(writer, "Sends");
        opened = true;
        const std::string send_id = next_xml_id(writer);
        const std::string enable_id = next_xml_id(writer);
        const std::string volume_id = next_xml_id(writer);
        open_element(writer, "Send",
                     {{"type", send.pre_fader ? "pre" : "post"}, {"destination", channel->second}, {"id", send_id}});
        empty_element(writer, "Enable", {{"value", send.muted ? "false" : "true"}, {"id", enable_id}});
        const double level = std::min(std::pow(10.0, static_cast<double>(send.gain_db) / 20.0), 2.0);
        empty_element(writer, "Volume",
                      {{"value", format_number(level)},
                       {"unit", "linear"},
                       {"min", "0"},
                       {"max", "2"},
                       {"name", "Volume"},
                       {"id", volume_id}});
        close_element(writer, "Send");
        ids.push_back(ChannelParamId{m::MixerParam::Kind::Send, send.target, volume_id});
    }
    if (opened) close_element(writer, "Sends");
    return ids;
}

// The children of a channel, identifiers taken in the order mixer parameters, devices, sends and
// the elements written in the schema's order. Returns the identifiers of the mixer parameters and
// sends.
std::vector<ChannelParamId> write_channel_body(DawprojectWriter& writer, const m::Track& track, bool include_instrument,
                                               bool effective_mute) {
    MixerElements mixer = write_mixer_parameters(writer, track.gain_db, track.pan, effective_mute);
    const std::string devices = capture_text(writer, [&] { write_channel_devices(writer, track, include_instrument); });
    std::vector<ChannelParamId> sends;
    const std::string sends_text = capture_text(writer, [&] { sends = write_sends(writer, track.sends); });
    writer.out += devices;
    writer.out += mixer.mute_and_pan;
    writer.out += sends_text;
    writer.out += mixer.volume;
    mixer.ids.insert(mixer.ids.end(), sends.begin(), sends.end());
    return mixer.ids;
}

void write_track_part(DawprojectWriter& writer, const m::Track& track, bool has_audio, bool has_notes,
                      const std::string& name) {
    const m::Project& project = writer.project;
    const std::string track_id = next_xml_id(writer);
    const std::string channel_id = next_xml_id(writer);
    XmlAttributes track_attributes{{"contentType", has_notes ? "notes" : "audio"}, {"loaded", "true"}, {"id", track_id},
                                   {"name", name}};
    append_name_attributes(track_attributes, track);
    open_element(writer, "Track", track_attributes);

    bool mono = has_audio && !has_notes && !track.clips.empty();
    for (const m::Clip& clip : track.clips) {
        auto source = std::find_if(project.audio_sources.begin(), project.audio_sources.end(),
                                   [&](const m::AudioSource& s) { return s.id == clip.source_id; });
        if (source == project.audio_sources.end() || source->channels != 1) mono = false;
    }
    XmlAttributes channel{{"role", "regular"},
                          {"audioChannels", mono ? "1" : "2"},
                          {"id", channel_id},
                          {"name", name},
                          {"destination", destination_of(writer, track)}};
    if (m::track_soloed_in_folders(project, track)) channel.emplace_back("solo", "true");
    open_element(writer, "Channel", channel);
    note_capped_fader(writer, track);
    std::vector<ChannelParamId> ids =
        write_channel_body(writer, track, has_notes, m::track_muted_in_folders(project, track));
    close_element(writer, "Channel");
    close_element(writer, "Track");
    writer.pending_lanes.push_back(PendingLane{&track, std::nullopt, track_id, std::move(ids), has_audio, has_notes});
}

bool inside_folder(const m::Project& project, const m::Track& track) {
    if (!track.parent) return false;
    const m::Track* parent = m::project_track_by_id(project, *track.parent);
    return parent && parent->folder;
}

void write_track_tree(DawprojectWriter& writer, std::optional<m::TrackId> parent) {
    const m::Project& project = writer.project;
    for (const m::Track& track : project.tracks) {
        if (track.bus) continue;
        if (parent ? !(track.parent == parent) : inside_folder(project, track)) continue;
        if (track.folder) {
            XmlAttributes attributes{{"contentType", "tracks"}, {"loaded", "true"}, {"id", next_xml_id(writer)},
                                     {"name", track.name}};
            append_name_attributes(attributes, track);
            open_element(writer, "Track", attributes);
            write_track_tree(writer, track.id);
            close_element(writer, "Track");
            continue;
        }
        bool has_notes = !track.midi_clips.empty();
        bool has_audio = !track.clips.empty() || track.midi_clips.empty();
        if (track.instrument) {
            has_notes = true;
            has_audio = !track.clips.empty();
        }
        if (has_audio && has_notes) {
            writer.export_notes.push_back(ExportNote::named(ExportNote::Kind::SplitAudioAndMidi, track.name));
            write_track_part(writer, track, true, false, track.name);
            write_track_part(writer, track, false, true, track.name + " MIDI");
        } else {
            write_track_part(writer, track, has_audio, has_notes, track.name);
        }
    }
}

// An owned stand-in for the master in the Arrangement: model track 0 with the given name.
PendingLane master_lane(std::string name, std::string xml_id) {
    PendingLane lane;
    lane.owned = m::track_new(m::TrackId{0}, name);
    lane.track_xml_id = std::move(xml_id);
    return lane;
}

}  // namespace

void write_structure(DawprojectWriter& writer) {
    const m::Project& project = writer.project;
    for (const m::Track& track : project.tracks)
        if (track.bus) writer.channel_ids[track.id] = next_xml_id(writer);
    const bool master_plugins = !project.master_inserts.empty();
    const std::string stereo_out_id = master_plugins ? next_xml_id(writer) : writer.mix_destination_id;

    write_track_tree(writer, std::nullopt);

    open_element(writer, "Channel",
                 {{"role", "master"}, {"audioChannels", "2"}, {"id", stereo_out_id}, {"name", "Stereo Out"}});
    MixerElements master = write_mixer_parameters(writer, project.master_gain_db, 0.0f, false);
    writer.out += master.mute_and_pan;
    writer.out += master.volume;
    close_element(writer, "Channel");
    if (!project.master_automation.empty()) {
        PendingLane lane = master_lane("Stereo Out", stereo_out_id);
        lane.owned->automation[m::MixerParam::volume()] = project.master_automation;
        lane.param_ids = std::move(master.ids);
        writer.pending_lanes.push_back(std::move(lane));
    }

    if (master_plugins) {
        open_element(writer, "Channel",
                     {{"role", "submix"},
                      {"audioChannels", "2"},
                      {"id", writer.mix_destination_id},
                      {"name", "Master Bus"},
                      {"destination", stereo_out_id},
                      {"comment", std::string(kMasterBusComment)}});
        MixerElements bus = write_mixer_parameters(writer, 0.0f, 0.0f, false);
        open_element(writer, "Devices");
        for (const m::PluginInsert& insert : project.master_inserts)
            write_dawproject_devices(writer, "Master Bus", insert, false);
        close_element(writer, "Devices");
        writer.out += bus.mute_and_pan;
        writer.out += bus.volume;
        close_element(writer, "Channel");
        if (std::any_of(project.master_inserts.begin(), project.master_inserts.end(),
                        [](const m::PluginInsert& insert) { return !insert.automation.empty(); })) {
            PendingLane lane = master_lane("Master Bus", writer.mix_destination_id);
            lane.owned->inserts = project.master_inserts;
            writer.pending_lanes.push_back(std::move(lane));
        }
    }

    for (const m::Track& track : project.tracks) {
        if (!track.bus) continue;
        const std::string& id = writer.channel_ids.at(track.id);
        XmlAttributes channel{{"role", track.bus == m::BusKind::Group ? "submix" : "effect"},
                              {"audioChannels", "2"},
                              {"id", id},
                              {"name", track.name}};
        if (track.color) channel.emplace_back("color", colour_attribute(*track.color));
        channel.emplace_back("destination", destination_of(writer, track));
        if (!track.note.empty()) channel.emplace_back("comment", track.note);
        if (m::track_soloed_in_folders(project, track)) channel.emplace_back("solo", "true");
        open_element(writer, "Channel", channel);
        note_capped_fader(writer, track);
        std::vector<ChannelParamId> ids = write_channel_body(writer, track, false, m::track_muted_in_folders(project, track));
        close_element(writer, "Channel");
        if (has_plugin_automation(track) || !track.automation.empty())
            writer.pending_lanes.push_back(PendingLane{&track, std::nullopt, id, std::move(ids), false, false});
    }
}

void write_channel_devices(DawprojectWriter& writer, const m::Track& track, bool include_instrument) {
    const bool with_instrument = include_instrument && track.instrument;
    const bool builtins = exports_equalizer(track.effects) || exports_compressor(track.effects);
    if (!with_instrument && !builtins && track.inserts.empty()) return;
    open_element(writer, "Devices");
    if (with_instrument) write_dawproject_devices(writer, track.name, *track.instrument, true);
    // The built-in effects play before the inserts.
    write_builtin_devices(writer, track.effects);
    for (const m::PluginInsert& insert : track.inserts)
        write_dawproject_devices(writer, track.name, insert, track.instrument && insert.id == track.instrument->id);
    close_element(writer, "Devices");
}

void write_dawproject_devices(DawprojectWriter& writer, std::string_view channel_name, const m::PluginInsert& insert,
                              bool instrument) {
    const bool vst3 = insert.plugin.format == m::PluginFormat::Vst3;
    const std::string_view element = vst3 ? "Vst3Plugin" : "ClapPlugin";
    // A VST3 class ID in its text order, as the plug-in's own files give it on this system.
    const std::string& device_id = insert.plugin.id;
    XmlAttributes attributes{{"id", next_xml_id(writer)},
                             {"deviceRole", instrument ? "instrument" : "audioFX"},
                             {"deviceName", insert.plugin.name},
                             {"deviceID", device_id}};
    if (!insert.note.empty()) attributes.emplace_back("comment", insert.note);
    open_element(writer, element, attributes);

    open_element(writer, "Parameters");
    for (const auto& [parameter, points] : insert.automation) {
        const std::string id = next_xml_id(writer);
        double value = 0.0;
        if (auto stored = insert.params.find(parameter); stored != insert.params.end()) {
            value = stored->second;
        } else if (!points.empty()) {
            value = points[0].value;
        } else if (auto range = writer.param_ranges.find({insert.id, parameter});
                   range != writer.param_ranges.end() && range->second.first < range->second.second) {
            value = range->second.first;
        }
        // The schema's parameterID is a signed 32-bit number: the upper half of the plug-in's
        // unsigned IDs is written as its two's complement, which the reader turns back.
        empty_element(writer, "RealParameter",
                      {{"id", id},
                       {"parameterID", std::to_string(static_cast<std::int32_t>(parameter))},
                       {"unit", "normalized"},
                       {"min", "0"},
                       {"max", "1"},
                       {"value", format_number(plugin_value_normalized(writer, insert.id, parameter, value))}});
        writer.plugin_param_ids[{insert.id, parameter}] = id;
    }
    close_element(writer, "Parameters");
    empty_element(writer, "Enabled", {{"value", insert.bypass ? "false" : "true"}});

    std::optional<std::vector<std::uint8_t>> content;
    if (insert.state) {
        if (vst3) content = tools::write_vst3_preset(device_id, insert.state->vec());
        else content = insert.state->vec();
    }
    if (content) {
        const std::string path = unique_archive_path(
            writer, "plugins", fmt::format("{} {}.{}", insert.plugin.name, insert.id.value, vst3 ? "vstpreset" : "clap-preset"));
        empty_element(writer, "State", {{"path", path}, {"external", "false"}});
        writer.plugin_files.emplace_back(path, std::move(*content));
    } else {
        writer.export_notes.push_back(
            ExportNote::named(ExportNote::Kind::DefaultPluginState, std::string(channel_name), insert.plugin.name));
    }
    close_element(writer, element);
}

}  // namespace daw::interchange
