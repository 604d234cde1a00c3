#include "gui/window_utils.hpp"

#include <algorithm>
#include <system_error>

#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace daw::gui {

namespace fs = std::filesystem;

std::optional<std::string> file_name_extension(const fs::path& path) {
    const std::string name = path.filename().native();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    const std::string_view ext = std::string_view(name).substr(dot + 1);
    if (!core::is_valid_utf8(ext)) return std::nullopt;
    return core::ascii_lower(ext);
}

bool is_audio_file_name(const fs::path& path) {
    static constexpr std::array<std::string_view, 6> kExtensions{"wav", "ogg", "mp3", "mid", "flac", "midi"};
    const auto ext = file_name_extension(path);
    return ext && std::find(kExtensions.begin(), kExtensions.end(), *ext) != kExtensions.end();
}

std::expected<FolderListing, std::string> list_audio_folder(const fs::path& folder) {
    std::error_code ec;
    FolderListing listing;
    listing.folder = fs::canonical(folder, ec);
    if (ec) return std::unexpected(ec.message());
    fs::directory_iterator it(listing.folder, ec);
    if (ec) return std::unexpected(ec.message());
    std::size_t read = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(ec.message());
        if (++read > kFolderListingLimit) {
            listing.truncated = true;
            break;
        }
        const fs::directory_entry& entry = *it;
        if (entry.is_symlink(ec)) continue;
        FolderEntry item{core::lossy_utf8(entry.path().filename().string()), entry.path(), FolderEntry::Kind::Folder};
        if (!entry.is_directory(ec)) {
            if (!is_audio_file_name(entry.path())) continue;
            const auto ext = file_name_extension(entry.path());
            item.kind = ext == "mid" || ext == "midi" ? FolderEntry::Kind::Midi : FolderEntry::Kind::Audio;
        }
        listing.entries.push_back(std::move(item));
    }
    if (ec) return std::unexpected(ec.message());
    std::vector<std::pair<std::string, FolderEntry>> keyed;
    keyed.reserve(listing.entries.size());
    for (FolderEntry& e : listing.entries) keyed.emplace_back(core::to_lower(e.name), std::move(e));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        const bool a_folder = a.second.kind == FolderEntry::Kind::Folder, b_folder = b.second.kind == FolderEntry::Kind::Folder;
        if (a_folder != b_folder) return a_folder;
        return a.first < b.first;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) listing.entries[i] = std::move(keyed[i].second);
    return listing;
}

void track_rows_layout(const model::CowList<model::Track>& tracks, const TrackRowHeights& heights, float top,
                       std::vector<TrackRow>& rows) {
    for (const model::Track& track : tracks) {
        float height = 0.0f;
        if (!heights.hidden.contains(track.id)) {
            const auto set = heights.heights.find(track.id);
            height = set == heights.heights.end() ? heights.default_height : set->second;
        }
        const auto extra = heights.extra.find(track.id);
        rows.push_back({top, height});
        top += height + (extra == heights.extra.end() ? 0.0f : extra->second);
    }
}

namespace {

bool in_set(const ClipSelectionView& selection, model::ClipId id) {
    return selection.set && std::find(selection.set->begin(), selection.set->end(), id) != selection.set->end();
}

}  // namespace

std::optional<ClipSpan> first_selected_clip(const model::CowList<model::Track>& tracks, const ClipSelectionView& selection) {
    const auto chosen = [&](model::ClipId id) {
        return in_set(selection, id) || id == selection.single || id == selection.second_single;
    };
    for (const model::Track& track : tracks) {
        for (const model::Clip& c : track.clips)
            if (chosen(c.id)) return ClipSpan{c.id, c.timeline_start_sec, c.duration_sec};
        for (const model::MidiClip& c : track.midi_clips)
            if (chosen(c.id)) return ClipSpan{c.id, c.timeline_start_sec, c.duration_sec};
    }
    return std::nullopt;
}

const model::Clip* first_selected_audio_clip(const model::CowList<model::Track>& tracks,
                                             const ClipSelectionView& selection) {
    const auto chosen = [&](model::ClipId id) {
        if (!selection.set) return id == selection.single;
        return in_set(selection, id) || id == selection.single || id == selection.second_single;
    };
    for (const model::Track& track : tracks)
        for (const model::Clip& c : track.clips)
            if (chosen(c.id)) return &c;
    return nullptr;
}

std::vector<TrackClipSpan> all_clip_spans(const model::CowList<model::Track>& tracks) {
    std::vector<TrackClipSpan> spans;
    for (const model::Track& track : tracks) {
        for (const model::Clip& c : track.clips) spans.push_back({c.id, track.id, c.timeline_start_sec, c.duration_sec});
        for (const model::MidiClip& c : track.midi_clips)
            spans.push_back({c.id, track.id, c.timeline_start_sec, c.duration_sec});
        for (const model::VideoClip& c : track.video_clips)
            spans.push_back({c.id, track.id, c.timeline_start_sec, c.duration_sec});
    }
    return spans;
}

std::string inspector_sections_text(const std::vector<InspectorSection>& sections) {
    std::string out;
    for (const InspectorSection& section : sections) {
        if (!out.empty()) out += ',';
        if (!section.shown) out += '-';
        out += kInspectorSectionKeys[std::min<std::size_t>(section.id, kInspectorSectionCount - 1)];
    }
    return out;
}

}  // namespace daw::gui
