// Writing and reading a large RON text of nested records (about 40 MB in the project file's
// layout), in bytes per second of text.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ron/reader.hpp"
#include "ron/writer.hpp"

namespace bench {

namespace ron = daw::ron;

// Written as a newtype around the number. The free read_value and write_value beside each type
// here are what the reader and writer find through argument-dependent lookup when they meet it as
// a field or element.
struct Id {
    std::uint64_t value = 0;
    auto operator<=>(const Id&) const = default;
};
bool read_value(ron::Reader& r, Id& id) { return r.newtype("Id", id.value); }
void write_value(ron::Writer& w, const Id& id) { w.newtype("Id", id.value); }

struct Point {
    double time_sec = 0;
    double value = 0;
    std::uint8_t curve = 0;
};
// The position of a key here is the index k handed to the reading function below, so the order
// must match its cases. curve may be absent because the writer leaves out a zero.
constexpr ron::Key kPointKeys[] = {{"time_sec", ron::kRequired}, {"value", ron::kRequired}, {"curve"}};
bool read_value(ron::Reader& r, Point& p) {
    return r.record("Point", kPointKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(p.time_sec);
            case 1: return r.read(p.value);
            default: return r.read(p.curve);
        }
    });
}
void write_value(ron::Writer& w, const Point& p) {
    auto rec = w.record("Point");
    rec.field("time_sec", p.time_sec).field("value", p.value);
    // A zero is left out to shorten the text; on reading, the member's default brings it back.
    if (p.curve != 0) rec.field("curve", p.curve);
}

struct Clip {
    Id id;
    std::string name;
    double start_sec = 0, length_sec = 0;
    float gain_db = 0;
    std::optional<std::array<std::uint8_t, 3>> color;
    std::vector<Point> points;
};
// A clip needs its id alone; a missing key leaves the member at its default. A new key needs its
// own case below, since the last one falls to default.
constexpr ron::Key kClipKeys[] = {{"id", ron::kRequired}, {"name"}, {"start_sec"}, {"length_sec"},
                                  {"gain_db"},            {"color"}, {"points"}};
bool read_value(ron::Reader& r, Clip& c) {
    return r.record("Clip", kClipKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(c.id);
            case 1: return r.read(c.name);
            case 2: return r.read(c.start_sec);
            case 3: return r.read(c.length_sec);
            case 4: return r.read(c.gain_db);
            case 5: return r.read(c.color);
            default: return r.read(c.points);
        }
    });
}
// Writes all seven fields, even an empty colour or point list, unlike the curve of a point.
void write_value(ron::Writer& w, const Clip& c) {
    auto rec = w.record("Clip");
    rec.field("id", c.id).field("name", c.name).field("start_sec", c.start_sec).field("length_sec", c.length_sec);
    rec.field("gain_db", c.gain_db).field("color", c.color).field("points", c.points);
}

struct Track {
    Id id;
    std::string name;
    std::vector<Clip> clips;
    // Ordered by key, so equal tracks give the same text.
    std::map<std::uint32_t, double> params;
};
constexpr ron::Key kTrackKeys[] = {{"id", ron::kRequired}, {"name"}, {"clips"}, {"params"}};
bool read_value(ron::Reader& r, Track& t) {
    return r.record("Track", kTrackKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(t.id);
            case 1: return r.read(t.name);
            case 2: return r.read(t.clips);
            default: return r.read(t.params);
        }
    });
}
void write_value(ron::Writer& w, const Track& t) {
    auto rec = w.record("Track");
    rec.field("id", t.id).field("name", t.name).field("clips", t.clips).field("params", t.params);
}

// Builds the same data on each call: 200 tracks, 20,000 clips and 160,000 points. Tracks and clips
// draw ids from one counter, so the first track has 1, its clips 2 to 101 and the second track
// 102.
std::vector<Track> song() {
    std::vector<Track> tracks;
    std::uint64_t next = 1;
    for (int t = 0; t < 200; ++t) {
        // The name mixes in Cyrillic letters, so the text contains multi-byte UTF-8.
        Track track{{next++}, "Track " + std::to_string(t) + " Вокал", {}, {}};
        for (std::uint32_t p = 0; p < 16; ++p) track.params[p * 7] = p / 17.0;
        for (int c = 0; c < 100; ++c) {
            // The quotes inside the name make the writer escape and the reader undo it.
            Clip clip{{next++}, "take \"" + std::to_string(c) + "\"", c * 2.125, 1.9 + c * 1e-3, -3.5f, {}, {}};
            // 34 clips of each 100 have a colour, so both states of the optional occur.
            if (c % 3 == 0) clip.color = std::array<std::uint8_t, 3>{255, static_cast<std::uint8_t>(c), 0};
            // The curve alternates between 0 and 1, so half the points omit that field, and values
            // such as 1/3 need many digits.
            for (int p = 0; p < 8; ++p)
                clip.points.push_back({p * 0.1 + c, 1.0 / (p + 3), static_cast<std::uint8_t>(p % 2)});
            track.clips.push_back(std::move(clip));
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

void BM_RonWrite(benchmark::State& state) {
    const auto tracks = song();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = ron::to_text(tracks);
        // Summed over the iterations, because the library expects the total and divides by the
        // time itself.
        bytes += text->size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_RonWrite)->Unit(benchmark::kMillisecond);

void BM_RonRead(benchmark::State& state) {
    // The text is made before the loop, so writing it does not count as reading.
    const std::string text = *ron::to_text(song());
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
    for (auto _ : state) {
        // A new vector per iteration, so allocating and freeing the tracks belongs to the measured
        // time.
        auto tracks = ron::from_text<std::vector<Track>>(text);
        if (!tracks) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(tracks);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_RonRead)->Unit(benchmark::kMillisecond);

// Skipping a whole text as an unknown value of any shape.
void BM_RonSkip(benchmark::State& state) {
    const std::string text = *ron::to_text(song());
    for (auto _ : state) {
        // A reader moves forward through its text, so each pass needs a new one. Nothing is
        // stored, which leaves the cost of scanning alone to compare with BM_RonRead.
        ron::Reader r(text);
        if (!(r.begin() && r.skip_value() && r.end())) state.SkipWithError("skip failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_RonSkip)->Unit(benchmark::kMillisecond);

}  // namespace bench

BENCHMARK_MAIN();
