// Describing tracks and files in words and JSON, and spectrogram pictures: sizes, orientation,
// colours of silence, and the PNG as outside tools read it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <fmt/format.h>
#include <numbers>

#include "tools/sound_description.hpp"
#include "tools/spectrogram.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/script_fixture.hpp"
#include "engine_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;
namespace fs = std::filesystem;

measure::StereoPair tone(double hz, std::uint32_t rate, std::size_t frames) {
    measure::StereoPair out{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t i = 0; i < frames; ++i)
        out.left[i] = out.right[i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return out;
}

std::array<int, 3> pixel(const tools::RgbImage& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t(y) * image.width + x) * 3;
    return {image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
}

// What `file` says of a file: "PNG image data, 100 x 50, 8-bit/color RGB, non-interlaced".
std::string file_type(const fs::path& path) {
    std::string out;
    if (FILE* p = ::popen(fmt::format("file -b '{}'", path.string()).c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
    }
    return out;
}

TEST(Spectrogram, SizesAreClampedIntoTheirRanges) {
    const measure::StereoPair audio = tone(440.0, 48000, 4800);
    struct Case { std::uint32_t width, height, drawn_width, drawn_height; };
    for (const Case& c : {Case{0, 0, 64, 32}, Case{10, 5000, 64, 2048}, Case{10000, 31, 8192, 32}, Case{300, 40, 300, 40}}) {
        auto image = tools::draw_spectrogram(audio, 48000, c.width, c.height, 0.0);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.drawn_width);
        EXPECT_EQ(image->height, c.drawn_height);
        EXPECT_EQ(image->rgb.size(), std::size_t(c.drawn_width) * c.drawn_height * 3);
    }
    EXPECT_EQ(tools::draw_spectrogram({}, 48000, 100, 100, 0.0).error().message(), "nothing to draw");
}

TEST(Spectrogram, ATonesBandIsTheBrightestRowCountedFromTheBottom) {
    // fmax is 16 kHz at 48 kHz and 0.45 of the rate at 32 kHz; a band holds 30 * (fmax/30)^(i/h) .. ^((i+1)/h).
    struct Case { std::uint32_t rate; double hz, fmax; };
    for (const Case& c : {Case{48000, 1000.0, 16000.0}, Case{32000, 5000.0, 14400.0}, Case{48000, 200.0, 16000.0}}) {
        const std::uint32_t height = 100;
        auto image = tools::draw_spectrogram(tone(c.hz, c.rate, c.rate), c.rate, 64, height, 0.0);
        ASSERT_TRUE(image);
        std::uint32_t brightest = 0;
        int best = -1;
        for (std::uint32_t y = 0; y < height; ++y) {
            const auto p = pixel(*image, 32, y);
            if (p[0] + p[1] + p[2] > best) best = p[0] + p[1] + p[2], brightest = y;
        }
        const auto band = static_cast<std::uint32_t>(std::log(c.hz / 30.0) / std::log(c.fmax / 30.0) * height);
        EXPECT_EQ(brightest, height - 1 - band) << c.hz;
        EXPECT_EQ(pixel(*image, 32, brightest), (std::array<int, 3>{255, 250, 200}));
    }
}

TEST(Spectrogram, SilenceTakesTheTopColourAndGridLinesAreRaised) {
    // 25 s of silence from song time 5 s: marks at 10 s, 20 s and 30 s fall inside the picture.
    const std::uint32_t rate = 8000;
    const measure::StereoPair silent{std::vector<float>(25 * rate), std::vector<float>(25 * rate + 7)};
    auto image = tools::draw_spectrogram(silent, rate, 100, 50, 5.0);
    ASSERT_TRUE(image);
    // fmax is 3600 Hz: lines for 100, 1000 and 3000 Hz, none for 10 kHz.
    std::vector<std::uint32_t> grid_rows;
    for (double hz : {100.0, 1000.0, 3000.0})
        grid_rows.push_back(49 - static_cast<std::uint32_t>(std::log(hz / 30.0) / std::log(3600.0 / 30.0) * 50));
    // Columns spanning 10 s and 20 s of song time (4 s per 16 columns from 5 s).
    const std::vector<std::uint32_t> grid_columns{19, 59, 99};
    int plain = 0;
    for (std::uint32_t y = 0; y < 50; ++y)
        for (std::uint32_t x = 0; x < 100; ++x) {
            const bool grid = std::find(grid_rows.begin(), grid_rows.end(), y) != grid_rows.end() ||
                              std::find(grid_columns.begin(), grid_columns.end(), x) != grid_columns.end();
            const auto p = pixel(*image, x, y);
            EXPECT_EQ(p, (std::array<int, 3>{255, 250, 200})) << x << "," << y;
            plain += grid ? 0 : 1;
        }
    EXPECT_GT(plain, 0);
}

struct Scripted : assist::testing::EngineFixture {
    Scripted() {
        script::testing::write_test_wav(dir.path / "a.wav", 48000, 48000);
        start(m::project_new("Song", 48000, 120.0));
        EXPECT_TRUE(script::import_files(session(), {{std::nullopt, "a.wav"}}, 0.0));
    }
};

TEST(Spectrogram, TheScriptFunctionWritesAPngThatOutsideToolsRead) {
    Scripted s;
    auto mix = s.engine->eval(R"(save_spectrogram("pictures/mix.png", #{width: 120, height: 40, end: 1.0}))");
    ASSERT_TRUE(mix) << mix.error().message;
    EXPECT_EQ(mix->as_string(), (s.dir.path / "pictures" / "mix.png").string());
    EXPECT_EQ(file_type(s.dir.path / "pictures" / "mix.png").rfind("PNG image data, 120 x 40, 8-bit/color RGB", 0), 0u);

    auto track = s.engine->eval(R"(save_spectrogram("one.png", #{tracks: [1], width: 9000}))");
    ASSERT_TRUE(track) << track.error().message;
    EXPECT_EQ(file_type(s.dir.path / "one.png").rfind("PNG image data, 8192 x 400, 8-bit/color RGB", 0), 0u);
    for (const fs::directory_entry& entry : fs::directory_iterator(s.dir.path))
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();

    struct Case { const char* code; const char* message; };
    for (const Case& c : {Case{R"(save_spectrogram("x.png", #{width: -1}))", "width is positive"},
                          Case{R"(save_spectrogram("x.png", #{height: 1.5}))", "height is a number"},
                          Case{R"(save_spectrogram("x.png", #{tracks: [1, 1]}))", "one track at a time"},
                          Case{R"(save_spectrogram("x.png", #{tracks: [7]}))", "track 7 not found"},
                          Case{R"(save_spectrogram("x.png", #{start: 2.0, end: 1.0}))",
                               "a render range needs 0 <= start < end and pre-roll and tail from 0 s"}})
        EXPECT_EQ(s.error_of(c.code), c.message) << c.code;
    EXPECT_FALSE(fs::exists(s.dir.path / "x.png"));
}

analysis::MixDescription described() {
    analysis::MixDescription d;
    d.guesses = {{"bass", 0.82}};
    d.tonal = true;
    d.rhythmic = false;
    d.tonality = 0.40;
    d.tonality_upper = 0.54;
    d.hits = {"all", 2.0, 0.5, 0.5};
    d.side_to_mid_db = -25.0;
    d.active = {{0.4, 3.0}, {5.0, 11.6}};
    return d;
}

TEST(Description, TheSentenceFollowsEachFieldsRule) {
    struct Case { std::function<void(analysis::MixDescription&)> change; std::string sentence; };
    const std::string tail = "; decay -; side -25 dB; 0\u201312 s";
    for (const Case& c : std::vector<Case>{
             {[](analysis::MixDescription&) {},
              "Bass: bass 0.82 \u2014 tonal, held/free; tonality 0.40; hits 2.0/s every 0.50 s" + tail},
             {[](analysis::MixDescription& d) { d.guesses.push_back({"keys", 0.4}); },
              "Bass: bass 0.82 (or keys 0.40) \u2014 tonal, held/free; tonality 0.40; hits 2.0/s every 0.50 s" + tail},
             {[](analysis::MixDescription& d) {
                  d.guesses = {{"bass", 0.82}, {"keys", 0.4}, {"pad", 0.3}, {"lead", 0.2}, {"vocal", 0.1}};
                  d.rhythmic = true;
                  d.tonal = false;
              },
              "Bass: bass 0.82 (or keys 0.40, pad 0.30) \u2014 atonal, rhythmic; tonality 0.40; hits 2.0/s every 0.50 s" + tail},
             {[](analysis::MixDescription& d) {
                  d.tonality_upper = 0.56;
                  d.notes = {{"A", 0.5}, {"E", 0.2}, {"C#", 0.1}, {"B", 0.1}, {"F#", 0.05}};
                  d.hits.regularity = 0.19;
                  d.decay_db = 11.6;
                  d.side_to_mid_db = -25.5;
              },
              "Bass: bass 0.82 \u2014 tonal, held/free; tonality 0.40, above 150 Hz 0.56 (A E C# B); hits 2.0/s; "
              "decay 12 dB; mono; 0\u201312 s"},
             {[](analysis::MixDescription& d) {
                  d.decay_db = 57.0;
                  d.decay_to_silence = true;
              },
              "Bass: bass 0.82 \u2014 tonal, held/free; tonality 0.40; hits 2.0/s every 0.50 s; decay to silence; side -25 dB; "
              "0\u201312 s"},
             {[](analysis::MixDescription& d) { d.hits.regularity = 0.2; d.active.clear(); },
              "Bass: bass 0.82 \u2014 tonal, held/free; tonality 0.40; hits 2.0/s every 0.50 s; decay -; side -25 dB; silent"},
             {[](analysis::MixDescription& d) { d.guesses = {{"silent", 1.0}, {"bass", 0.1}}; }, "Bass: silent"},
         }) {
        analysis::MixDescription d = described();
        c.change(d);
        EXPECT_EQ(tools::description_sentence("Bass", d), c.sentence);
        EXPECT_EQ(tools::description_to_json("Bass", d)["text"], c.sentence);
    }
}

// The largest magnitude of a number written just before " dB" in a text.
double largest_db_in(const std::string& text) {
    double largest = 0.0;
    for (std::size_t at = text.find(" dB"); at != std::string::npos; at = text.find(" dB", at + 1)) {
        std::size_t from = at;
        while (from > 0 && (std::isdigit(static_cast<unsigned char>(text[from - 1])) || text[from - 1] == '.' ||
                            text[from - 1] == '-' || text[from - 1] == '+'))
            --from;
        if (from < at) largest = std::max(largest, std::abs(std::stod(text.substr(from, at - from))));
    }
    return largest;
}

// Hits that fall to digital silence, at several tempos, in two equal channels: the decay is "to
// silence" and the width "mono", and no figure in the words or the object is deeper than a meter
// shows.
TEST(Description, HitsFallingToDigitalSilenceFallToSilence) {
    constexpr std::uint32_t kRate = 48000;
    struct Case {
        const char* name;
        double bpm;
        std::function<float(double)> hit;  // the sound at seconds after its start; 0 after 0.2 s
    };
    const auto kick = [](double t) {
        return t < 0.2 ? static_cast<float>(0.8 * std::exp(-t / 0.03) * std::sin(2.0 * std::numbers::pi * 55.0 * t)) : 0.0f;
    };
    const auto click = [](double t) { return t < 1.0 / kRate ? 0.9f : 0.0f; };
    const auto tick = [](double t) {
        return t < 0.01 ? static_cast<float>(0.6 * std::sin(2.0 * std::numbers::pi * 3000.0 * t) * (1.0 - t / 0.01)) : 0.0f;
    };
    for (const Case& c : {Case{"kick", 90.0, kick}, Case{"kick", 128.0, kick}, Case{"click", 100.0, click},
                          Case{"click", 143.5, click}, Case{"tick", 120.0, tick}}) {
        SCOPED_TRACE(fmt::format("{} at {} BPM", c.name, c.bpm));
        std::vector<float> x(static_cast<std::size_t>(8.0 * kRate), 0.0f);
        const double beat = 60.0 / c.bpm;
        for (double start = 0.1; start < 7.5; start += beat)
            for (std::size_t i = static_cast<std::size_t>(start * kRate); i < x.size(); ++i) {
                const double t = static_cast<double>(i) / kRate - start;
                if (t >= 0.2) break;
                x[i] += c.hit(t);
            }
        const analysis::MixDescription d = analysis::describe_mix(x, x, kRate);
        ASSERT_TRUE(d.decay_db);
        EXPECT_TRUE(d.decay_to_silence) << *d.decay_db;
        EXPECT_LT(*d.decay_db, 100.0);
        EXPECT_GT(d.side_to_mid_db, -100.0);
        const nlohmann::json o = tools::description_to_json("Drums", d);
        const std::string text = o["text"];
        EXPECT_NE(text.find("; decay to silence; mono; "), std::string::npos) << text;
        EXPECT_LE(largest_db_in(text), 150.0) << text;
        for (const std::string& reason : d.reasons) EXPECT_LE(largest_db_in(reason), 150.0) << reason;
        for (const char* key : {"decay_db", "side_to_mid_db", "level_db"})
            EXPECT_LE(std::abs(o[key].get<double>()), 150.0) << key;
    }
}

TEST(Description, TheJsonObjectCarriesEveryFieldAndNullForWhatIsMissing) {
    analysis::MixDescription d = described();
    d.level_db = -std::numeric_limits<double>::infinity();
    d.band_hits = {{"low", 1.0, 0.1, std::nullopt}};
    const nlohmann::json o = tools::description_to_json("Bass", d);
    EXPECT_EQ(o["part"], "bass");
    EXPECT_EQ(o["confidence"], 0.82);
    EXPECT_TRUE(o["level_db"].is_null());
    EXPECT_TRUE(o["pitch_range_hz"].is_null());
    EXPECT_TRUE(o["decay_db"].is_null());
    EXPECT_EQ(o["active"], nlohmann::json::parse("[[0.4, 3.0], [5.0, 11.6]]"));
    EXPECT_EQ(o["band_hits"], nlohmann::json::parse(R"([{"band": "low", "rate": 1.0, "regularity": 0.1, "period_sec": null}])"));
    EXPECT_EQ(o["hits"]["period_sec"], 0.5);
}

TEST(Description, ScriptsDescribeTracksAndFiles) {
    Scripted s;
    auto one = s.engine->eval(R"(describe_track(1, #{processed: true, end: 1.0}))");
    ASSERT_TRUE(one) << one.error().message;
    const rhai::Map& map = one->as_map();
    EXPECT_EQ(map.at("name").as_string(), "a");
    EXPECT_EQ(map.at("text").as_string().rfind("a: ", 0), 0u);

    auto all = s.engine->eval(R"(describe_tracks(#{end: 1.0}))");
    ASSERT_TRUE(all) << all.error().message;
    ASSERT_EQ(all->as_map().at("tracks").as_array().size(), 1u);
    EXPECT_EQ(all->as_map().at("tracks").as_array()[0].as_map().at("track").as_int(), 1);
    EXPECT_EQ(all->as_map().at("text").as_string(), map.at("text").as_string());

    auto file = s.engine->eval(R"(describe_file("a.wav"))");
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(file->as_map().at("name").as_string(), "a");  // named by the file's stem

    struct Case { const char* code; const char* message; };
    for (const Case& c : {Case{"describe_track(-1)", "track ID must be positive"},
                          Case{"describe_track(0)", "track 0 not found"},
                          Case{R"(describe_track(1, #{processed: 1}))", "processed is true or false"},
                          Case{R"(describe_tracks(#{tracks: [1, 9]}))", "track 9 not found"}})
        EXPECT_EQ(s.error_of(c.code), c.message) << c.code;

    // Folders, buses and empty tracks are not described by default.
    {
        auto guard = s.shared->lock();
        m::Project p = m::project_new("Empty", 48000, 120.0);
        p.tracks.push_back(m::track_new(m::TrackId{1}, "Nothing"));
        ASSERT_TRUE(script::replace_session_project(**guard, std::move(p), {}));
    }
    auto none = s.engine->eval("describe_tracks()");
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_TRUE(none->as_map().at("tracks").as_array().empty());
    EXPECT_EQ(none->as_map().at("text").as_string(), "");
}

}  // namespace
