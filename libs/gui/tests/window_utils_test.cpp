/*
 * Checks the window's free helper functions: the end of the content, file names, folder listings,
 * track rows, clip selection and the text for inspector sections. Most project tests work on
 * three_tracks(), whose ids and times are chosen so that list order, time order and track order
 * differ. The folder tests use real temporary folders with tiny files. Each test builds its own
 * data, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "gui/window_utils.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::gui {
namespace {

namespace fs = std::filesystem;
using model::ClipId;
using model::TrackId;

// An audio, MIDI or video clip from `start` lasting `length`.
template <class C>
C clip(std::uint64_t id, double start, double length) {
    C c;
    c.id = ClipId{id};
    c.timeline_start_sec = start;
    c.duration_sec = length;
    return c;
}
// Pointers to the three instances of the template, so that a fixture line reads audio(10, 4, 2)
// and its whole numbers convert to seconds as in an ordinary call.
constexpr auto audio = clip<model::Clip>;
constexpr auto midi = clip<model::MidiClip>;
constexpr auto video = clip<model::VideoClip>;

// Track 1: audio 10 (4..6), 11 (1..2), MIDI 12 (0.5..1); track 2: video 13 (3..40), audio 14
// (8..9); track 3 empty.
model::Project three_tracks() {
    model::Project p = model::project_new("Utils", 48000, 120.0);
    model::Track a = model::track_new(TrackId{1}, "A");
    // Clip 10 goes in before clip 11 although it starts later. Results in list order can thus be
    // told from results sorted by time.
    a.clips.push_back(audio(10, 4, 2));
    a.clips.push_back(audio(11, 1, 1));
    a.midi_clips.push_back(midi(12, 0.5, 0.5));
    model::Track b = model::track_new(TrackId{2}, "B");
    b.video_clips.push_back(video(13, 3, 37));
    b.clips.push_back(audio(14, 8, 1));
    p.tracks.push_back(std::move(a));
    p.tracks.push_back(std::move(b));
    p.tracks.push_back(model::track_new(TrackId{3}, "C"));
    return p;
}

TEST(WindowUtils, ContentEndCountsEveryClipKindAndSkipsBrokenEnds) {
    model::Project p = model::project_new("Empty", 48000, 120.0);
    EXPECT_EQ(content_end_seconds(p.tracks, 0.0), 0.0);
    model::Track t = model::track_new(TrackId{1}, "A");
    t.clips.push_back(audio(1, 10, 5));
    // A muted clip still takes up room on the timeline, so it counts: 10 + 5 = 15.
    t.clips[0].muted = true;
    p.tracks.push_back(t);
    EXPECT_EQ(content_end_seconds(p.tracks, 0.0), 15.0);
    // The second argument is a lower bound: 20 wins over the content's 15.
    EXPECT_EQ(content_end_seconds(p.tracks, 20.0), 20.0);
    // A start that is not a number makes the end not a number either; such a clip must not hide
    // the valid end at 15.
    p.tracks[0].clips.push_back(audio(2, std::numeric_limits<double>::quiet_NaN(), 1));  // skipped, not poisoning
    EXPECT_EQ(content_end_seconds(p.tracks, 0.0), 15.0);
    // Clip 13 ends at 3 + 37 = 40, far behind the last audio end at 8 + 1 = 9.
    EXPECT_EQ(content_end_seconds(three_tracks().tracks, 0.0), 40.0);  // the video clip ends last
}

// The last extension decides, whatever its case, and MIDI names count as well. A bare "wav" has no
// extension, "mix.wav.bak" ends in the wrong one, and an empty or non-ASCII extension is simply no
// match.
TEST(WindowUtils, AudioFileNames) {
    const struct {
        const char* name;
        bool audio;
    } cases[] = {{"Take.WAV", true},  {"song.Midi", true},   {"a.flac", true},      {"b.ogg", true},
                 {"c.mp3", true},     {"d.mid", true},       {"notes.txt", false},  {"wav", false},
                 {"mix.wav.bak", false}, {"dir/x.wav", true}, {"x.\xff", false},     {"x.", false}};
    for (const auto& c : cases) EXPECT_EQ(is_audio_file_name(c.name), c.audio) << c.name;
}

// One byte that is no audio at all: the listing goes by names and does not look into the files.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(WindowUtils, FolderListingOrderAndFilter) {
    testsupport::TempFolder dir("window-utils");
    touch(dir / "b.wav");
    touch(dir / "A.wav");
    touch(dir / "notes.txt");
    touch(dir / "Loop.MID");
    fs::create_directory(dir / "z");
    // Neither link appears in the expected list, although one has an audio name and the other
    // leads to a folder.
    fs::create_symlink(dir / "b.wav", dir / "link.wav");
    fs::create_directory_symlink(dir / "z", dir / "linked");
    auto listing = list_audio_folder(dir.path);
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_FALSE(listing->truncated);
    EXPECT_EQ(listing->folder, dir.path);
    std::vector<std::pair<std::string, FolderEntry::Kind>> got;
    for (const FolderEntry& e : listing->entries) got.emplace_back(e.name, e.kind);
    using K = FolderEntry::Kind;
    // Folders come first, then files without regard to case. Plain byte order would put "Loop.MID"
    // before "b.wav".
    EXPECT_EQ(got, (std::vector<std::pair<std::string, K>>{{"z", K::Folder}, {"A.wav", K::Audio}, {"b.wav", K::Audio},
                                                           {"Loop.MID", K::Midi}}));
    // A folder that cannot be read gives an error, not an empty listing.
    EXPECT_FALSE(list_audio_folder(dir / "missing"));
}

TEST(WindowUtils, FolderListingStopsAfterTheLimit) {
    testsupport::TempFolder dir("window-utils-many");
    // Two files more than fit, so that the listing has to stop early and say so.
    for (std::size_t i = 0; i < kFolderListingLimit + 2; ++i) touch(dir / ("t" + std::to_string(i) + ".wav"));
    auto listing = list_audio_folder(dir.path);
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_TRUE(listing->truncated);
    ASSERT_EQ(listing->entries.size(), kFolderListingLimit);
    // Plain comparison is enough here because the names differ only in their digits; which of the
    // files made it into the list is left open.
    EXPECT_TRUE(std::is_sorted(listing->entries.begin(), listing->entries.end(),
                               [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; }));
}

TEST(WindowUtils, TrackRowsAddHeightsAndExtras) {
    const model::Project p = three_tracks();
    const std::set<TrackId> hidden{TrackId{2}};
    const std::map<TrackId, float> heights{{TrackId{3}, 30}};
    const std::map<TrackId, float> extra{{TrackId{1}, 42}, {TrackId{2}, 100}};
    std::vector<TrackRow> rows{{-1, -1}};  // rows are appended
    // From 10 on, track 1 takes the default 62 plus 42 extra, so track 2 starts at 114. That one
    // is hidden but adds its extra 100, so track 3 starts at 214 with its own height of 30.
    track_rows_layout(p.tracks, {hidden, heights, 62, extra}, 10, rows);
    // The hidden track is 0 high, but what opens below it still counts.
    EXPECT_EQ(rows, (std::vector<TrackRow>{{-1, -1}, {10, 62}, {114, 0}, {214, 30}}));
}

TEST(WindowUtils, FirstSelectedClip) {
    const model::Project p = three_tracks();
    const std::vector<ClipId> set{ClipId{14}, ClipId{12}};
    const std::vector<ClipId> empty;
    const struct {
        // A null set and an empty one are different cases: without a set, the second single is
        // ignored for audio.
        const std::vector<ClipId>* set;
        std::optional<ClipId> single, second;
        std::optional<std::uint64_t> any, audio;
    } cases[] = {
        {&set, {}, {}, 12, 14},                       // MIDI 12 comes before track 2's audio
        {&empty, ClipId{13}, {}, std::nullopt, std::nullopt},  // a video clip is no clip here
        {&empty, {}, ClipId{11}, 11, 11},             // with a set, the second single counts
        {nullptr, {}, ClipId{11}, 11, std::nullopt},  // without a set, not for audio
        {nullptr, ClipId{14}, ClipId{10}, 10, 14},
        {nullptr, {}, {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const ClipSelectionView selection{c.set, c.single, c.second};
        const auto any = first_selected_clip(p.tracks, selection);
        const model::Clip* audio_clip = first_selected_audio_clip(p.tracks, selection);
        EXPECT_EQ(any ? std::optional(any->clip.value) : std::nullopt, c.any);
        EXPECT_EQ(audio_clip ? std::optional(audio_clip->id.value) : std::nullopt, c.audio);
    }
    EXPECT_EQ(first_selected_clip(p.tracks, {&set, {}, {}}), (ClipSpan{ClipId{12}, 0.5, 0.5}));
}

TEST(WindowUtils, AllClipSpansInTrackAndKindOrder) {
    const auto spans = all_clip_spans(three_tracks().tracks);
    // Within a track audio comes first, then MIDI, then video, each in list order and not by time:
    // clip 14 at 8 s stands before video 13 at 3 s.
    EXPECT_EQ(spans, (std::vector<TrackClipSpan>{{ClipId{10}, TrackId{1}, 4, 2},
                                                 {ClipId{11}, TrackId{1}, 1, 1},
                                                 {ClipId{12}, TrackId{1}, 0.5, 0.5},
                                                 {ClipId{14}, TrackId{2}, 8, 1},
                                                 {ClipId{13}, TrackId{2}, 3, 37}}));
}

// The sections keep their given order, joined by commas, and a false flag puts a minus before the
// name. The number 200 gives the same word as 8, so a large number still yields a valid text.
TEST(WindowUtils, InspectorSectionsText) {
    const struct {
        std::vector<InspectorSection> sections;
        const char* text;
    } cases[] = {
        {{{0, true}, {1, false}, {2, true}}, "editor,-routing,level"},
        {{}, ""},
        {{{8, false}, {3, true}}, "-pool,strip"},
        {{{200, true}}, "pool"},
    };
    for (const auto& c : cases) EXPECT_EQ(inspector_sections_text(c.sections), c.text);
}

}  // namespace
}  // namespace daw::gui
