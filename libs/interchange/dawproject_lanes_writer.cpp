// The Arrangement of an exported project: each track's clips (audio as a copied or converted
// file, warped with Warp points, or rendered when it carries edits the format cannot), its
// notes and controller lanes, and its plug-in and mixer automation; with the value conversions
// between the project's units and the document's.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fmt/format.h>

#include "interchange/dawproject_writer.hpp"
#include "model/time_curves.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace daw::interchange {

namespace m = model;
using Kind = m::MixerParam::Kind;

// Turns a level in dB into the linear factor the Volume and send values use: 0 dB gives 1.0, -6 dB
// about 0.501. At -120 dB and below the result is exactly 0, and the factor is capped at 2.0, the
// maximum the Volume element declares, so +12 dB (about 3.98) comes out as 2.0.
double db_to_linear_gain(float db) {
    if (db <= -120.0f) return 0.0;
    return std::min(std::pow(10.0, static_cast<double>(db) / 20.0), 2.0);
}

double pan_to_normalized(float pan) { return (static_cast<double>(std::clamp(pan, -1.0f, 1.0f)) + 1.0) * 0.5; }

namespace {

// Gives the minimum and maximum known for one parameter of an insert. A stored range counts only
// when its maximum is above its minimum, so callers can divide by the difference without meeting
// zero.
std::pair<double, double> param_range(const DawprojectWriter& writer, m::InsertId insert, std::uint32_t parameter) {
    if (auto found = writer.param_ranges.find({insert, parameter});
        found != writer.param_ranges.end() && found->second.second > found->second.first)
        return found->second;
    // With this fallback a value already in 0..1 passes through normalization unchanged.
    return {0.0, 1.0};
}

// Attributes shared by the outer element of audio and MIDI clips. "fadeTimeUnit" is always among
// them, because audio_clip_attributes looks it up to place the fades behind it.
XmlAttributes clip_attributes(const m::Project& project, m::ClipId clip, const std::string& name, double time,
                              double duration, double play_start, bool muted) {
    XmlAttributes attributes{{"time", format_number(time)}, {"duration", format_number(duration)}};
    // Left out at zero, so a clip that plays from the start of its content carries no playStart.
    if (play_start > 0.0) attributes.emplace_back("playStart", format_number(play_start));
    attributes.emplace_back("fadeTimeUnit", "seconds");
    attributes.emplace_back("name", name);
    attributes.emplace_back("enable", muted ? "false" : "true");
    if (auto colour = project.clip_colors.find(clip); colour != project.clip_colors.end())
        attributes.emplace_back("color", colour_attribute(colour->second));
    return attributes;
}

// The outer element of an audio clip, with the fades as the render applies them (the clip's
// audio, rendered or not, never holds them).
XmlAttributes audio_clip_attributes(const m::Project& project, const m::Clip& clip, double play_start) {
    XmlAttributes attributes = clip_attributes(project, clip.id, clip.name, clip.timeline_start_sec, clip.duration_sec,
                                               play_start, clip.muted);
    const m::FadeLengths fades = m::clip_fade_lengths(clip);
    auto at = std::find_if(attributes.begin(), attributes.end(), [](const auto& a) { return a.first == "fadeTimeUnit"; });
    at = at == attributes.end() ? at : at + 1;
    // insert may move the vector's storage, so the position is taken again from its result. The
    // step past the new entry puts fadeOutTime after fadeInTime; when there is no fade-in,
    // fadeOutTime directly follows fadeTimeUnit.
    if (fades.fade_in > 0.0) at = attributes.insert(at, {"fadeInTime", format_number(fades.fade_in)}) + 1;
    if (fades.fade_out > 0.0) attributes.insert(at, {"fadeOutTime", format_number(fades.fade_out)});
    return attributes;
}

// Edits the format cannot carry: the clip goes into the archive as rendered audio.
bool needs_rendering(const m::Clip& clip) {
    // Gains within 0.0001 dB of zero count as no edit, so a rounding remainder does not force a
    // render.
    if (std::abs(clip.gain_db) > 0.0001f) return true;
    if (!(clip.transpose_cents == 0.0)) return true;
    // A note is neutral when its vibrato is 1.0, its other amounts are 0 and nothing is drawn; one
    // note that differs is enough to render the whole clip.
    for (const m::PitchNote& note : clip.pitch_map.notes)
        if (note.shift_cents != 0.0 || note.formant_cents != 0.0 || note.gain_db != 0.0 || note.straighten != 0.0 ||
            note.tilt != 0.0 || note.vibrato != 1.0 || !note.drawn.empty())
            return true;
    // A follow setting that is present but has zero strength changes nothing and does not count as
    // an edit.
    if (clip.pitch_follow && clip.pitch_follow->strength > 0.0) return true;
    if (clip.level_follow && clip.level_follow->strength > 0.0) return true;
    return false;
}

// Decides whether the source file can go into the archive as it is: same rate as the project, an
// existing regular file, and a WAV or AIFF extension in any letter case. The content is not
// opened; only the name and the recorded rate are judged.
bool copyable_file(const m::AudioSource& source, std::uint32_t project_rate) {
    if (source.sample_rate != project_rate) return false;
    // With the error_code overload a missing or unreadable path gives false instead of an
    // exception, and the source is then treated as one to convert.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(source.path, ec)) return false;
    const std::string extension = core::ascii_lower(core::display_path(source.path.extension()));
    return extension == ".wav" || extension == ".aif" || extension == ".aiff";
}

// Returns the archive entry for a source, making it on first use. Later clips of the same source
// find it by id, so they share one file and one archive path. The index is the source's position
// in project.audio_sources.
const ExportAudioFile& exported_file(DawprojectWriter& writer, const m::AudioSource& source, std::size_t index) {
    if (auto found = writer.audio_files.find(source.id); found != writer.audio_files.end()) return found->second;
    const std::uint32_t project_rate = writer.project.sample_rate;
    ExportAudioFile file;
    file.copy_source_file = copyable_file(source, project_rate);
    std::string wanted = core::display_path(source.path.filename());
    if (wanted.empty()) wanted = fmt::format("audio {}", source.id.value);
    if (!file.copy_source_file) {
        const std::size_t dot = wanted.rfind('.');
        // A converted file takes a .wav ending in place of its own: "take.flac" becomes
        // "take.wav". A name without a dot, or whose only dot comes first, is kept whole: ".take"
        // becomes ".take.wav".
        wanted = fmt::format("{}.wav", dot == std::string::npos || dot == 0 ? wanted : wanted.substr(0, dot));
    }
    file.path = unique_archive_path(writer, "audio", wanted);
    file.source_index = index;
    // Frames are divided by the source's own rate even when the file will be converted, since its
    // length in seconds stays the same: 441000 frames at 44100 are 10 s. A rate of 0 is taken as 1
    // to avoid dividing by zero.
    file.duration_sec = static_cast<double>(source.duration_frames) / static_cast<double>(std::max<std::uint32_t>(source.sample_rate, 1));
    file.sample_rate = file.copy_source_file ? source.sample_rate : project_rate;
    file.channels = source.channels;
    return writer.audio_files.emplace(source.id, std::move(file)).first->second;
}

// Writes one audio clip in one of three forms: rendered, plain or warped. Each is an outer Clip
// that sets place, length and fades, around an inner Clip that holds the audio. A clip whose
// source is not in the project writes nothing.
void write_audio_clip(DawprojectWriter& writer, const m::Clip& clip) {
    const m::Project& project = writer.project;
    auto source = std::find_if(project.audio_sources.begin(), project.audio_sources.end(),
                               [&](const m::AudioSource& s) { return s.id == clip.source_id; });
    if (source == project.audio_sources.end()) return;

    // Tested before exported_file is called, so a rendered clip does not enter its source in
    // writer.audio_files.
    if (needs_rendering(clip)) {
        const std::string path =
            unique_archive_path(writer, "audio", fmt::format("{} (Sonavel {}).wav", clip.name, clip.id.value));
        // Records under the clip's id where its rendered audio belongs and the clip gain as a
        // linear factor, about 0.5 for -6 dB.
        writer.rendered_audio[clip.id] =
            RenderedClip{path, std::pow(10.0f, clip.gain_db / 20.0f)};
        // The rendered file starts where the clip starts, so there is no play start, and the
        // source offset is not written.
        open_element(writer, "Clip",
                     audio_clip_attributes(project, clip, 0.0));
        open_element(writer, "Clips");
        open_element(writer, "Clip",
                     {{"contentTimeUnit", "seconds"}, {"time", "0"}, {"duration", format_number(clip.duration_sec)}});
        write_audio_file_ref(writer, path, project.sample_rate, source->channels, clip.duration_sec);
        close_element(writer, "Clip");
        close_element(writer, "Clips");
        close_element(writer, "Clip");
        return;
    }

    const ExportAudioFile& file =
        exported_file(writer, *source, static_cast<std::size_t>(source - project.audio_sources.begin()));
    const auto& points = clip.warp_map.points;
    // Points that all map a time to itself within 1e-9 s, or no points at all, leave the clip in
    // the plain form below.
    const bool warped = std::any_of(points.begin(), points.end(), [](const m::WarpPoint& p) {
        return std::abs(p.source_sec - p.timeline_sec) > 1e-9;
    });
    if (!warped) {
        // The inner Clip spans the whole file; the outer one picks its part of it through
        // playStart and duration.
        open_element(writer, "Clip",
                     audio_clip_attributes(project, clip, clip.source_offset_sec));
        open_element(writer, "Clips");
        open_element(writer, "Clip",
                     {{"contentTimeUnit", "seconds"}, {"time", "0"}, {"duration", format_number(file.duration_sec)}});
        write_audio_file_ref(writer, file.path, file.sample_rate, file.channels, file.duration_sec);
        close_element(writer, "Clip");
        close_element(writer, "Clips");
        close_element(writer, "Clip");
        return;
    }

    // Warp points count from the clip's start, while the document's Warps count from the start of
    // the file. The first segment's stretch is carried back over the audio before the clip. With
    // an offset of 2 s and points at source 0 and 4, timeline 0 and 8, the ratio is 2 and
    // play_start is 4.
    const double ratio = points[1].timeline_sec / points[1].source_sec;
    const double play_start = clip.source_offset_sec * ratio;
    std::vector<std::pair<double, double>> pairs;
    // Anchors the file's start when audio precedes the clip. In the same example the pairs (time,
    // content) become (0, 0), (4, 2) and (12, 6), so playback from 4 begins at 2 s of the file.
    // Without an offset both shifts are zero and the points go out as they are.
    if (clip.source_offset_sec > 0.0) pairs.emplace_back(0.0, 0.0);
    for (const m::WarpPoint& point : points)
        pairs.emplace_back(point.timeline_sec + play_start, point.source_sec + clip.source_offset_sec);
    open_element(writer, "Clip",
                 audio_clip_attributes(project, clip, play_start));
    open_element(writer, "Clips");
    open_element(writer, "Clip",
                 {{"contentTimeUnit", "seconds"},
                  {"time", "0"},
                  {"duration", format_number(pairs.empty() ? 0.0 : pairs.back().first)}});
    open_element(writer, "Warps", {{"contentTimeUnit", "seconds"}, {"timeUnit", "seconds"}});
    write_audio_file_ref(writer, file.path, file.sample_rate, file.channels, file.duration_sec);
    for (const auto& [time, content] : pairs)
        empty_element(writer, "Warp", {{"time", format_number(time)}, {"contentTime", format_number(content)}});
    close_element(writer, "Warps");
    close_element(writer, "Clip");
    close_element(writer, "Clips");
    close_element(writer, "Clip");
}

}  // namespace

// Places a plug-in value within its parameter's range as 0..1, limiting values outside it: 3 in a
// range of 0..4 gives 0.75, and 5 gives 1.
double plugin_value_normalized(const DawprojectWriter& writer, m::InsertId insert, std::uint32_t parameter,
                               double value) {
    const auto [min, max] = param_range(writer, insert, parameter);
    return std::clamp((value - min) / (max - min), 0.0, 1.0);
}

// Writes the mixer elements into two separate texts, Mute with Pan and Volume alone, and returns
// their ids. Automation lanes name these ids as their targets, so each must be the one given to
// its element.
MixerElements write_mixer_parameters(DawprojectWriter& writer, float volume_db, float pan, bool muted) {
    MixerElements out;
    const std::string mute_id = next_xml_id(writer);
    const std::string pan_id = next_xml_id(writer);
    const std::string volume_id = next_xml_id(writer);
    out.mute_and_pan = capture_text(writer, [&] {
        empty_element(writer, "Mute", {{"value", muted ? "true" : "false"}, {"name", "Mute"}, {"id", mute_id}});
        empty_element(writer, "Pan",
                      {{"value", format_number(pan_to_normalized(pan))},
                       {"unit", "normalized"},
                       {"min", "0"},
                       {"max", "1"},
                       {"name", "Pan"},
                       {"id", pan_id}});
    });
    out.volume = capture_text(writer, [&] {
        empty_element(writer, "Volume",
                      {{"value", format_number(db_to_linear_gain(volume_db))},
                       {"unit", "linear"},
                       {"min", "0"},
                       {"max", "2"},
                       {"name", "Volume"},
                       {"id", volume_id}});
    });
    out.ids = {{Kind::Mute, {}, mute_id}, {Kind::Pan, {}, pan_id}, {Kind::Volume, {}, volume_id}};
    return out;
}

// Writes one Points lane for each automated parameter that has an id in writer.plugin_param_ids.
// That map must be filled beforehand, because a parameter without an id has nothing to point at
// and its lane is skipped.
void write_plugin_lanes(DawprojectWriter& writer, const std::vector<const m::PluginInsert*>& inserts) {
    if (writer.plugin_param_ids.empty()) return;
    for (const m::PluginInsert* insert : inserts) {
        for (const auto& [parameter, points] : insert->automation) {
            auto target = writer.plugin_param_ids.find({insert->id, parameter});
            if (target == writer.plugin_param_ids.end()) continue;
            const double max = param_range(writer, insert->id, parameter).second;
            // A VST3 parameter whose range reaches above 1 is written in steps, others as straight
            // lines. A value of 2 in a range of 0..4 goes out as 0.5 with "hold". A parameter
            // without a usable range has a maximum of 1 and stays linear.
            const bool hold = max > 1.0 && insert->plugin.format == m::PluginFormat::Vst3;
            open_element(writer, "Points", {{"id", next_xml_id(writer)}, {"unit", "normalized"}});
            empty_element(writer, "Target", {{"parameter", target->second}});
            for (const m::AutomationPoint& point : points)
                empty_element(writer, "RealPoint",
                              {{"time", format_number(point.time_sec)},
                               {"value", format_number(plugin_value_normalized(writer, insert->id, parameter, point.value))},
                               {"interpolation", hold ? "hold" : "linear"}});
            close_element(writer, "Points");
        }
    }
}

// Writes one Points lane per target, converting values with the same functions as
// write_mixer_parameters, so a lane and the element it drives agree in unit and range.
void write_mixer_lanes(DawprojectWriter& writer, const std::vector<MixerLaneTarget>& targets) {
    for (const MixerLaneTarget& target : targets) {
        XmlAttributes attributes{{"id", next_xml_id(writer)}};
        // Mute gets no unit, since its points are true or false.
        if (target.param.kind == Kind::Volume || target.param.kind == Kind::Send) attributes.emplace_back("unit", "linear");
        else if (target.param.kind == Kind::Pan) attributes.emplace_back("unit", "normalized");
        open_element(writer, "Points", attributes);
        empty_element(writer, "Target", {{"parameter", target.id}});
        for (const m::AutomationPoint& point : *target.points) {
            const std::string time = format_number(point.time_sec);
            switch (target.param.kind) {
                case Kind::Volume:
                case Kind::Send:
                    empty_element(writer, "RealPoint",
                                  {{"time", time},
                                   {"value", format_number(db_to_linear_gain(static_cast<float>(point.value)))},
                                   {"interpolation", "linear"}});
                    break;
                case Kind::Pan:
                    empty_element(writer, "RealPoint",
                                  {{"time", time},
                                   {"value", format_number(pan_to_normalized(static_cast<float>(point.value)))},
                                   {"interpolation", "linear"}});
                    break;
                case Kind::Mute:
                    // Mute values are numbers in the project; 0.5 and above means muted.
                    empty_element(writer, "BoolPoint", {{"time", time}, {"value", point.value >= 0.5 ? "true" : "false"}});
                    break;
            }
        }
        close_element(writer, "Points");
    }
}

// Writes the inside of a MIDI clip. Notes stand alone when there are no controller changes;
// otherwise a Lanes element holds them together with one Points lane per controller and channel.
// The Notes element is written even when the clip has no notes.
void write_midi_clip_content(DawprojectWriter& writer, const m::MidiClip& clip) {
    const bool controls = !clip.controls.empty();
    if (controls) open_element(writer, "Lanes");
    open_element(writer, "Notes");
    for (const m::MidiNote& note : clip.notes)
        empty_element(writer, "Note",
                      {{"time", format_number(note.start_sec)},
                       {"duration", format_number(note.duration_sec)},
                       {"channel", std::to_string(note.channel)},
                       {"key", std::to_string(note.key)},
                       {"vel", format_number(static_cast<double>(note.velocity))},
                       {"rel", "0"}});
    close_element(writer, "Notes");
    if (!controls) return;
    // Groups the changes by controller, then channel. The ordered map gives the lanes a fixed
    // order, and within a lane the changes keep the order they have in the clip.
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::vector<const m::MidiControl*>> lanes;
    for (const m::MidiControl& control : clip.controls) lanes[{control.controller, control.channel}].push_back(&control);
    for (const auto& [key, changes] : lanes) {
        open_element(writer, "Points", {{"id", next_xml_id(writer)}, {"unit", "normalized"}});
        XmlAttributes target;
        // Aftertouch and pitch bend share the controller field with ordinary controllers but have
        // expressions of their own. Only numbers below kControllerAftertouch also name a
        // controller.
        if (key.first == m::kControllerAftertouch) target.emplace_back("expression", "channelPressure");
        else if (key.first == m::kControllerPitchBend) target.emplace_back("expression", "pitchBend");
        else target.emplace_back("expression", "channelController");
        target.emplace_back("channel", std::to_string(key.second));
        if (key.first < m::kControllerAftertouch) target.emplace_back("controller", std::to_string(key.first));
        empty_element(writer, "Target", target);
        // Each change holds until the next one, with no ramp between them.
        for (const m::MidiControl* change : changes)
            empty_element(writer, "RealPoint",
                          {{"time", format_number(change->time_sec)},
                           {"value", format_number(static_cast<double>(change->value))},
                           {"interpolation", "hold"}});
        close_element(writer, "Points");
    }
    close_element(writer, "Lanes");
}

// Writes a track's Lanes element: its clips first, then plug-in automation, then mixer automation.
// What to write is gathered beforehand so that a track with nothing still gets one empty element.
void write_track_lanes(DawprojectWriter& writer, const PendingLane& lane) {
    const m::Track& track = lane.track();
    std::vector<const m::PluginInsert*> automated;
    // The instrument's automation is included only for a lane that carries notes; the automation
    // of inserts does not depend on this.
    if (lane.has_notes && track.instrument && !track.instrument->automation.empty()) automated.push_back(&*track.instrument);
    for (const m::PluginInsert& insert : track.inserts)
        if (!insert.automation.empty()) automated.push_back(&insert);
    std::vector<MixerLaneTarget> targets;
    for (const auto& [param, points] : track.automation) {
        // Finds the id written for the same parameter in the track's channel. Sends share one
        // kind, so their destination must match too. Automation whose parameter has no id is left
        // out.
        auto id = std::find_if(lane.param_ids.begin(), lane.param_ids.end(), [&](const ChannelParamId& p) {
            return p.kind == param.kind && (param.kind != Kind::Send || p.send_target == param.send_target);
        });
        // Keeps a pointer to the points instead of a copy; it refers into track.automation, which
        // stays unchanged while the lanes are written.
        if (id != lane.param_ids.end()) targets.push_back(MixerLaneTarget{param, &points, id->id});
    }
    const bool audio = lane.has_audio && !track.clips.empty();
    const bool notes = lane.has_notes && !track.midi_clips.empty();
    if (!audio && !notes && automated.empty() && targets.empty()) {
        // The empty element still names the track.
        empty_element(writer, "Lanes", {{"track", lane.track_xml_id}});
        return;
    }
    open_element(writer, "Lanes", {{"track", lane.track_xml_id}});
    if (audio || notes) {
        open_element(writer, "Clips");
        if (audio)
            for (const m::Clip& clip : track.clips) write_audio_clip(writer, clip);
        if (notes)
            for (const m::MidiClip& clip : track.midi_clips) {
                // MIDI clips have no play start, as their notes are written with the times they
                // have in the clip.
                open_element(writer, "Clip",
                             clip_attributes(writer.project, clip.id, clip.name, clip.timeline_start_sec,
                                             clip.duration_sec, 0.0, clip.muted));
                write_midi_clip_content(writer, clip);
                close_element(writer, "Clip");
            }
        close_element(writer, "Clips");
    }
    write_plugin_lanes(writer, automated);
    write_mixer_lanes(writer, targets);
    close_element(writer, "Lanes");
}

}  // namespace daw::interchange
