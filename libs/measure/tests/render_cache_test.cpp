#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "measure/fn_measure.hpp"
#include "testsupport/measure_script.hpp"
#include "measure/measure_project.hpp"
#include "measure/render_cache.hpp"
#include "script/session_import.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;
namespace e = daw::model::edits;

// Three imported files, each on a track; the first two compress (processing worth caching), the
// third plays its clip unprocessed.
struct CacheFixture : measure::testing::MeasureScript {
    CacheFixture() {
        for (const char* name : {"a.wav", "b.wav", "c.wav"})
            script::testing::write_test_wav(dir.path / name, 48000, 9600, 1.0f + static_cast<float>(name[0] - 'a'));
        auto session = script::testing::make_session(m::project_new("Song", 48000, 120.0), dir.path);
        auto imported =
            script::import_files(session, {{std::nullopt, "a.wav"}, {std::nullopt, "b.wav"}, {std::nullopt, "c.wav"}}, 0.0);
        EXPECT_TRUE(imported && imported->failed.empty());
        for (std::size_t i = 0; i < 2; ++i) {
            m::CompressorSettings c;
            c.enabled = true;
            c.threshold_db = -30.0;
            EXPECT_TRUE(session.controller.apply_edit(e::SetCompressor{session.project().tracks[i].id, c}));
        }
        share(std::move(session));
    }
    std::int64_t status(const char* key) { return eval("render_cache()").as_map().at(key).as_int(); }
    template <class Edit>
    void apply(Edit edit) {
        auto guard = shared->lock();
        ASSERT_TRUE((*guard)->controller.apply_edit(std::move(edit)));
    }
    m::TrackId track(std::size_t i) { return (*shared->lock())->project().tracks[i].id; }
};

TEST(RenderCache, StartsEmptyAndServesRepeatedRendersUnchanged) {
    CacheFixture f;
    const rhai::Map start = f.eval("render_cache()").as_map();
    EXPECT_TRUE(start.at("enabled").as_bool());
    EXPECT_EQ(start.at("max_mb").as_float(), 8192.0);
    EXPECT_EQ(start.at("mb").as_float(), 0.0);
    for (const char* key : {"entries", "hits", "misses"}) EXPECT_EQ(start.at(key).as_int(), 0) << key;

    const rhai::Value first = f.eval("measure()");
    EXPECT_EQ(f.status("misses"), 2);  // the unprocessed track is neither stored nor counted
    EXPECT_EQ(f.status("entries"), 2);
    EXPECT_EQ(f.status("hits"), 0);
    const rhai::Value second = f.eval("measure()");
    EXPECT_EQ(f.status("hits"), 2);
    EXPECT_EQ(f.status("misses"), 2);
    EXPECT_EQ(second, first);  // served audio is the audio that was rendered

    // A shorter range inside the stored one is served too; the figures equal an uncached render
    // whose processing ran from the same point (the compressor's state carries over).
    const rhai::Value part = f.eval("measure(#{start: 0.05, end: 0.15})");
    EXPECT_EQ(f.status("hits"), 4);
    f.eval("set_render_cache(false)");
    EXPECT_EQ(f.eval("measure(#{start: 0.05, end: 0.15, pre_roll: 0.05})"), part);
    EXPECT_EQ(f.status("entries"), 0);
    EXPECT_EQ(f.status("hits"), 4);  // nothing is looked up while disabled
}

TEST(RenderCache, MixerChangesKeepTheKeyButProcessingChangesDoNot) {
    CacheFixture f;
    f.eval("measure()");
    // Fader, mute, solo, name: the track's own output is the same, so it is served again.
    f.apply(e::SetValue{m::ValueTarget::track_gain_db(f.track(0)), -6.0});
    f.apply(e::SetTrackSoloed{f.track(2), false});
    f.eval("measure()");
    EXPECT_EQ(f.status("hits"), 2);
    EXPECT_EQ(f.status("misses"), 2);

    // Pan and the compressor shape the node's output: both are rendered again.
    f.apply(e::SetValue{m::ValueTarget::track_pan(f.track(0)), 0.5});
    m::CompressorSettings c;
    c.enabled = true;
    c.threshold_db = -20.0;
    f.apply(e::SetCompressor{f.track(1), c});
    f.eval("measure()");
    EXPECT_EQ(f.status("hits"), 2);
    EXPECT_EQ(f.status("misses"), 4);

    // A longer range is a miss; storing it replaces the shorter render of the same key.
    f.eval("clear_render_cache()");
    f.eval("measure(#{end: 0.1})");
    f.eval("measure()");
    EXPECT_EQ(f.status("entries"), 2);
    EXPECT_EQ(f.status("misses"), 8);
}

TEST(RenderCache, KeyCopyBlanksWhatDoesNotChangeTheTrackOutput) {
    m::Track t = m::track_new(m::TrackId{3}, "Vox");
    t.gain_db = -4.0f;
    t.muted = true;
    t.soloed = true;
    t.color = m::Color{1, 2, 3};
    t.output = m::TrackId{9};
    t.sends.push_back(m::TrackSend{m::TrackId{9}, -3.0f, false, false});
    t.note = "check";
    t.automation[m::MixerParam::volume()] = m::AutomationLane{{0.0, -3.0, 0.0}};
    t.automation[m::MixerParam::pan()] = m::AutomationLane{{0.0, 0.25, 0.0}};
    const m::Track key = measure::normalise_track_for_key(t);
    m::Track plain = m::track_new(m::TrackId{3}, "");
    plain.automation[m::MixerParam::pan()] = m::AutomationLane{{0.0, 0.25, 0.0}};
    EXPECT_EQ(key, plain);
}

TEST(RenderCache, AnUndescribableKeyRendersUncachedInsteadOfSharingAKey) {
    CacheFixture f;
    m::PluginInsert insert;
    insert.id = m::InsertId{500};
    insert.plugin = m::PluginRef{m::PluginFormat::Clap, std::filesystem::path("/bad\xff.clap"), "id", "Fx"};
    insert.bypass = true;
    {
        auto guard = f.shared->lock();
        m::Project p = (*guard)->project();
        p.tracks[0].inserts.push_back(insert);
        insert.id = m::InsertId{501};
        p.tracks[1].inserts.push_back(insert);
        ASSERT_TRUE((*guard)->controller.apply_edit(e::ReplaceProject{p}));
    }
    const rhai::Value first = f.eval("measure()");
    EXPECT_EQ(f.eval("measure()"), first);
    EXPECT_EQ(f.status("entries"), 0);
    EXPECT_EQ(f.status("hits"), 0);
    EXPECT_EQ(f.status("misses"), 0);
}

TEST(RenderCache, SettingsAreCheckedBeforeAnythingChanges) {
    CacheFixture f;
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"set_render_cache(#{max_mb: 2.5})", "max_mb is a number"},
        {"set_render_cache(#{max_mb: -1})", "max_mb is positive"},
        {"set_render_cache(#{max_mb: 1048577})", "max_mb is at most 1048576"},
        {"set_render_cache(#{enabled: 1})", "enabled is true or false"},
        {"set_render_cache(#{enabled: false, size: 3})", "unknown option size (enabled, max_mb)"},
    };
    for (const Case& c : cases) EXPECT_EQ(f.error(c.text), c.message) << c.text;
    EXPECT_TRUE(f.eval("render_cache()").as_map().at("enabled").as_bool());
    f.eval("set_render_cache(#{max_mb: 1048576})");
    EXPECT_EQ(f.eval("render_cache().max_mb").as_float(), 1048576.0);

    // No room: renders still run, nothing is kept.
    f.eval("set_render_cache(#{max_mb: 0})");
    f.eval("measure()");
    EXPECT_EQ(f.status("entries"), 0);
    EXPECT_EQ(f.status("misses"), 2);
}

TEST(RenderCache, EvictsTheOldestUnprotectedRenderAndStaysUnderItsLimit) {
    measure::RenderCache cache;
    cache.capacity = 8 * 300;  // three renders of 100 frames
    const auto render = [](std::uint64_t start) {
        return std::make_shared<const measure::CachedRender>(graph::new_capture_buffer(start, 100));
    };
    cache.add(1, render(0), 1);
    cache.add(2, render(0), 2);
    cache.add(3, render(0), 3);
    EXPECT_TRUE(cache.make_room(800, std::vector<std::uint64_t>{1}));  // 1 is protected: 2 goes
    EXPECT_EQ(cache.entries().count(1), 1u);
    EXPECT_EQ(cache.entries().count(2), 0u);
    EXPECT_EQ(cache.bytes_held(), 1600u);
    EXPECT_FALSE(cache.make_room(8 * 301, {}));  // larger than everything: nothing is evicted
    EXPECT_EQ(cache.render_count(), 2u);
    EXPECT_FALSE(cache.make_room(2400, std::vector<std::uint64_t>{1, 3}));
    cache.capacity = 800;
    EXPECT_TRUE(cache.make_room(0, {}));
    EXPECT_LE(cache.bytes_held(), cache.capacity);
    EXPECT_EQ(cache.entries().count(3), 1u);  // the newest stays

    // A served render is stamped anew, so the other one is the next to go.
    cache.capacity = 1600;
    cache.add(4, render(0), 4);
    EXPECT_TRUE(cache.find(3, 10, 50, 5));
    EXPECT_FALSE(cache.find(3, 10, 100, 5));  // reaches past the stored span
    EXPECT_TRUE(cache.make_room(800, {}));
    EXPECT_EQ(cache.entries().count(3), 1u);
    EXPECT_EQ(cache.entries().count(4), 0u);
}

}  // namespace
