#pragma once
// Small routines the window and the phone remote share: the end of the song's content, the file
// names the audio browser and the file drop take, the audio browser's folder listing, the
// vertical layout of the track rows, the first selected clip, every clip's span, and the settings
// text of the inspector's section list. Each is a pure function of what it is handed.
#include <array>
#include <cmath>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/backend.hpp"
#include "model/project.hpp"

namespace daw::gui {

// The latest start + duration over every audio, MIDI and video clip of the tracks (muted ones
// too), at least `floor`; a clip whose end is not a number is skipped.
template <class Tracks>
double content_end_seconds(const Tracks& tracks, double floor) {
    double end = floor;
    const auto take = [&end](double start, double duration) {
        const double e = start + duration;
        if (!std::isnan(e) && e > end) end = e;
    };
    for (const model::Track& track : tracks) {
        for (const model::Clip& c : track.clips) take(c.timeline_start_sec, c.duration_sec);
        for (const model::MidiClip& c : track.midi_clips) take(c.timeline_start_sec, c.duration_sec);
        for (const model::VideoClip& c : track.video_clips) take(c.timeline_start_sec, c.duration_sec);
    }
    return end;
}

// The text after the file name's last ".", in ASCII lower case; none when the name has no "." or
// that text is not UTF-8.
std::optional<std::string> file_name_extension(const std::filesystem::path& path);
// The extension is wav, ogg, mp3, mid, flac or midi in any ASCII
// case. A name without "." or that is not UTF-8 has none.
bool is_audio_file_name(const std::filesystem::path& path);

// The audio browser's listing of a folder (made canonical first): subfolders and the files
// is_audio_file_name takes, symbolic links left out, folders first and then by lower-case name,
// equal names in reading order. At most 10000 entries are read; a folder holding more gives
// those with `truncated` set. A folder or entry that cannot be read fails with the system's text.
inline constexpr std::size_t kFolderListingLimit = 10'000;
std::expected<FolderListing, std::string> list_audio_folder(const std::filesystem::path& folder);

// The arrange view's height tables: a track in `hidden` (inside a collapsed folder) has no height;
// the others the height in `heights`, else `default_height`; `extra` is what opens below a row
// (take lanes, automation).
struct TrackRowHeights {
    const std::set<model::TrackId>& hidden;
    const std::map<model::TrackId, float>& heights;
    float default_height = 0.0f;
    const std::map<model::TrackId, float>& extra;
};
struct TrackRow {
    float top = 0, height = 0;
    float bottom() const { return top + height; }
    bool operator==(const TrackRow&) const = default;
};
// Appends one row per track from `top` down; each next row starts below the previous row's
// height and extra height.
void track_rows_layout(const model::CowList<model::Track>& tracks, const TrackRowHeights& heights, float top,
                       std::vector<TrackRow>& rows);

// The window's clip selection: a set of clips (absent when the selection has none) and the two
// single clips it also carries (the focused clip, and the clip an editor holds).
struct ClipSelectionView {
    const std::vector<model::ClipId>* set = nullptr;
    std::optional<model::ClipId> single, second_single;
};
struct ClipSpan {
    model::ClipId clip;
    double start = 0.0, duration = 0.0;
    bool operator==(const ClipSpan&) const = default;
};
// In track order, each track's audio clips then its MIDI clips: the first in the set or equal to
// one of the single clips.
std::optional<ClipSpan> first_selected_clip(const model::CowList<model::Track>& tracks, const ClipSelectionView& selection);
// The same over audio clips only; without a set only the first single clip counts.
const model::Clip* first_selected_audio_clip(const model::CowList<model::Track>& tracks,
                                             const ClipSelectionView& selection);

struct TrackClipSpan {
    model::ClipId clip;
    model::TrackId track;
    double start = 0.0, duration = 0.0;
    bool operator==(const TrackClipSpan&) const = default;
};
// Per track in order: its audio clips, then its MIDI clips, then its video clips.
std::vector<TrackClipSpan> all_clip_spans(const model::CowList<model::Track>& tracks);

// The inspector's sections 0-8 in their settings order, one shown or hidden entry of its list,
// and the settings text of the list: names joined by ",", a hidden one with "-" in front
// ("editor,-routing,level"). A section number past the last is written as the last.
inline constexpr std::uint8_t kInspectorSectionCount = 9;
inline constexpr std::array<std::string_view, kInspectorSectionCount> kInspectorSectionKeys{
    "editor", "routing", "level", "strip", "inserts", "sends", "note", "events", "pool"};
struct InspectorSection {
    std::uint8_t id = 0;
    bool shown = true;
    bool operator==(const InspectorSection&) const = default;
};
std::string inspector_sections_text(const std::vector<InspectorSection>& sections);

}  // namespace daw::gui
