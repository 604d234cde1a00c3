/*
 * Turns what the worker reports on a pass into the JSON texts phones read, and hands them to the
 * running server. The hook set at the end fetches the server, renews its MIDI link, then publishes
 * the pass. The state text is built anew on each pass; the arrangement, parameter and catalogue
 * texts only when the object they come from differs from the one held in the server's keys.
 * Clearing a key therefore forces a rebuild on the next pass that carries the object. The JSON
 * builders keep nothing between calls.
 */
#include "remote/state.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "gui/text.hpp"
#include "gui/window_utils.hpp"
#include "gui/worker.hpp"
#include "plugin/protocol.hpp"
#include "remote/server.hpp"
#include "script/live_midi.hpp"

namespace daw::remote {

namespace {

using core::Json;

// The conversion is exact, so the number is the float's own value, not the decimal it was typed
// as: 0.1f becomes about 0.100000001.
Json widened(float value) { return Json::number(static_cast<double>(value)); }

// The larger of two peaks; a right peak that is not a number leaves the left one.
double larger_peak(float left, float right) {
    if (std::isnan(right)) return left;
    return std::max<double>(left, right);
}

// Null without a colour, else two lower-case hex digits per channel, padded with zero: 255, 128, 0
// gives "#ff8000".
Json color_json(const std::optional<model::Color>& color) {
    if (!color) return Json::null();
    return Json::string(fmt::format("#{:02x}{:02x}{:02x}", color->red, color->green, color->blue));
}

Json insert_rows(const model::CowList<model::PluginInsert>& inserts) {
    Json rows = Json::array();
    for (const model::PluginInsert& insert : inserts) {
        Json row = Json::object();
        row.add("bypass", Json::boolean(insert.bypass));
        row.add("id", Json::unsigned_integer(insert.id.value));
        row.add("name", Json::string(insert.plugin.name));
        rows.push(std::move(row));
    }
    return rows;
}

// Keys go in alphabetical order here, as in the other builders. A fixed order gives equal content
// equal text, which `publish` relies on to keep a version.
Json track_row(const model::Track& track, const gui::GuiUpdate& update) {
    Json row = Json::object();
    row.add("bus", Json::boolean(track.bus.has_value()));
    row.add("color", color_json(track.color));
    row.add("db", widened(track.gain_db));
    row.add("id", Json::unsigned_integer(track.id.value));
    row.add("inserts", insert_rows(track.inserts));
    // The instrument is held apart from the insert chain, so it gets its own entry; "inst" is
    // there even when null.
    if (track.instrument) {
        Json inst = Json::object();
        inst.add("id", Json::unsigned_integer(track.instrument->id.value));
        inst.add("name", Json::string(track.instrument->plugin.name));
        row.add("inst", std::move(inst));
    } else {
        row.add("inst", Json::null());
    }
    row.add("instrument", Json::boolean(track.instrument.has_value()));
    // A track with no entry among the peaks reads as silent. Should a track be listed twice, the
    // later entry wins.
    double level = 0.0;
    for (const script::LiveTrackPeaks& p : update.track_peaks)
        if (p.track == track.id) level = larger_peak(p.left, p.right);
    row.add("level", Json::number(level));
    row.add("mute", Json::boolean(track.muted));
    row.add("name", Json::string(track.name));
    row.add("pan", widened(track.pan));
    Json sends = Json::array();
    for (const model::TrackSend& send : track.sends) {
        Json s = Json::object();
        s.add("db", widened(send.gain_db));
        s.add("muted", Json::boolean(send.muted));
        s.add("pre", Json::boolean(send.pre_fader));
        s.add("target", Json::unsigned_integer(send.target.value));
        sends.push(std::move(s));
    }
    row.add("sends", std::move(sends));
    row.add("solo", Json::boolean(track.soloed));
    return row;
}

// Without a playback report the last known position stands in. Otherwise frames become seconds:
// frame 96000 at 48000 Hz is 2.0.
double position_seconds(const gui::GuiUpdate& update) {
    if (!update.playback) return update.last_position;
    // A rate of 0 counts as 1, so the division stays defined and frame 0 still gives 0.0 seconds.
    const double rate = update.playback->sample_rate == 0 ? 1.0 : update.playback->sample_rate;
    return static_cast<double>(update.playback->frame) / rate;
}

// Every pass hook call lands here; the server in the slot, if any, gets the pass.
void pass_hook(gui::GuiBackend& backend, const gui::GuiUpdate& update) {
    // The shared pointer keeps the server alive until the pass is done, even if it is stopped
    // meanwhile.
    if (auto server = running_remote_server()) {
        refresh_remote_midi_link(*server, backend);
        publish_remote_pass(*server, update);
    }
}

}  // namespace

// Works without a project too: the name is then empty, the tempo and master gain are 0 and there
// are no tracks. Position and levels are part of the text, so during playback it usually differs
// from pass to pass.
Json state_json(const gui::GuiUpdate& update) {
    Json state = Json::object();
    const model::Project* project = update.snapshot.get();
    state.add("error", update.status_text ? Json::string(gui::tr_message(*update.status_text)) : Json::null());
    if (update.audio_input_label) {
        Json input = Json::object();
        input.add("channels", Json::unsigned_integer(update.audio_input_channel_count));
        input.add("first", Json::unsigned_integer(update.audio_input_first_channel));
        input.add("name", Json::string(*update.audio_input_label));
        state.add("input", std::move(input));
    } else {
        state.add("input", Json::null());
    }
    Json inputs = Json::array();
    if (update.audio_inputs)
        for (std::size_t i = 0; i < update.audio_inputs->size(); ++i) {
            const auto& channels = update.audio_input_channels;
            Json row = Json::object();
            // The channel counts are a separate list that may be absent or shorter than the names:
            // with three names and two counts, the third input reports 0 channels.
            row.add("channels", Json::unsigned_integer(channels && i < channels->size() ? (*channels)[i] : 0));
            row.add("name", Json::string((*update.audio_inputs)[i]));
            inputs.push(std::move(row));
        }
    state.add("inputs", std::move(inputs));
    state.add("live", update.live_track ? Json::unsigned_integer(update.live_track->value) : Json::null());
    Json master = Json::object();
    master.add("db", project ? widened(project->master_gain_db) : Json::number(0.0));
    master.add("inserts", project ? insert_rows(project->master_inserts) : Json::array());
    master.add("level",
               Json::number(update.playback ? larger_peak(update.playback->peak_left, update.playback->peak_right) : 0.0));
    state.add("master", std::move(master));
    state.add("monitoring", Json::boolean(update.input_monitoring));
    state.add("playing", Json::boolean(update.playback && update.playback->playing));
    state.add("project", Json::string(project ? project->name : std::string()));
    // One flag covers both kinds of take: an open audio recorder or armed MIDI recording.
    state.add("recording", Json::boolean(update.audio_recorder_open || update.midi_recording_armed));
    state.add("redo", Json::boolean(update.can_redo));
    state.add("seconds", Json::number(position_seconds(update)));
    state.add("t", Json::string("state"));
    state.add("tempo", Json::number(project ? project->tempo_bpm : 0.0));
    Json tracks = Json::array();
    if (project)
        for (const model::Track& track : project->tracks)
            if (!track.folder) tracks.push(track_row(track, update));
    state.add("tracks", std::move(tracks));
    state.add("undo", Json::boolean(update.can_undo));
    return state;
}

Json arrange_json(const model::Project& project) {
    Json arrange = Json::object();
    arrange.add("beats", Json::unsigned_integer(project.time_signature.numerator));
    arrange.add("duration", Json::number(gui::content_end_seconds(project.tracks, 0.0)));
    Json lanes = Json::array();
    for (const model::Track& track : project.tracks) {
        // Folders get no lane, just as they get no row in the state's tracks, so both messages
        // list the same track ids for one project.
        if (track.folder) continue;
        // Audio and MIDI clips share one list of start and end times, without the muted ones: a
        // clip at 2.0 lasting 1.5 becomes [2.0, 3.5].
        std::vector<std::pair<double, double>> clips;
        for (const model::Clip& c : track.clips)
            if (!c.muted) clips.emplace_back(c.timeline_start_sec, c.timeline_start_sec + c.duration_sec);
        for (const model::MidiClip& c : track.midi_clips)
            if (!c.muted) clips.emplace_back(c.timeline_start_sec, c.timeline_start_sec + c.duration_sec);
        // The audio clips were added first, so the merged list has to be sorted by start.
        // `strong_order` ranks NaN as well, where a plain `<` would break the ordering the sort
        // requires. Being stable, the sort leaves an audio clip before a MIDI clip with an equal
        // start.
        std::stable_sort(clips.begin(), clips.end(), [](const auto& a, const auto& b) {
            return std::strong_order(a.first, b.first) < 0;
        });
        Json rows = Json::array();
        for (const auto& [start, end] : clips) {
            Json pair = Json::array();
            pair.push(Json::number(start));
            pair.push(Json::number(end));
            rows.push(std::move(pair));
        }
        Json lane = Json::object();
        lane.add("clips", std::move(rows));
        lane.add("color", color_json(track.color));
        lane.add("id", Json::unsigned_integer(track.id.value));
        lane.add("name", Json::string(track.name));
        lanes.push(std::move(lane));
    }
    arrange.add("lanes", std::move(lanes));
    arrange.add("offset", Json::number(project.grid_offset_sec));
    Json parts = Json::array();
    for (const model::SongPart& part : project.parts) {
        Json row = Json::object();
        row.add("end", Json::number(part.end_sec));
        row.add("name", Json::string(part.name));
        row.add("start", Json::number(part.start_sec));
        parts.push(std::move(row));
    }
    arrange.add("parts", std::move(parts));
    arrange.add("t", Json::string("arrange"));
    arrange.add("tempo", Json::number(project.tempo_bpm));
    arrange.add("unit", Json::unsigned_integer(project.time_signature.denominator));
    return arrange;
}

// There are three outcomes: no insert watched gives a null "insert" and no "loaded" key; a watched
// insert without a record gives "loaded" false and no rows; one with a record gives its visible
// parameters.
Json params_json(std::optional<std::uint64_t> insert, const gui::ParamRecords& records) {
    Json params = Json::object();
    if (!insert) {
        params.add("insert", Json::null());
        params.add("params", Json::array());
        params.add("t", Json::string("params"));
        return params;
    }
    const auto found = records.find(model::InsertId{*insert});
    params.add("insert", Json::unsigned_integer(*insert));
    // Tells an insert without a record from one whose parameters are all hidden, since both send
    // an empty list.
    params.add("loaded", Json::boolean(found != records.end()));
    Json rows = Json::array();
    if (found != records.end())
        for (const plugin::ParamInfo& p : found->second) {
            if (p.hidden) continue;
            Json row = Json::object();
            row.add("default", Json::number(p.default_value));
            row.add("id", Json::unsigned_integer(p.id));
            row.add("max", Json::number(p.max));
            row.add("min", Json::number(p.min));
            row.add("module", Json::string(p.module));
            row.add("name", Json::string(p.name));
            row.add("ro", Json::boolean(p.read_only));
            row.add("stepped", Json::boolean(p.stepped));
            row.add("text", p.text ? Json::string(*p.text) : Json::null());
            row.add("value", Json::number(p.value));
            rows.push(std::move(row));
        }
    params.add("params", std::move(rows));
    params.add("t", Json::string("params"));
    return params;
}

Json catalog_json(const gui::PluginCatalogView& view) {
    Json rows = Json::array();
    for (const plugin::PluginDescriptor& d : view.plugins) {
        Json row = Json::object();
        row.add("id", Json::string(d.id));
        // Only a feature spelled exactly "instrument" counts; the comparison is case-sensitive.
        row.add("instrument",
                Json::boolean(std::find(d.features.begin(), d.features.end(), "instrument") != d.features.end()));
        row.add("name", Json::string(d.name));
        row.add("path", Json::string(core::lossy_utf8(d.path.native())));
        row.add("vendor", Json::string(d.vendor));
        rows.push(std::move(row));
    }
    Json catalog = Json::object();
    catalog.add("plugins", std::move(rows));
    catalog.add("scanned", Json::boolean(view.loaded));
    catalog.add("t", Json::string("catalog"));
    return catalog;
}

// Pairs insert ids with titles for the master chain, track instruments and track inserts. A
// plug-in "Comp" on a track "Bass" gives "Comp — Bass"; folder tracks are not skipped here.
std::vector<std::pair<std::uint64_t, std::string>> plugin_window_titles(const model::Project& project) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    const auto title = [](const model::PluginInsert& insert, std::string_view owner) {
        return fmt::format("{} \u2014 {}", insert.plugin.name, owner);
    };
    for (const model::PluginInsert& insert : project.master_inserts)
        out.emplace_back(insert.id.value, title(insert, "Stereo Out"));
    for (const model::Track& track : project.tracks) {
        if (track.instrument) out.emplace_back(track.instrument->id.value, title(*track.instrument, track.name));
        for (const model::PluginInsert& insert : track.inserts) out.emplace_back(insert.id.value, title(insert, track.name));
    }
    return out;
}

void refresh_remote_midi_link(RemoteServer& server, gui::GuiBackend& backend) {
    auto guard = backend.session.lock();
    // Without the session there is nothing to link to; the server keeps its present link and the
    // next pass tries again.
    if (!guard) return;
    script::LiveMidiSink sink = script::clone_live_midi_sink(**guard);
    const void* key = sink.queues.get();
    // The exchange stores the new key and yields the old one in one step, so an unchanged session
    // ends here. The key must be read before the sink is moved below.
    if (server.midi_link_key.exchange(key) == key) return;
    // The link owns its sink, and with it a share of the queues. While the server holds the link,
    // the address used as key cannot be reused by other queues.
    server.set_midi_link([sink = std::move(sink)](const std::vector<std::uint8_t>& bytes) {
        script::decode_live_midi(sink, bytes);
    });
}

void publish_remote_pass(RemoteServer& server, const gui::GuiUpdate& update) {
    server.set_playing(update.playback && update.playback->playing);
    server.set_snapshot(update.snapshot, position_seconds(update));
    // Offered on each pass without a key check, because `publish` itself compares the text and
    // wakes the phones only for a new one.
    server.publish("state", core::json_compact(state_json(update)));
    // Held to the end, so a request that clears a key cannot slip in between the comparison and
    // the store and be lost. The mutex is not recursive: nothing called below may lock it again.
    std::lock_guard lock(server.keys_mutex);
    // Compares identity, not content: a changed project is noticed only as a new object. A pass
    // without a snapshot leaves the last arrangement published.
    if (update.snapshot && update.snapshot != server.keys.arrange) {
        server.keys.arrange = update.snapshot;
        server.publish("arrange", core::json_compact(arrange_json(*update.snapshot)));
        server.set_window_titles(plugin_window_titles(*update.snapshot));
    }
    const auto& records = update.param_records;
    if (records && records != server.keys.params) {
        server.keys.params = records;
        // The watched insert is not part of the key, so choosing another one shows up only once
        // the key is cleared or new records arrive.
        server.publish("params", core::json_compact(params_json(server.watched_insert(), *records)));
    }
    const auto& catalog = update.plugin_catalog;
    // The entries a phone may add follow every new listing; the list itself goes out only once
    // a phone asked for it (asking clears the key, so it is published on the next pass).
    if (catalog && catalog != server.keys.catalog) {
        server.keys.catalog = catalog;
        std::vector<std::pair<std::string, std::string>> entries;
        for (const plugin::PluginDescriptor& d : catalog->plugins) entries.emplace_back(d.path.native(), d.id);
        // The allowed entries are set before the list goes out, so a phone that receives it can
        // add from it at once.
        server.set_catalog(std::move(entries));
        // The wish is not reset here, so once it is set later listings are published too.
        if (server.catalog_wanted.load()) server.publish("catalog", core::json_compact(catalog_json(*catalog)));
    }
}

// Can be called before any server runs: the hook looks the server up on each pass and does nothing
// when there is none.
void install_remote_publishing() { gui::set_worker_pass_hook(&pass_hook); }

}  // namespace daw::remote
