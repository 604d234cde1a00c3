// new, demo and info: the commands that work on one project file without a session.
#include "orvo/commands.hpp"
#include "orvo/project_io.hpp"

#include "core/number_text.hpp"
#include "graph/audio_cache.hpp"
#include "graph/audio_range.hpp"
#include "graph/key_record.hpp"
#include "model/controller.hpp"
#include "model/edit.hpp"

#include <cstdio>
#include <fmt/format.h>
#include <system_error>

namespace orvo {
namespace {

using daw::core::shortest_text;
namespace model = daw::model;

// Creates a project file, plain or with a few demo tracks, or prints what an existing one holds.
// Creation settles the file name, refuses a taken destination, applies any demo edits in memory
// and saves last, so a failed edit leaves no file behind. The report loads the project, gathers
// its text in one string, checks each audio source against the audio cache and writes the lot at
// the end.
const char* flag(bool value) { return value ? "true" : "false"; }

void print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// A name without an extension is taken as the project's name: the file gets the projects' own
// extension, which the window's file dialogs and every other command look for.
std::string project_file_name(const std::string& typed) {
    // "song" becomes "song.orvo", while "song.bak" stays as typed, and so does "v1.2", whose ".2"
    // counts as an extension. A path ending in a separator has no file name and is passed on
    // unchanged.
    const std::filesystem::path path(typed);
    return path.filename().empty() || path.has_extension() ? typed : typed + ".orvo";
}

CommandResult write_new_project(const std::string& typed, bool demo) {
    // The completed name is used for the checks, the save and the message, so the user sees the
    // file that was really written.
    const std::string path = project_file_name(typed);
    constexpr std::string_view kTaken = "destination already exists; choose another filename";
    // Refuses early, before a project is built; the save below guards against a file that appears
    // later.
    if (auto taken = existing_destination(path, kTaken)) return std::unexpected(*taken);

    auto controller = model::controller_new_default(model::project_new("Plovatek Sonavel", 48000, 120.0));
    if (!controller) return std::unexpected(controller.error().message());
    if (demo) {
        // The ids are fixed here because the gain and pan edits below address track 2, "Backing",
        // by its id.
        const std::pair<std::uint64_t, const char*> tracks[] = {{1, "Lead"}, {2, "Backing"}, {3, "Music"}};
        std::vector<model::Edit> edits;
        for (const auto& [id, name] : tracks) edits.push_back(model::edits::AddTrack{model::track_new(model::TrackId{id}, name)});
        edits.push_back(model::edits::SetValue{model::ValueTarget::track_gain_db(model::TrackId{2}), -6.0});
        edits.push_back(model::edits::SetValue{model::ValueTarget::track_pan(model::TrackId{2}), -0.3});
        // Edits are applied in the order listed: the tracks must exist before a value can be set
        // on one. The first refusal ends the command before anything is saved.
        for (auto& edit : edits) {
            if (auto r = controller->apply_edit(std::move(edit)); !r) return std::unexpected(r.error().message());
        }
    }
    const model::Project& project = controller->project();
    // A file made at the path since the check above (another `new`, say) is never replaced: the
    // project is moved into place only where nothing is.
    if (auto saved = save_project_to(project, path, daw::core::Replace::Never); !saved) {
        // Asks again so that losing the race gives the same message as the early check. If the
        // file has vanished by then, the save's own error is returned.
        if (saved.error().io_error == std::errc::file_exists)
            if (auto taken = existing_destination(path, kTaken)) return std::unexpected(*taken);
        return std::unexpected(saved.error().message());
    }
    print_line(fmt::format("Saved {} ({})", path, counted(project.tracks.size(), "track")));
    return {};
}

}  // namespace

// The path is the first argument; at() throws std::out_of_range on an empty list, so callers must
// pass one.
CommandResult cmd_new(const Args& args) { return write_new_project(args.at(0), false); }
CommandResult cmd_demo(const Args& args) { return write_new_project(args.at(0), true); }

CommandResult cmd_info(const Args& args) {
    auto loaded = load_project_file(args.at(0));
    if (!loaded) return std::unexpected(loaded.error().message());
    const model::Project& p = *loaded;
    // Collected and written in one go at the end, so a project that fails to load prints nothing
    // on standard output.
    std::string out;
    auto line = [&out](const std::string& text) {
        out += text;
        out += '\n';
    };
    line(fmt::format("{} | {} Hz | {} BPM | master {} dB", p.name, p.sample_rate, shortest_text(p.tempo_bpm),
                     shortest_text(p.master_gain_db)));
    line(fmt::format("{}, {}", counted(p.tracks.size(), "track"), counted(p.audio_sources.size(), "audio source")));
    for (const model::Track& t : p.tracks) {
        line(fmt::format("  [{}] {} | {} dB | pan {} | mute {} | solo {} | {}", t.id.value, t.name, shortest_text(t.gain_db),
                         shortest_text(t.pan), flag(t.muted), flag(t.soloed), counted(t.clips.size(), "clip")));
        for (const model::Clip& c : t.clips) {
            line(fmt::format("    clip [{}] {} | source {} | start {} s | duration {} s", c.id.value, c.name,
                             c.source_id.value, shortest_text(c.timeline_start_sec), shortest_text(c.duration_sec)));
        }
        const auto& eq = t.effects.equalizer;
        const auto& comp = t.effects.compressor;
        line(fmt::format("    EQ enabled={} | compressor enabled={}", flag(eq.enabled), flag(comp.enabled)));
        // Band and compressor settings are listed only while the effect is enabled; the line above
        // shows its state in either case. Bands are numbered from 1.
        if (eq.enabled) {
            for (std::size_t i = 0; i < eq.bands.size(); ++i) {
                const auto& b = eq.bands[i];
                line(fmt::format("      band {}: {} Hz, {} dB, Q {}", i + 1, shortest_text(b.frequency_hz),
                                 shortest_text(b.gain_db), shortest_text(b.q)));
            }
        }
        if (comp.enabled) {
            line(fmt::format("      threshold {} dB, ratio {}, attack {} ms, release {} ms, makeup {} dB",
                             shortest_text(comp.threshold_db), shortest_text(comp.ratio),
                             shortest_text(comp.attack_ms), shortest_text(comp.release_ms),
                             shortest_text(comp.makeup_db)));
        }
    }
    std::error_code ec;
    // Made absolute first because a bare "song.orvo" has an empty parent path; this way the folder
    // is the current directory. It is handed to the source checks below.
    const std::filesystem::path folder = std::filesystem::absolute(args.at(0), ec).parent_path();
    daw::graph::AudioCache cache = daw::graph::open_audio_cache();
    // The key record is attached before the first check uses the cache, and the learnt keys are
    // kept after the last one, so this order matters.
    daw::graph::attach_key_record(cache);
    // A source that fails its check adds a line to the report and does not make the command fail.
    for (const model::AudioSource& s : p.audio_sources) {
        line(fmt::format("  source [{}] {} | {} Hz | {} ch | {} frames", s.id.value, s.path.string(), s.sample_rate,
                         s.channels, s.duration_frames));
        // A source a render would refuse says so under its line, in the render's own words.
        if (auto checked = daw::graph::check_source_file(s, cache, folder); !checked)
            line("    " + checked.error().text);
    }
    daw::graph::keep_learnt_keys(cache);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return {};
}

}  // namespace orvo
