/*
 * Runs the measuring functions through a script engine, as a script would call them, on a project
 * with one short imported file. One test checks the maps that come back, the other the messages
 * for refused options. Each test builds its own fixture, so nothing carries over between them.
 */
#include <gtest/gtest.h>

#include <string>

#include "measure/fn_measure.hpp"
#include "script/session_import.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;

struct ScriptFixture {
    ScriptFixture() {
        // 4800 frames at 48000 Hz last 0.1 s, so the ranges used below, up to 0.05 s or from 0.01
        // s, lie inside the file.
        script::testing::write_test_wav(dir.path / "a.wav", 48000, 4800);
        auto session = script::testing::make_session(m::project_new("Song", 48000, 120.0), dir.path);
        EXPECT_TRUE(script::import_files(session, {{std::nullopt, "a.wav"}}, 0.0));
        shared.emplace(script::share_session(std::move(session)));
        // The registrar takes the shared session, so the optional must be filled before this line.
        script::Registrar r{engine, *shared};
        measure::register_measure_functions(r);
    }
    // Members are destroyed in reverse order, so the folder outlives the session and the engine
    // that use its files.
    script::testing::TempFolder dir;
    std::optional<script::SharedSession> shared;
    rhai::Engine engine;
};

TEST(MeasureScript, MeasuresTheMixATrackAndAFile) {
    ScriptFixture f;
    for (const char* text : {"measure()", "measure(#{end: 0.05, track: 1})", "measure_file(\"a.wav\")",
                             "measure_file(\"a.wav\", #{start: 0.01})"}) {
        auto result = f.engine.eval(text);
        ASSERT_TRUE(result) << text << ": " << result.error().to_string();
        ASSERT_TRUE(result->is_map()) << text;
        EXPECT_EQ(result->as_map().at("sample_rate").as_int(), 48000) << text;
    }
    // The end option cuts the 0.1 s file in half, and the reported length follows the range, not
    // the file.
    auto half = f.engine.eval("measure_file(\"a.wav\", #{end: 0.05}).seconds");
    ASSERT_TRUE(half);
    EXPECT_DOUBLE_EQ(half->as_float(), 0.05);
}

TEST(MeasureScript, RefusesBadOptions) {
    ScriptFixture f;
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"measure(#{tracks: [1, 2]})", "measure one track at a time"},
        {"measure(#{parts: 1})", "parts is true or false"},
        {"measure(#{track: 7})", "track 7 not found"},
        {"measure(#{start: 1, end: 1})", "a render range needs 0 <= start < end and pre-roll and tail from 0 s"},
        {"measure(#{speed: 1})",
         "unknown option speed (start, end, pre_roll, tail, format, threads, track, master, parts)"},
        {"measure_file(\"a.wav\", #{track: 1})", "measure_file has no track option"},
        {"measure_file(\"a.wav\", #{parts: true})",
         "unknown option parts (start, end, pre_roll, tail, format, threads, tracks, master)"},
    };
    // Each message is searched for inside the error text, so anything the engine adds around it
    // does not matter. A range with start equal to end is refused as empty, and measure_file
    // answers track with a message of its own but parts with the general one.
    for (const Case& c : cases) {
        auto result = f.engine.eval(c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_NE(result.error().to_string().find(c.message), std::string::npos)
            << c.text << ": " << result.error().to_string();
    }
}

}  // namespace
