#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/loudness.hpp"
#include "reference/fn_reference.hpp"
#include "engine/audio_host.hpp"
#include "engine/null_backend.hpp"
#include "testsupport/measure_script.hpp"
#include "script/session_import.hpp"
#include "script/session_listening.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/float_wav.hpp"
#include "testsupport/wait.hpp"

namespace {

using namespace daw;
namespace m = daw::model;
namespace fs = std::filesystem;

// One track of pink noise, a sine recording as its reference, and the script functions that
// confirm, listen and play.
struct ListenFixture : measure::testing::MeasureScript {
    ListenFixture() {
        script::testing::sox("-n -r 48000 -c 2 " + (dir.path / "mix.wav").string() + " synth 12 pinknoise vol 0.3");
        script::testing::sox("-n -r 48000 -c 2 " + (dir.path / "ref.wav").string() + " synth 14 sine 1000 vol 0.02");
        script::testing::sox("-n -r 48000 -c 2 " + (dir.path / "other.wav").string() + " synth 3 sine 500 vol 0.1");
        auto session = script::testing::make_session(m::project_new("Song", 48000, 120.0), dir.path);
        auto imported = script::import_files(session, {{std::nullopt, "mix.wav"}}, 0.0);
        EXPECT_TRUE(imported && imported->failed.empty());
        share(std::move(session));
        script::Registrar r{engine, *shared};
        reference::register_reference_matching_functions(r);
        script::register_playback_functions(r);
    }
    ~ListenFixture() { engine::set_default_host(nullptr); }
    rhai::Map listening() { return eval("reference_listening()").as_map(); }
};

// Plays the energies into the player's ring as the audio callback would.
void feed(graph::ReferencePlayer& player, double mix, double reference, int count) {
    for (int i = 0; i < count; ++i) {
        const std::uint64_t w = player.events_written.load();
        const std::size_t slot = w % graph::kReferenceEventSlots;
        player.event_values[2 * slot].store(mix);
        player.event_values[2 * slot + 1].store(reference);
        player.events_written.store(w + 1);
    }
}

// The share of the signal's power at `hz` (Goertzel over the whole span).
double power_share_at(const std::vector<float>& x, double hz, double rate) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    double s1 = 0.0, s2 = 0.0, total = 0.0;
    for (float v : x) {
        const double s = v + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
        total += static_cast<double>(v) * v;
    }
    const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
    return total > 0.0 ? 2.0 * power / (static_cast<double>(x.size()) * total) : 0.0;
}

TEST(ReferenceListening, RefusalsWithoutAUsableReference) {
    ListenFixture f;
    EXPECT_TRUE(f.eval("reference_listening()").is_unit());
    EXPECT_EQ(f.error("listen_reference(true)"), script::kNoConfirmedReference);
    f.eval("listen_reference(false)");
    EXPECT_EQ(f.error(R"(listen_reference("./ref.wav"))"),
              "./ref.wav is not a confirmed reference; confirm it with confirm_reference");

    // A confirmed file that is not audio: switching on fails, stays off and the status keeps why.
    { std::ofstream(f.dir.path / "notes.wav") << "not a recording"; }
    f.eval(R"(confirm_reference("notes.wav", 0.0))");
    const std::string failure = f.error("listen_reference(true)");
    EXPECT_EQ(failure.rfind((f.dir.path / "notes.wav").string() + ": ", 0), 0u) << failure;
    const rhai::Map status = f.listening();
    EXPECT_FALSE(status.at("on").as_bool());
    EXPECT_EQ(status.at("path").as_string(), "notes.wav");
    EXPECT_EQ(status.at("error").as_string(), failure);
}

// The gain follows the pairs the player measured, within -40..+24 dB; choosing another reference
// starts the estimate again; a new confirmed shift gives a new player and keeps the estimate.
TEST(ReferenceListening, GainEstimateFromTheMeasuredPairs) {
    ListenFixture f;
    f.eval(R"(confirm_reference("ref.wav", 0.5); confirm_reference("other.wav", 0.0))");
    f.eval(R"(listen_reference("ref.wav"))");
    auto player = [&] { return (*f.shared->lock())->listening->player; };
    ASSERT_TRUE(player());
    EXPECT_TRUE(player()->listening.load());
    EXPECT_EQ(player()->start_offset, 24000);
    EXPECT_TRUE(f.listening().at("gain_db").is_unit()) << "nothing measured yet";

    struct Case {
        double mix, reference, gain_db;
    };
    for (const Case c : {Case{1e-2, 1e-3, 10.0}, Case{1e-1, 1e-6, 24.0}, Case{1e-6, 1e-1, -40.0}}) {
        // The ring holds the newest 128 pairs; the status reads them as they come.
        for (int batch = 0; batch < 3; ++batch) {
            feed(*player(), c.mix, c.reference, 100);
            f.listening();
        }
        const rhai::Map status = f.listening();
        EXPECT_NEAR(status.at("gain_db").as_float(), c.gain_db, 1e-9);
        EXPECT_DOUBLE_EQ(status.at("measured_sec").as_float(), 30.0);
        EXPECT_FLOAT_EQ(player()->gain.load(), static_cast<float>(std::pow(10.0, c.gain_db / 20.0)));
    }

    const auto before = player();
    f.eval(R"(confirm_reference("ref.wav", 1.0))");
    EXPECT_EQ(player(), before) << "the player is remade when a graph is built or listening switches";
    f.eval("listen_reference(true)");
    ASSERT_NE(player(), before);
    EXPECT_EQ(player()->start_offset, 48000);
    EXPECT_DOUBLE_EQ(f.listening().at("gain_db").as_float(), -40.0);
    EXPECT_FLOAT_EQ(player()->gain.load(), 0.01f);

    f.eval(R"(listen_reference("other.wav"))");
    const rhai::Map other = f.listening();
    EXPECT_EQ(other.at("path").as_string(), "other.wav");
    EXPECT_TRUE(other.at("gain_db").is_unit());
    EXPECT_DOUBLE_EQ(other.at("measured_sec").as_float(), 0.0);
    EXPECT_TRUE(other.at("error").is_unit());
}

// On the null audio host: once the gain is estimated, the output is the reference (a sine, where
// the mix is noise) at the mix's loudness, not at its own 20 dB lower level.
TEST(ReferenceListening, TheReferenceIsHeardAtTheMixLoudness) {
    ListenFixture f;
    const double mix_lufs = f.eval("measure()").as_map().at("integrated_lufs").as_float();
    const double ref_lufs = f.eval(R"(measure_file("ref.wav"))").as_map().at("integrated_lufs").as_float();
    ASSERT_LT(ref_lufs, mix_lufs - 10.0);
    f.eval(R"(confirm_reference("ref.wav", 0.5))");

    const fs::path out = f.dir.path / "played.wav";
    auto host = engine::make_null_host(engine::NullPace::Fast, out);
    engine::set_default_host(host);
    f.eval("open_playback(); set_loop(0.0, 10.0); listen_reference(true); play()");
    ASSERT_TRUE(testsupport::eventually([&] {
        const rhai::Map s = f.listening();
        return !s.at("gain_db").is_unit() && s.at("measured_sec").as_float() >= 3.0;
    }));
    EXPECT_NEAR(f.listening().at("gain_db").as_float(), mix_lufs - ref_lufs, 0.5);
    // Three more seconds of output: the crossfade and the gain's glide are long over.
    const std::uint64_t heard = host->probe(0)->output_callbacks.load();
    ASSERT_TRUE(testsupport::eventually([&] { return host->probe(0)->output_callbacks.load() > heard + 300; }));
    f.eval("close_playback()");

    const std::vector<float> played = testsupport::read_float_wav(out);
    std::size_t last = played.size();
    while (last > 0 && std::fabs(played[last - 1]) < 1e-4f) --last;
    ASSERT_GT(last, 2 * 48000u * 2);
    const std::size_t end_frame = last / 2 - 4800;  // before the stop's fade
    std::vector<float> left, right;
    for (std::size_t i = end_frame - 48000; i < end_frame; ++i) {
        left.push_back(played[2 * i]);
        right.push_back(played[2 * i + 1]);
    }
    EXPECT_GT(power_share_at(left, 1000.0, 48000.0), 0.9) << "the reference, not the mix";
    const analysis::Measurement tail = analysis::measure_loudness(left, right, 48000);
    ASSERT_TRUE(tail.integrated_lufs);
    EXPECT_NEAR(*tail.integrated_lufs, mix_lufs, 1.0);

    // An outside meter agrees: ffmpeg's ebur128 reads the played reference at the mix's loudness.
    std::vector<float> interleaved(played.begin() + static_cast<std::ptrdiff_t>(2 * (end_frame - 48000)),
                                   played.begin() + static_cast<std::ptrdiff_t>(2 * end_frame));
    auto bytes = graph::wav_header(graph::RenderFormat::Float32, 2, 48000, static_cast<std::uint32_t>(interleaved.size() * 4));
    bytes.resize(bytes.size() + interleaved.size() * 4);
    std::memcpy(bytes.data() + bytes.size() - interleaved.size() * 4, interleaved.data(), interleaved.size() * 4);
    std::ofstream(f.dir.path / "heard.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const double mix_outside = script::testing::ffmpeg_integrated_lufs(f.dir.path / "mix.wav");
    EXPECT_NEAR(mix_outside, mix_lufs, 0.2);
    EXPECT_NEAR(script::testing::ffmpeg_integrated_lufs(f.dir.path / "heard.wav"), mix_outside, 1.0);
}

}  // namespace
