// The Arrangement of a DAWproject: the walk over lanes and clips with their times, windows, names
// and colours, and what it meets inside clips (audio, warps, notes, markers).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "interchange/dawproject_reader.hpp"
#include "interchange/dawproject_xml.hpp"

namespace daw::interchange {

namespace m = model;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr m::Color kDefaultGrey{171, 174, 178};
// The walk may go this deep through clip references, and read this many elements in all; a
// document whose references loop or multiply stops being read there.
constexpr std::size_t kMaxLaneDepth = 2 * kMaxXmlDepth;
constexpr std::uint64_t kMaxLaneVisits = 2'000'000;

bool named(pugi::xml_node node, const char* name) { return std::strcmp(node.name(), name) == 0; }

template <class Visit>
void each_child_element(pugi::xml_node node, Visit&& visit) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element) visit(child);
}

bool unit_in_seconds(pugi::xml_node element, const char* attribute, bool inherited) {
    auto unit = xml_attribute(element, attribute);
    if (unit == "seconds") return true;
    if (unit == "beats") return false;
    return inherited;
}

// The last component of a path written with either separator, without its final extension.
std::string file_stem(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return {};
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

void read_clip(DawprojectReader& reader, pugi::xml_node clip, const LaneContext& context,
               const std::optional<std::string_view>& name, const std::optional<m::Color>& colour) {
    if (attribute_is(clip, "enable", "false")) {
        ++reader.disabled_clips;
        return;
    }
    const double time = lane_seconds(reader, context.seconds, finite_attribute(clip, "time").value_or(0.0)) +
                        context.offset_sec;
    const auto duration_attribute = finite_attribute(clip, "duration");
    const double duration = duration_attribute ? lane_seconds(reader, context.seconds, *duration_attribute) : kInfinity;
    const bool content_seconds = unit_in_seconds(clip, "contentTimeUnit", context.seconds);
    const double play_start =
        lane_seconds(reader, content_seconds, finite_attribute(clip, "playStart").value_or(0.0));

    const bool fade_seconds = unit_in_seconds(clip, "fadeTimeUnit", context.seconds);
    const double fade_in = lane_seconds(reader, fade_seconds, std::max(finite_attribute(clip, "fadeInTime").value_or(0.0), 0.0));
    const double fade_out =
        lane_seconds(reader, fade_seconds, std::max(finite_attribute(clip, "fadeOutTime").value_or(0.0), 0.0));
    const bool faded = fade_in > 0.0 || fade_out > 0.0;
    auto loop_start = finite_attribute(clip, "loopStart");
    auto loop_end = finite_attribute(clip, "loopEnd");
    if (loop_start && loop_end && *loop_end - *loop_start > 0.0) {
        const double end_sec = lane_seconds(reader, content_seconds, *loop_end);
        if (duration > end_sec - play_start + 1e-6) ++reader.looped_clips;
    }

    const double start = std::max(time, context.window_start_sec);
    const double end = std::min(time + duration, context.window_end_sec);
    if (!(end - start > 1e-9)) return;

    std::optional<std::string_view> clip_name = name;
    if (auto own = xml_attribute(clip, "name")) clip_name = own;
    std::optional<m::Color> clip_colour = colour;
    if (!clip_colour) {
        clip_colour = read_dawproject_color(clip);
        if (clip_colour == kDefaultGrey) clip_colour.reset();
    }
    LaneContext content;
    content.track = context.track;
    content.unknown_track = context.unknown_track;
    content.offset_sec = time - play_start;
    content.window_start_sec = start;
    content.window_end_sec = end;
    content.seconds = content_seconds;
    content.fade_in_sec = context.fade_in_sec;
    content.fade_out_sec = context.fade_out_sec;
    content.faded_start_sec = context.faded_start_sec;
    content.faded_end_sec = context.faded_end_sec;
    if (faded) {
        content.fade_in_sec = fade_in;
        content.fade_out_sec = fade_out;
        content.faded_start_sec = time;
        content.faded_end_sec = time + duration;
    }
    const std::uint64_t taken_before = reader.fades_taken;

    if (auto reference = xml_attribute(clip, "reference")) {
        pugi::xml_node target = find_element_by_id(reader, *reference);
        const bool on_path = std::find(reader.lane_path.begin(), reader.lane_path.end(), target) != reader.lane_path.end();
        if (target && !on_path) read_dawproject_lanes(reader, target, content, clip_name, clip_colour);
    }
    each_child_element(clip, [&](pugi::xml_node child) {
        read_dawproject_lanes(reader, child, content, clip_name, clip_colour);
    });
    // Fades that no audio took (on notes, or on a clip cut by the one around it) are noted.
    if (faded && reader.fades_taken == taken_before) ++reader.faded_clips;
}

// The fades of the clip around the content for a piece of audio on [start, end): each one where
// the piece starts or ends as that clip does.
void take_fades(DawprojectReader& reader, const LaneContext& context, PendingAudioClip& clip, double start, double end) {
    constexpr double kSame = 1e-9;
    if (context.fade_in_sec > 0.0 && std::abs(start - context.faded_start_sec) <= kSame)
        clip.fade_in_sec = context.fade_in_sec;
    if (context.fade_out_sec > 0.0 && std::abs(end - context.faded_end_sec) <= kSame)
        clip.fade_out_sec = context.fade_out_sec;
    if (clip.fade_in_sec > 0.0 || clip.fade_out_sec > 0.0) ++reader.fades_taken;
}

void read_markers(DawprojectReader& reader, pugi::xml_node markers, const LaneContext& context) {
    each_child_element(markers, [&](pugi::xml_node marker) {
        if (!named(marker, "Marker")) return;
        auto time = finite_attribute(marker, "time");
        if (!time) return;
        const double at = lane_seconds(reader, context.seconds, *time) + context.offset_sec;
        reader.markers.push_back(
            PendingMarker{std::max(at, 0.0), std::string(xml_attribute(marker, "name").value_or(""))});
    });
}

// Where in the file the timeline position sounds, between the warp pairs around it.
double content_at(const std::vector<ReadWarp>& pairs, double x) {
    const auto after = std::upper_bound(pairs.begin(), pairs.end(), x,
                                        [](double t, const ReadWarp& pair) { return t < pair.time_sec; });
    const std::size_t i = std::clamp<std::size_t>(static_cast<std::size_t>(after - pairs.begin()), 1, pairs.size() - 1);
    const ReadWarp& a = pairs[i - 1];
    const ReadWarp& b = pairs[i];
    if (std::abs(b.time_sec - a.time_sec) <= 1e-12) return b.content_sec;
    return a.content_sec + (b.content_sec - a.content_sec) * (x - a.time_sec) / (b.time_sec - a.time_sec);
}

// Whether a clip's content goes onto a track of the project; one on the master, or on a track
// the import left out, is counted for its note. Content that names no track at all is only
// read where a clip elsewhere refers to it.
bool placed_on_track(DawprojectReader& reader, const LaneContext& context) {
    if (context.track == m::TrackId{0}) ++reader.master_clips;
    else if (!context.track && context.unknown_track) ++reader.unplaced_clips;
    return context.track && *context.track != m::TrackId{0};
}

std::uint32_t declared_rate(double rate) { return static_cast<std::uint32_t>(std::clamp(rate, 0.0, 4294967295.0)); }

}  // namespace

namespace {

// The lanes of controls read from `lanes_before` on go into the first MIDI clip made from
// `clips_before` on (the notes of the same Lanes), each change at its time within the clip; lanes
// beside no notes are counted.
void join_control_lanes(DawprojectReader& reader, std::size_t clips_before, std::size_t lanes_before) {
    if (reader.control_lanes.size() <= lanes_before) return;
    if (reader.midi_clips.size() <= clips_before) {
        reader.lone_control_lanes += reader.control_lanes.size() - lanes_before;
        reader.control_lanes.resize(lanes_before);
        return;
    }
    m::MidiClip& clip = reader.midi_clips[clips_before].clip;
    for (std::size_t i = lanes_before; i < reader.control_lanes.size(); ++i) {
        const ControlLane& lane = reader.control_lanes[i];
        for (const auto& [time, value] : lane.changes) {
            const double at = time - clip.timeline_start_sec;
            if (at < -1e-9 || at > clip.duration_sec + 1e-9) continue;
            clip.controls.push_back(m::MidiControl{std::clamp(at, 0.0, clip.duration_sec), lane.controller,
                                                   static_cast<float>(std::clamp(value, 0.0, 1.0)), lane.channel});
        }
    }
    std::stable_sort(clip.controls.begin(), clip.controls.end(),
                     [](const m::MidiControl& a, const m::MidiControl& b) { return a.time_sec < b.time_sec; });
    reader.control_lanes.resize(lanes_before);
}

}  // namespace

void read_dawproject_arrangement(DawprojectReader& reader, pugi::xml_node arrangement) {
    each_child_element(arrangement, [&](pugi::xml_node child) {
        if (named(child, "TempoAutomation")) {
            for (pugi::xml_node point = child.first_child(); point; point = point.next_sibling()) {
                if (point.type() != pugi::node_element) continue;
                auto value = finite_attribute(point, "value");
                if (value && std::abs(*value - reader.tempo_bpm) > 1e-6) {
                    reader.notes.push_back(ImportNote::tempo_changes(reader.tempo_bpm));
                    break;
                }
            }
            return;
        }
        read_dawproject_lanes(reader, child, LaneContext{}, std::nullopt, std::nullopt);
    });
}

void read_dawproject_lanes(DawprojectReader& reader, pugi::xml_node element, const LaneContext& inherited,
                           const std::optional<std::string_view>& name, const std::optional<m::Color>& colour) {
    if (reader.lane_path.size() >= kMaxLaneDepth || reader.lane_visits >= kMaxLaneVisits) return;
    ++reader.lane_visits;
    reader.lane_path.push_back(element);

    LaneContext context = inherited;
    context.seconds = unit_in_seconds(element, "timeUnit", context.seconds);
    if (auto track = xml_attribute(element, "track")) {
        auto found = reader.channel_ids.find(*track);
        context.track = found == reader.channel_ids.end() ? std::nullopt : std::optional(found->second);
        if (!context.track && std::find(reader.master_ids.begin(), reader.master_ids.end(), *track) != reader.master_ids.end())
            context.track = m::TrackId{0};
        context.unknown_track = !context.track;
    }
    if (named(element, "Lanes") || named(element, "Clips") || named(element, "Timeline")) {
        const std::size_t clips_before = reader.midi_clips.size(), lanes_before = reader.control_lanes.size();
        each_child_element(element, [&](pugi::xml_node child) { read_dawproject_lanes(reader, child, context, name, colour); });
        if (named(element, "Lanes")) join_control_lanes(reader, clips_before, lanes_before);
    } else if (named(element, "Clip")) {
        read_clip(reader, element, context, name, colour);
    } else if (named(element, "Notes")) {
        read_notes_element(reader, element, context, name);
    } else if (named(element, "Audio")) {
        read_audio_element(reader, element, context, name, colour, nullptr);
    } else if (named(element, "Warps")) {
        read_warps_element(reader, element, context, name, colour);
    } else if (named(element, "Points")) {
        read_points_element(reader, element, context);
    } else if (named(element, "Video")) {
        ++reader.video_clips;
    } else if (named(element, "Markers")) {
        read_markers(reader, element, context);
    }
    reader.lane_path.pop_back();
}

pugi::xml_node find_element_by_id(DawprojectReader& reader, std::string_view id) {
    if (!reader.elements_by_id) {
        auto& index = reader.elements_by_id.emplace();
        // Preorder, children in document order: the first element of each id wins.
        std::vector<pugi::xml_node> stack{reader.document->document_element()};
        while (!stack.empty()) {
            pugi::xml_node node = stack.back();
            stack.pop_back();
            if (auto own = xml_attribute(node, "id")) index.try_emplace(*own, node);
            const std::size_t mark = stack.size();
            each_child_element(node, [&](pugi::xml_node child) { stack.push_back(child); });
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
        }
    }
    auto found = reader.elements_by_id->find(id);
    return found == reader.elements_by_id->end() ? pugi::xml_node() : found->second;
}

void read_audio_element(DawprojectReader& reader, pugi::xml_node audio, const LaneContext& context,
                        const std::optional<std::string_view>& name, const std::optional<m::Color>& colour,
                        const std::vector<ReadWarp>* warps) {
    if (!placed_on_track(reader, context)) return;
    pugi::xml_node file = child_element(audio, "File");
    auto path = xml_attribute(file, "path");
    if (!path) return;
    const bool external = attribute_is(file, "external", "true");
    if (auto rate = finite_attribute(audio, "sampleRate")) ++reader.sample_rates[declared_rate(*rate)];
    auto [entry, added] = reader.audio_file_index.try_emplace({std::string(*path), external}, reader.audio_files.size());
    if (added) reader.audio_files.push_back(AudioFileRef{std::string(*path), external});

    PendingAudioClip clip;
    clip.name = name ? std::string(*name) : file_stem(*path);
    clip.track = *context.track;
    clip.file = entry->second;
    const double length = finite_attribute(audio, "duration").value_or(kInfinity);

    if (!warps) {
        const double start = std::max(context.window_start_sec, context.offset_sec);
        const double end = std::min(context.window_end_sec, context.offset_sec + length);
        if (!std::isfinite(start) || !std::isfinite(end) || !(end - start > 1e-9)) return;
        clip.start_sec = start;
        clip.length_sec = end - start;
        clip.source_offset_sec = start - context.offset_sec;
    } else {
        const std::vector<ReadWarp>& pairs = *warps;
        const double start = std::max(context.window_start_sec, pairs.front().time_sec);
        const double end = std::min(context.window_end_sec, pairs.back().time_sec);
        if (!std::isfinite(start) || !std::isfinite(end) || !(end - start > 1e-9)) return;
        const double c0 = content_at(pairs, start);
        std::vector<m::WarpPoint> points{{0.0, 0.0}};
        for (const ReadWarp& pair : pairs)
            if (pair.time_sec > start && pair.time_sec < end) points.push_back({pair.content_sec - c0, pair.time_sec - start});
        points.push_back({content_at(pairs, end) - c0, end - start});
        std::vector<m::WarpPoint> kept;
        for (const m::WarpPoint& point : points) {
            if (!kept.empty() && !(point.source_sec > kept.back().source_sec + 1e-9 &&
                                   point.timeline_sec > kept.back().timeline_sec + 1e-9))
                continue;
            kept.push_back(point);
        }
        const bool on_diagonal = std::all_of(kept.begin(), kept.end(), [](const m::WarpPoint& p) {
            return std::abs(p.source_sec - p.timeline_sec) <= (p.timeline_sec + 1.0) * 1e-6;
        });
        if (kept.size() > 1 && !on_diagonal) clip.warp = std::move(kept);
        clip.start_sec = start;
        clip.length_sec = end - start;
        clip.source_offset_sec = c0;
    }
    take_fades(reader, context, clip, clip.start_sec, clip.start_sec + clip.length_sec);
    if (colour) reader.clip_colors.emplace_back(reader.audio_clips.size(), *colour);
    reader.audio_clips.push_back(std::move(clip));
}

void read_warps_element(DawprojectReader& reader, pugi::xml_node warps, const LaneContext& context,
                        const std::optional<std::string_view>& name, const std::optional<m::Color>& colour) {
    const bool content_seconds = !attribute_is(warps, "contentTimeUnit", "beats");
    std::vector<ReadWarp> pairs;
    each_child_element(warps, [&](pugi::xml_node warp) {
        if (!named(warp, "Warp")) return;
        if (auto pair = read_dawproject_warp(reader, context, content_seconds, warp)) pairs.push_back(*pair);
    });
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const ReadWarp& a, const ReadWarp& b) { return a.time_sec < b.time_sec; });
    pugi::xml_node audio = child_element(warps, "Audio");
    if (!audio) {
        if (child_element(warps, "Video")) ++reader.video_clips;
        return;
    }
    if (pairs.size() >= 2) {
        read_audio_element(reader, audio, context, name, colour, &pairs);
    } else if (pairs.size() == 1) {
        LaneContext shifted = context;
        shifted.offset_sec = pairs.front().time_sec - pairs.front().content_sec;
        read_audio_element(reader, audio, shifted, name, colour, nullptr);
    } else {
        read_audio_element(reader, audio, context, name, colour, nullptr);
    }
}

void read_notes_element(DawprojectReader& reader, pugi::xml_node notes, const LaneContext& context,
                        const std::optional<std::string_view>& name) {
    if (!placed_on_track(reader, context)) return;
    std::vector<ReadNote> read;
    each_child_element(notes, [&](pugi::xml_node note) {
        if (!named(note, "Note")) return;
        if (auto value = read_dawproject_note(reader, context, note)) read.push_back(*value);
    });
    double range_start = context.window_start_sec;
    double range_end = context.window_end_sec;
    if (!std::isfinite(range_end)) {
        if (read.empty()) return;
        range_start = kInfinity;
        range_end = -kInfinity;
        for (const ReadNote& note : read) {
            range_start = std::min(range_start, note.start_sec);
            range_end = std::max(range_end, note.start_sec + note.length_sec);
        }
        range_start = std::max(range_start, 0.0);
    }
    if (!(range_end - range_start > 1e-9)) return;
    std::erase_if(read, [&](const ReadNote& note) {
        return note.start_sec < range_start - 1e-9 || !(note.start_sec < range_end);
    });
    std::stable_sort(read.begin(), read.end(),
                     [](const ReadNote& a, const ReadNote& b) { return a.start_sec < b.start_sec; });

    PendingMidiClip pending;
    pending.track = *context.track;
    pending.clip.id = m::ClipId{reader.next_clip_id++};
    pending.clip.name = name ? std::string(*name) : std::string("MIDI");
    pending.clip.timeline_start_sec = range_start;
    pending.clip.duration_sec = range_end - range_start;
    std::vector<m::MidiNote> kept;
    kept.reserve(read.size());
    for (const ReadNote& note : read) {
        m::MidiNote out;
        out.start_sec = std::max(0.0, note.start_sec - range_start);
        out.duration_sec = std::max(1e-6, std::min(note.length_sec, range_end - note.start_sec));
        out.key = note.key;
        out.velocity = note.velocity;
        out.channel = note.channel;
        kept.push_back(out);
    }
    pending.clip.notes = std::move(kept);
    reader.midi_clips.push_back(std::move(pending));
}

}  // namespace daw::interchange
