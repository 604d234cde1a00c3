/*
 * Builds the render graph of a whole project: settings in seconds and decibels become frames,
 * gains and filter coefficients, and a failing step ends the build with an error. `graph_of` works
 * on the project as it stands after switched-off automation is applied, validates it, gathers what
 * depends on all tracks at once, then builds one node per track in routing order. Routing, meters
 * and master settings come last because they need the finished track list. The public entry points
 * wrap it to supply a cache and to name the clip or source in an error.
 */
#include "graph/source_prep_graph.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/effects.hpp"
#include "dsp/resample.hpp"
#include "graph/automation.hpp"
#include "graph/probes.hpp"
#include "graph/routing.hpp"
#include "model/plugin.hpp"
#include "model/queries.hpp"
#include "model/validate.hpp"

namespace daw::graph {
namespace {

constexpr std::uint32_t kMaxInsertLatency = 262144;

bool any_curve(const model::AutomationLane& points) {
    return std::any_of(points.begin(), points.end(), [](const model::AutomationPoint& p) { return p.curve != 0.0; });
}

// A plug-in parameter lane: values limited to the parameter's range, whole numbers for
// stepped parameters; curves kept when any is non-zero.
AutomationLane parameter_lane(const model::AutomationLane& points, std::uint32_t param, const ParamInfo& info,
                              std::uint32_t rate) {
    // Stepped parameters are clamped first and then rounded: in a range of 0 to 3, 1.5 becomes 2
    // and 3.7 becomes 3. The lane is marked hold for them.
    AutomationLane lane;
    lane.param = param;
    lane.hold = info.stepped;
    for (const model::AutomationPoint& p : points) {
        double value = std::clamp(p.value, info.minimum, info.maximum);
        if (info.stepped) value = std::round(value);
        lane.points.push_back({saturating_frames(p.time_sec, rate), value});
    }
    // `curves` is either empty or exactly as long as `points`, with matching indexes. Curves 0,
    // 0.5, 0 give three entries; three zeros give none.
    if (any_curve(points))
        for (const model::AutomationPoint& p : points) lane.curves.push_back(p.curve);
    return lane;
}

// The node of an insert or instrument, or nothing when bypassed or not loaded.
std::optional<InsertNode> insert_node(const model::PluginInsert& insert, const InsertInstances& instances,
                                      std::uint32_t rate) {
    if (insert.bypass) return std::nullopt;
    const auto found = instances.find(insert.id);
    // An insert without a loaded instance is left out rather than reported, so it adds no latency
    // and the graph still builds.
    if (found == instances.end() || !found->second) return std::nullopt;
    InsertNode node;
    node.node = found->second;
    node.insert_id = insert.id;
    node.name = insert.plugin.name.empty() ? insert.plugin.id : insert.plugin.name;
    // The reported latency is capped here, which also bounds what each insert can add to the
    // track's sum in `graph_of`.
    node.latency = std::min(found->second->latency(), kMaxInsertLatency);
    if (insert.sidechain) node.sidechain = InsertSidechain{insert.sidechain->source, insert.sidechain->pre_fader};
    for (const auto& [param, points] : insert.automation) {  // ascending parameter IDs
        const std::optional<ParamInfo> info = found->second->parameter(param);
        // A lane for a parameter the loaded instance does not know is dropped; the insert's other
        // lanes stay.
        if (!info) continue;
        node.param_lanes.push_back(parameter_lane(points, param, *info, rate));
    }
    return node;
}

// Note and control times count from their clip's start, and the clip plays the frames from `from`
// up to but not including `to`. At 48000 Hz, a clip at 1 s lasting 2 s covers 48000 to 144000; a
// note 1.5 s into it lasting 1 s starts at 120000, and its end at 168000 is cut to 144000.
MidiSchedule instrument_schedule(const model::Track& track, std::uint32_t rate) {
    std::vector<ScheduledNote> notes;
    std::vector<ScheduledControl> controls;
    for (const model::MidiClip& clip : track.midi_clips) {
        if (clip.muted) continue;
        const std::uint64_t from = saturating_frames(std::max(0.0, clip.timeline_start_sec), rate);
        const std::uint64_t to = saturating_frames(clip.timeline_start_sec + clip.duration_sec, rate);
        for (const model::MidiNote& n : clip.notes) {
            const std::uint64_t on = saturating_frames(clip.timeline_start_sec + n.start_sec, rate);
            if (on < from || on >= to) continue;
            std::uint64_t off = saturating_frames(clip.timeline_start_sec + n.start_sec + n.duration_sec, rate);
            // Even a note of zero length lasts one frame. As `on` is below `to` here, `on + 1`
            // cannot pass the clip's end.
            off = std::max(std::min(off, to), on + 1);
            notes.push_back({on, off, n.velocity, n.key, n.channel});
        }
        for (const model::MidiControl& c : clip.controls) {
            const std::uint64_t frame = saturating_frames(clip.timeline_start_sec + c.time_sec, rate);
            // Controls have only the upper bound, unlike notes, which must also start at or after
            // `from`.
            if (frame < to) controls.push_back({frame, c.value, c.channel, c.controller});
        }
    }
    return build_midi_schedule(std::move(notes), std::move(controls));
}

// An empty lane counts as no lane, so the node's field stays unset in both cases.
std::optional<AutomationLane> mixer_lane(const model::Track& track, model::MixerParam param, std::uint32_t rate,
                                         bool hold) {
    const auto found = track.automation.find(param);
    if (found == track.automation.end() || found->second.empty()) return std::nullopt;
    return automation_lane_from_points(found->second, rate, hold);
}

// Appends sections in a fixed order: high-pass, low-pass, then the equalizer bands as listed. On
// an error the node keeps what was added so far, so the caller must discard it, as `graph_of` does
// by returning.
PrepareResult<void> add_filters(TrackNode& node, const model::TrackEffects& effects, std::uint32_t rate) {
    const auto append = [&](const dsp::EffectResult<std::vector<dsp::BiquadSection>>& sections) -> PrepareResult<void> {
        if (!sections) return std::unexpected(PrepareError::effect(sections.error()));
        node.filters.insert(node.filters.end(), sections->begin(), sections->end());
        return {};
    };
    if (const auto& hp = effects.prep.high_pass)
        if (auto ok = append(dsp::cut_filter_sections(rate, hp->frequency_hz, hp->slope_db, false)); !ok) return ok;
    if (const auto& lp = effects.prep.low_pass)
        if (auto ok = append(dsp::cut_filter_sections(rate, lp->frequency_hz, lp->slope_db, true)); !ok) return ok;
    if (effects.equalizer.enabled) {
        for (const model::EqBand& band : effects.equalizer.bands) {
            // Any shape other than Peak is built as a shelf, and only HighShelf sets the high
            // flag.
            dsp::EffectResult<dsp::BiquadSection> section =
                band.shape == model::BandShape::Peak
                    ? dsp::peak_eq_coefficients(rate, band.frequency_hz, band.gain_db, band.q)
                    : dsp::shelf_coefficients(rate, band.frequency_hz, band.gain_db, band.q,
                                              band.shape == model::BandShape::HighShelf);
            if (!section) return std::unexpected(PrepareError::effect(section.error()));
            node.filters.push_back(*section);
        }
    }
    const model::CompressorSettings& c = effects.compressor;
    if (c.enabled) {
        auto coefficients = dsp::compressor_coefficients(rate, c.threshold_db, c.ratio, c.attack_ms, c.release_ms, c.makeup_db);
        if (!coefficients) return std::unexpected(PrepareError::effect(coefficients.error()));
        node.compressor = *coefficients;
    } else {
        // A disabled compressor still gets coefficients, the identity ones, so the node's field is
        // set on either path.
        node.compressor = dsp::CompressorCoefficients::identity();
    }
    return {};
}

bool soloed(const model::Project& project, const model::Track& track) {
    return model::track_soloed_in_folders(project, track);
}

}  // namespace

// Merges the track's volume lane, or its fixed gain when it has none, with the levels set for song
// parts, by sampling the combined value at chosen times. Returns nothing when no part has a
// non-zero level for this track, and the caller then uses the plain lane. Levels are looked up by
// part name, so parts sharing a name share a level.
std::optional<std::vector<model::AutomationPoint>> part_level_volume_points(const model::Project& project,
                                                                            const model::Track& track) {
    std::vector<model::PartLevelSpan> spans;
    for (const model::SongPart& part : project.parts) {
        const auto level = track.part_levels.find(part.name);
        if (level != track.part_levels.end() && level->second != 0.0f)
            spans.push_back({part.start_sec, part.end_sec, static_cast<double>(level->second)});
    }
    if (spans.empty()) return std::nullopt;
    const auto lane = track.automation.find(model::MixerParam::volume());
    const model::AutomationLane* volume = lane != track.automation.end() ? &lane->second : nullptr;
    std::vector<double> times;
    if (volume)
        for (const model::AutomationPoint& p : *volume) times.push_back(p.time_sec);
    for (const model::PartLevelSpan& s : spans) {
        // The level changes over `f` seconds either side of each part edge. A part from 10 to 18 s
        // gives 9.7, 10.3, 17.7 and 18.3. The quarter-length limit keeps short parts in order: 10
        // to 10.4 s gives `f` = 0.1 and the times 9.9, 10.1, 10.3 and 10.5.
        const double f = std::min((s.end_sec - s.start_sec) * 0.25, 0.3);
        for (double t : {s.start_sec - f, s.start_sec + f, s.end_sec - f, s.end_sec + f}) times.push_back(std::max(t, 0.0));
    }
    std::sort(times.begin(), times.end());
    std::vector<model::AutomationPoint> points;
    for (double t : times) {
        // Relies on the sort above: each time is compared only with the last one kept, and one
        // less than a nanosecond later is dropped.
        if (!points.empty() && t - points.back().time_sec < 1e-9) continue;
        points.push_back({t, model::lane_value_with_part_levels(volume, static_cast<double>(track.gain_db), spans, t), 0.0});
    }
    return points;
}

namespace {
// Errors leave here without names; `prepare_sources_with_cache` adds them.
PrepareResult<RenderGraph> graph_of(const model::Project& original, const AudioMap& audio, ClipRenderCache& cache,
                                    const InsertInstances& instances) {
    // Holds the changed project when there is one. `project` refers to it and `sources` points
    // into it, so it must outlive the whole build.
    const std::optional<model::Project> without_automation = model::apply_automation_off(original);
    const model::Project& project = without_automation ? *without_automation : original;
    if (auto valid = model::validate_project(project); !valid) return std::unexpected(PrepareError::model(valid.error()));
    const std::uint32_t rate = project.sample_rate;
    // Converts one frame from the rate to itself just to learn whether the resampler accepts the
    // rate; the count is not used.
    if (auto ok = dsp::convert_frame_count(1, rate, rate); !ok) return std::unexpected(PrepareError::resample(ok.error()));

    std::map<model::AudioSourceId, const model::AudioSource*> sources;
    for (const model::AudioSource& source : project.audio_sources) sources.emplace(source.id, &source);
    // Has to be settled over all tracks before the first node is built, because one soloed track
    // decides whether the others are active.
    bool any_soloed = false;
    for (const model::Track& track : project.tracks) any_soloed = any_soloed || soloed(project, track);
    // Indexed by position in `project.tracks`, not by position in `order`, hence `spans[index]`
    // below.
    std::vector<std::vector<std::vector<model::TimeSpan>>> spans;
    spans.reserve(project.tracks.size());
    for (const model::Track& track : project.tracks) spans.push_back(model::clip_visible_spans(track));

    prefetch_clip_renders(project, audio, cache);

    std::vector<std::size_t> order;
    // If no routing order can be made, tracks keep their project order and the build goes on.
    // `graph.tracks` follows `order`, so its indexes may differ from the project's.
    if (auto routed = model::routing_graph(project)) {
        order = std::move(*routed);
    } else {
        order.resize(project.tracks.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    }

    RenderGraph graph;
    graph.sample_rate = rate;
    for (std::size_t index : order) {
        const model::Track& track = project.tracks[index];
        TrackNode node;
        node.track_id = track.id;
        if (auto ok = add_filters(node, track.effects, rate); !ok) return std::unexpected(ok.error());

        auto clips = track_clip_sources(project, sources, audio, cache, track, spans[index]);
        if (!clips) return std::unexpected(clips.error());
        node.sources = std::move(clips->sources);
        graph.end_frame = std::max(graph.end_frame, clips->end_frame);
        for (const model::VideoClip& video : track.video_clips) {
            // A video end that does not fit a frame count is an error here, not clamped. It raises
            // only `video_end_frame`, leaving `end_frame` to clips and MIDI clips.
            const auto end = exact_frames(video.timeline_start_sec + video.duration_sec, rate);
            if (!end) return std::unexpected(PrepareError::time_range(video.id));
            graph.video_end_frame = std::max(graph.video_end_frame, *end);
        }

        for (const model::PluginInsert& insert : track.inserts)
            if (auto built = insert_node(insert, instances, rate)) node.inserts.push_back(std::move(*built));
        // The MIDI schedule is built only when the instrument yields a node; with a bypassed or
        // unloaded one, the track's notes are not scheduled.
        if (track.instrument)
            if (auto built = insert_node(*track.instrument, instances, rate))
                node.instrument = InstrumentNode{std::move(*built), instrument_schedule(track, rate)};
        // Instrument and inserts run in series, so their latencies add up: 256 for the instrument
        // with inserts of 64 and 128 gives 448.
        node.latency = node.instrument ? node.instrument->insert.latency : 0;
        for (const InsertNode& insert : node.inserts) node.latency += insert.latency;

        // These points already include the volume lane, so they replace it and must not be
        // combined with it again.
        if (auto points = part_level_volume_points(project, track))
            node.volume = automation_lane_from_points(*points, rate, false);
        else
            node.volume = mixer_lane(track, model::MixerParam::volume(), rate, false);
        node.pan = mixer_lane(track, model::MixerParam::pan(), rate, false);
        node.mute = mixer_lane(track, model::MixerParam::mute(), rate, true);

        const PanGains pan = pan_gains(track.pan);
        node.mono_pan_left = pan.mono_left;
        node.mono_pan_right = pan.mono_right;
        node.stereo_pan_left = pan.stereo_left;
        node.stereo_pan_right = pan.stereo_right;
        const model::SignalPrep& prep = track.effects.prep;
        node.gain = db_to_gain(track.gain_db);
        node.polarity_left = prep.invert_left ? -1.0f : 1.0f;
        node.polarity_right = prep.invert_right ? -1.0f : 1.0f;
        // The right channel's offset may be negative, so it goes to whichever side keeps both
        // delays from dropping below the common one. With a common delay of 10, an offset of 5
        // gives left 10 and right 15; -5 gives left 15 and right 10.
        node.delay_left = prep.delay_samples + std::max(0.0, -prep.right_delay_samples);
        node.delay_right = prep.delay_samples + std::max(0.0, prep.right_delay_samples);
        node.mono = track.mono;
        node.is_bus = track.bus.has_value();
        node.mono_below_hz = prep.mono_below_hz;
        const bool muted = model::track_static_mute(project, track);
        // Mute wins over solo: a soloed track that is muted stays inactive. Without any solo, only
        // the mute counts.
        node.active = any_soloed ? !muted && soloed(project, track) : !muted;
        graph.tracks.push_back(std::move(node));
    }

    for (const model::PluginInsert& insert : project.master_inserts)
        if (auto built = insert_node(insert, instances, rate)) graph.master_inserts.push_back(std::move(*built));
    // Takes the finished track and master insert lists, so it must follow both loops.
    route_graph(project, graph.tracks, graph.master_inserts, any_soloed);

    // Collected in the order of `graph.tracks`, not of the project's tracks.
    std::vector<std::uint64_t> ids;
    for (const TrackNode& node : graph.tracks) ids.push_back(node.track_id.value);
    graph.meters = new_track_peak_meters(ids);
    if (!project.master_automation.empty())
        graph.master_volume = automation_lane_from_points(project.master_automation, rate, false);
    graph.tempo_bpm = project.tempo_bpm;
    graph.master_gain = db_to_gain(project.master_gain_db);
    graph.beats_per_bar = project.time_signature.numerator;
    graph.beat_unit = project.time_signature.denominator;
    return graph;
}
}  // namespace

PrepareResult<RenderGraph> prepare_sources_with_cache(const model::Project& project, const AudioMap& audio,
                                                      ClipRenderCache& cache, const InsertInstances& instances) {
    auto built = graph_of(project, audio, cache, instances);
    if (!built) return std::unexpected(std::move(built.error()).named_in(project));
    return built;
}

// The cache lasts for this call only, so no clip render carries over to the next. With no
// instances passed, every plug-in insert and instrument is left out of the graph.
PrepareResult<RenderGraph> prepare_sources(const model::Project& project, const AudioMap& audio) {
    ClipRenderCache cache = new_render_cache();
    return prepare_sources_with_cache(project, audio, cache, {});
}

}  // namespace daw::graph
