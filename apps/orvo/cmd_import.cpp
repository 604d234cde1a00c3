// import: one audio file becomes a new source and a new track with one clip, as one undo step.
#include "orvo/commands.hpp"
#include "orvo/project_io.hpp"

#include "graph/audio_cache.hpp"
#include "graph/import_probe.hpp"
#include "graph/source_prep.hpp"
#include "model/controller.hpp"
#include "model/time_curves.hpp"

#include <cstdio>
#include <fmt/format.h>
#include <limits>

namespace orvo {
namespace {

namespace model = daw::model;

constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint64_t>::max();

struct NextIds {
    std::uint64_t source = 1, track = 1, clip = 1;
};

std::expected<NextIds, std::string> next_ids(const model::Project& p) {
    std::uint64_t source = 0, track = 0, clip = 0;
    for (const auto& s : p.audio_sources) source = std::max(source, s.id.value);
    for (const auto& t : p.tracks) {
        track = std::max(track, t.id.value);
        for (const auto& c : t.clips) clip = std::max(clip, c.id.value);
        for (const auto& c : t.midi_clips) clip = std::max(clip, c.id.value);
        for (const auto& c : t.video_clips) clip = std::max(clip, c.id.value);
    }
    if (source == kMaxId) return std::unexpected(std::string("source ID overflow"));
    if (track == kMaxId) return std::unexpected(std::string("track ID overflow"));
    if (clip == kMaxId) return std::unexpected(std::string("clip ID overflow"));
    return NextIds{source + 1, track + 1, clip + 1};
}

// The part of `path` below `folder`, compared component by component, or nothing.
std::optional<std::filesystem::path> relative_below(const std::filesystem::path& path,
                                                    const std::filesystem::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == path.end() || *p != *f) return std::nullopt;
    }
    std::filesystem::path rest;
    for (; p != path.end(); ++p) rest /= *p;
    return rest;
}

}  // namespace

CommandResult cmd_import(const Args& args) {
    const std::string& project_arg = args.at(0);
    const std::string& audio_arg = args.at(1);
    if (auto swapped = swapped_project_error("import", args, "audio file")) return std::unexpected(*swapped);
    const auto canonical = canonical_project_path(project_arg);
    if (!canonical) return std::unexpected(canonical.error());
    const std::filesystem::path& project_path = *canonical;

    auto loaded = load_project_for_update(project_path);
    if (!loaded) return std::unexpected(loaded.error().message());
    auto controller = model::controller_new_default(std::move(loaded->project));
    if (!controller) return std::unexpected(controller.error().message());
    auto ids = next_ids(controller->project());
    if (!ids) return std::unexpected(ids.error());

    // Nothing of the audio is kept, so the file is read in blocks rather than decoded whole.
    const daw::graph::AudioCache cache = daw::graph::open_audio_cache();
    auto imported = daw::graph::probe_one_file(cache, audio_arg, controller->project().sample_rate);
    if (!imported) return std::unexpected(imported.error().message());
    if (imported->warning) fmt::print(stderr, "Warning: {}: {}\n", audio_arg, *imported->warning);

    const std::filesystem::path folder = project_path.parent_path();
    if (folder.empty()) return std::unexpected(std::string("project directory is missing"));
    std::filesystem::path source_path = imported->path;
    if (relative_below(source_path, project_path) && relative_below(project_path, source_path))
        return std::unexpected(std::string("audio file cannot be the project file"));
    if (auto rest = relative_below(source_path, folder)) source_path = *rest;

    model::AudioSource source;
    source.id = model::AudioSourceId{ids->source};
    source.path = source_path;
    source.sample_rate = imported->source_sample_rate;
    source.channels = imported->channels;
    source.duration_frames = imported->source_frames;
    source.content_hash = imported->content_key;

    // The source's own length, which the clip may not exceed, rounding to the decoded length.
    const double duration =
        daw::graph::whole_source_seconds(source.duration_frames, source.sample_rate, imported->sample_rate);
    const std::string stem = std::filesystem::path(audio_arg).stem().string();
    model::Track track = model::track_new(model::TrackId{ids->track}, stem);
    model::Clip clip;
    clip.id = model::ClipId{ids->clip};
    clip.name = stem;
    clip.source_id = source.id;
    clip.timeline_start_sec = 0.0;
    clip.duration_sec = duration;
    clip.warp_map = model::identity_warp_map(duration);
    track.clips.push_back(std::move(clip));

    std::vector<model::Edit> batch;
    batch.push_back(model::edits::AddSource{source});
    batch.push_back(model::edits::AddTrack{std::move(track)});
    if (auto r = controller->apply_edit(model::edits::Batch{std::move(batch)}); !r)
        return std::unexpected(r.error().message());
    if (auto saved = save_project_to(controller->project(), project_path); !saved)
        return std::unexpected(saved.error().message());
    std::string line = fmt::format("Imported {}: {} frames at {} Hz, {} channels. Project saved.\n", audio_arg,
                                   imported->frames, imported->sample_rate, imported->channels);
    std::fwrite(line.data(), 1, line.size(), stdout);
    return {};
}

}  // namespace orvo
