// What an edit of one clip's settings copies: the clip and its path through the project, not the
// project. Counted as the heap allocations the edit makes on its thread (each copied node or
// record of the project is one or more), among 4,000 and among 16,000 clips: a copy of the
// clip list would add thousands.
#include <gtest/gtest.h>

#include <functional>

#include "script/clip_settings.hpp"
#include "testsupport/alloc_counter.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::script {
namespace {

namespace m = daw::model;
using testing::TempFolder;

m::Project clips_project(const std::filesystem::path& take, std::uint64_t clips) {
    m::Project p = m::project_new("Song", 48000, 120.0);
    p.audio_sources.push_back(m::AudioSource{m::AudioSourceId{1}, take, 48000, 1, 48000ull * 4, ""});
    m::Track track = testing::track(1, "Takes");
    std::vector<m::Clip> list;
    for (std::uint64_t c = 1; c <= clips; ++c)
        list.push_back(make_audio_clip(m::ClipId{c}, "a take of the long recording", m::AudioSourceId{1}, static_cast<double>(c) * 2.0, 0.0, 1.0));
    track.clips = std::move(list);
    p.tracks.push_back(std::move(track));
    return p;
}

struct Setting {
    const char* name;
    std::function<AppResult<void>(ScriptSession&, m::ClipId, int)> edit;
};

const std::vector<Setting>& settings() {
    static const std::vector<Setting> list{
        {"set_clip_transpose", [](ScriptSession& s, m::ClipId c, int i) { return set_clip_transpose_op(s, {c}, 100.0 * (i % 5 + 1)); }},
        {"set_clip_pitch", [](ScriptSession& s, m::ClipId c, int i) { return set_clip_pitch_op(s, c, (i % 5) + 1); }},
        {"set_clip_algorithm",
         [](ScriptSession& s, m::ClipId c, int i) {
             return set_clip_algorithm_op(s, c, i % 2 ? m::ClipAlgorithm::Voice : m::ClipAlgorithm::Spectral);
         }},
        {"stretch_clip", [](ScriptSession& s, m::ClipId c, int i) { return stretch_clip_op(s, c, 1.0 + 0.05 * (i % 4 + 1)); }},
        {"set_warp_point",
         [](ScriptSession& s, m::ClipId c, int i) { return set_warp_point_op(s, c, 1, 1.0, 1.0 + 0.1 * (i % 3 + 1)); }},
        {"reset_warp",
         [](ScriptSession& s, m::ClipId c, int) {
             if (auto set = set_warp_point_op(s, c, 1, 1.0, 1.2); !set) return set;
             return reset_warp_op(s, c);
         }},
        {"set_clip_pitch_notes",
         [](ScriptSession& s, m::ClipId c, int i) {
             m::PitchNote note;
             note.end_sec = 0.5;
             note.pitch_midi = 60.0;
             note.shift_cents = 50.0 * (i % 4 + 1);
             return set_clip_pitch_notes_op(s, c, {note});
         }},
    };
    return list;
}

// The allocations of one edit of the setting, the mean over clips spread through the list; each
// clip is edited once before, so that what its first render decodes is not counted.
double allocations_per_edit(const Setting& setting, const std::filesystem::path& take, std::uint64_t clips) {
    TempFolder dir;
    ScriptSession session = testing::make_session(clips_project(take, clips), dir.path);
    constexpr int kEdits = 12;
    std::vector<m::ClipId> edited;
    for (int k = 0; k < kEdits; ++k) edited.push_back(m::ClipId{1 + static_cast<std::uint64_t>(k) * (clips - 1) / (kEdits - 1)});
    for (const m::ClipId clip : edited) {
        auto first = setting.edit(session, clip, 0);
        EXPECT_TRUE(first.has_value()) << (first ? "" : first.error().message());
    }
    std::size_t counted = 0;
    for (int k = 0; k < kEdits; ++k) {
        testsupport::CountAllocations count;
        auto edit = setting.edit(session, edited[static_cast<std::size_t>(k)], k + 1);
        counted += count.count();
        EXPECT_TRUE(edit.has_value()) << (edit ? "" : edit.error().message());
    }
    return static_cast<double>(counted) / kEdits;
}

TEST(ClipSettingEdits, CopyTheirClipsPathNotTheProject) {
    TempFolder files;
    const std::filesystem::path take = files / "take.wav";
    testing::write_test_wav(take, 48000, 48000 * 4);
    for (const Setting& setting : settings()) {
        SCOPED_TRACE(setting.name);
        const double among_4000 = allocations_per_edit(setting, take, 4000);
        const double among_16000 = allocations_per_edit(setting, take, 16000);
        // A level more of the trees the lists are kept in, at most, where a copy of the list
        // would add 12,000.
        EXPECT_LE(among_16000, among_4000 * 1.1 + 50) << among_4000 << " allocations an edit among 4,000 clips";
        ::testing::Test::RecordProperty(std::string(setting.name) + " among 4000",
                                        std::to_string(among_4000));
        ::testing::Test::RecordProperty(std::string(setting.name) + " among 16000",
                                        std::to_string(among_16000));
    }
}

}  // namespace
}  // namespace daw::script
