#include "graph/audio_range.hpp"

#include <cmath>
#include <limits>
#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "audio_fixtures.hpp"
#include "project_fixtures.hpp"
#include "graph/audio_import.hpp"
#include "graph/export.hpp"
#include "graph/packet_index.hpp"
#include "graph/missing_source.hpp"
#include "graph/source_prep_graph.hpp"
#include "graph/source_stream.hpp"
#include "model/time_curves.hpp"
#include "testsupport/scoped_env.hpp"

using namespace daw::graph;
using namespace daw::graph::testing;
using daw::model::AudioSource;
using daw::model::Clip;
using daw::model::Project;

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kNever = UINT64_MAX;  // no source is long enough to be streamed

// A project over three sources in `folder`: a 20 s stereo file at 44100 Hz played whole and as a
// quieter, faded excerpt; a 20 s mono file at the project's rate under a transposed clip; and a
// short file under a warped clip, which is rendered ahead and so always read whole.
Project project_in(const TempFolder& folder) {
    Project project = daw::model::project_new("p", kRate, 120);
    add_source(project, folder, 1, "long44.wav", sine_wav(44100, 2, 882000, 431.0), 44100, 2, 882000);
    add_source(project, folder, 2, "long48.wav", sine_wav(kRate, 1, 960000, 97.0), kRate, 1, 960000);
    add_source(project, folder, 3, "short.wav", sine_wav(kRate, 1, kRate, 200.0), kRate, 1, kRate);

    daw::model::Track a = daw::model::track_new({1}, "a");
    a.clips.push_back(clip(1, 1, 0.0, 0.0, 20.0));
    daw::model::Track b = daw::model::track_new({2}, "b");
    Clip excerpt = clip(2, 1, 9.5, 3.3, 4.0);
    excerpt.gain_db = -6.0f;
    excerpt.fade_in_sec = 1.0;
    b.clips.push_back(excerpt);
    Clip transposed = clip(3, 2, 8.0, 7.0, 4.0);
    transposed.transpose_cents = 300.0;
    b.clips.push_back(transposed);
    daw::model::Track c = daw::model::track_new({3}, "c");
    Clip warped = clip(4, 3, 10.0, 0.0, 1.0);
    warped.warp_map.points = {{0.0, 0.0}, {0.8, 1.0}};
    c.clips.push_back(warped);
    project.tracks.push_back(a);
    project.tracks.push_back(b);
    project.tracks.push_back(c);
    return project;
}

RenderedRange render(const Project& project, const AudioMap& audio, const ExportSettings& settings) {
    auto graph = prepare_sources(project, audio);
    EXPECT_TRUE(graph.has_value()) << graph.error().message();
    auto rendered = render_project_range(*graph, settings, [](std::uint64_t, std::uint64_t) { return true; }, std::nullopt);
    EXPECT_TRUE(rendered.has_value()) << rendered.error().message();
    return *rendered;
}

}  // namespace

// Rendering a stretch of the project from sources decoded over that stretch only gives exactly
// the samples of the render from the whole files, rate conversion, transposition, fades and a
// clip rendered ahead included.
TEST(ImportAudioRange, RenderOfAStretchEqualsTheRenderFromWholeFiles) {
    TempFolder folder;
    const Project project = project_in(folder);
    AudioCache whole_cache = open_audio_cache();
    auto whole = import_audio_files(project, whole_cache, folder.path);
    ASSERT_TRUE(whole.has_value()) << whole.error().message();

    struct Case {
        double start, seconds, pre_roll;
    };
    for (const Case& c : std::vector<Case>{{10.3, 1.2, 0.2}, {0.0, 0.5, 0.0}, {19.2, 0.8, 0.0}, {12.9, 0.3, 1.0}}) {
        SCOPED_TRACE(c.start);
        ExportSettings settings;
        settings.start = static_cast<std::uint64_t>(c.start * kRate);
        settings.frames = static_cast<std::uint64_t>(c.seconds * kRate);
        settings.pre_roll = static_cast<std::uint64_t>(c.pre_roll * kRate);
        settings.block_size = 1000;
        AudioCache cache = open_audio_cache();
        auto part = import_audio_range(project, cache, folder.path, settings.start - settings.pre_roll,
                                       settings.start + *settings.frames);
        ASSERT_TRUE(part.has_value()) << part.error().message();
        // The long file was decoded over what the stretch reads; the warped clip's source whole.
        const SharedAudio& long44 = part->at({1});
        EXPECT_TRUE(long44->partial());
        EXPECT_EQ(long44->length(), 960000u);
        EXPECT_LT(long44->frames(), long44->length() / 2);
        EXPECT_FALSE(part->at({3})->partial());

        const RenderedRange expected = render(project, *whole, settings);
        const RenderedRange got = render(project, *part, settings);
        ASSERT_EQ(got.left.size(), *settings.frames);
        EXPECT_TRUE(got.left == expected.left);
        EXPECT_TRUE(got.right == expected.right);
    }

    // A source read over most of its length is decoded whole, through the cache.
    AudioCache cache = open_audio_cache();
    auto most = import_audio_range(project, cache, folder.path, 0, UINT64_MAX);
    ASSERT_TRUE(most.has_value());
    EXPECT_FALSE(most->at({1})->partial());
    EXPECT_TRUE(cache.entries.contains({project.audio_sources[0].content_hash, kRate}));
}

// A stretch late in an MP3 or an Ogg Vorbis source is decoded from a little before it, not from
// the file's start, and renders exactly as the whole file does there: at the file's rate and
// converted from another, up to the file's end, which its trims set.
TEST(ImportAudioRange, ALateStretchOfACompressedSourceEqualsTheRenderFromWholeFiles) {
    if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
    TempFolder folder;
    Project project = daw::model::project_new("p", kRate, 120);
    const std::vector<std::pair<const char*, const char*>> files = {
        {"a.mp3", "-ar 48000 -c:a libmp3lame -b:a 64k"},
        {"b.ogg", "-ar 44100 -c:a libvorbis -q:a 2"},
        {"c.mp3", "-ar 44100 -c:a libmp3lame -q:a 7"},
    };
    const fs::path noise = folder / "noise.wav";
    ASSERT_TRUE(ffmpeg(fmt::format("-f lavfi -i anoisesrc=d=60:c=pink:a=0.3 -ac 2 '{}'", noise.string())));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path file = folder / files[i].first;
        ASSERT_TRUE(encode(noise, file, files[i].second));
        const std::string bytes = read_bytes(file);
        auto decoded = decode_audio_file(1ull << 32, bytes, file, 8000);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        project.audio_sources.push_back(AudioSource{{i + 1}, files[i].first, decoded->source_sample_rate, 2,
                                                    decoded->source_frames, content_key_of(bytes)});
        daw::model::Track track = daw::model::track_new({i + 1}, files[i].first);
        track.clips.push_back(clip(i + 1, i + 1, 0.0, 0.0, 60.0));
        project.tracks.push_back(track);
    }
    AudioCache whole_cache = open_audio_cache();
    auto whole = import_audio_files(project, whole_cache, folder.path);
    ASSERT_TRUE(whole.has_value()) << whole.error().message();
    for (const double start : {41.3, 58.5}) {
        SCOPED_TRACE(start);
        ExportSettings settings;
        settings.start = static_cast<std::uint64_t>(start * kRate);
        settings.frames = static_cast<std::uint64_t>(1.4 * kRate);
        settings.block_size = 1000;
        AudioCache cache = open_audio_cache();
        auto part = import_audio_range(project, cache, folder.path, settings.start, settings.start + *settings.frames);
        ASSERT_TRUE(part.has_value()) << part.error().message();
        for (const auto& [id, audio] : *part) EXPECT_TRUE(audio->partial()) << id.value;
        const RenderedRange expected = render(project, *whole, settings);
        const RenderedRange got = render(project, *part, settings);
        ASSERT_EQ(got.left.size(), *settings.frames);
        EXPECT_TRUE(got.left == expected.left);
        EXPECT_TRUE(got.right == expected.right);
    }
}

TEST(ImportAudioRange, AFileThatChangedSinceItWasRecordedIsRefused) {
    TempFolder folder;
    const Project project = project_in(folder);
    // Same length and format, other samples.
    write_bytes(folder / "long44.wav", sine_wav(44100, 2, 882000, 433.0));
    AudioCache cache = open_audio_cache();
    auto part = import_audio_range(project, cache, folder.path, 48000, 96000);
    ASSERT_FALSE(part.has_value());
    EXPECT_EQ(part.error().message(),
              "audio import failed: source 1 changed or its stored metadata does not match: long44.wav" +
                  trouble_advice(SourceTrouble::Changed));
}

TEST(SourceSpans, WhatARangeReadsOfEachSource) {
    TempFolder folder;
    Project project = project_in(folder);
    const std::uint64_t from = 10 * kRate, to = 11 * kRate;
    auto spans = source_spans(project, from, to);
    // Source 1: the whole clip reads the range's own stretch, the excerpt (3.3 s into the source
    // from 9.5 s on) 3.8 s to 4.8 s, at the project rate. The transposed clip reads its whole
    // span, the warped clip all of its source.
    EXPECT_EQ(spans.at({1}), (SourceSpan{182400, to}));
    EXPECT_EQ(spans.at({2}), (SourceSpan{7 * kRate, 11 * kRate}));
    EXPECT_FALSE(spans.at({3}).has_value());
    // Outside every clip nothing is read; a muted clip reads nothing.
    project.tracks[0].clips[0].muted = true;
    spans = source_spans(project, 30 * kRate, 31 * kRate);
    EXPECT_EQ(spans.at({1}), SourceSpan{});
    EXPECT_EQ(source_spans(project, 0, kRate).at({1}), SourceSpan{});
}

namespace {

// Sources in `folder`: 1, 3 s of stereo at the project rate; 2, 3 s of mono at 44100 Hz; 3, 2 s
// of stereo at the project rate; 4 (when ffmpeg is there), source 1 as FLAC, which seeks by
// decoding.
Project stream_project_in(const TempFolder& folder) {
    Project project = daw::model::project_new("p", kRate, 120);
    add_source(project, folder, 1, "a.wav", sine_wav(kRate, 2, 3 * kRate, 331.0), kRate, 2, 3 * kRate);
    add_source(project, folder, 2, "b44.wav", sine_wav(44100, 1, 3 * 44100, 97.0), 44100, 1, 3 * 44100);
    // As a program writing to a pipe leaves it: no data size, and the last frame cut off.
    add_source(project, folder, 3, "loop.wav", wav_bytes({1, 2, kRate, 16}, sine_wav(kRate, 2, 2 * kRate, 523.0, 0.3).substr(44) + '\1', 0xFFFFFFFF),
        kRate, 2, 2 * kRate);
    if (have_ffmpeg() && encode(folder / "a.wav", folder / "a.flac", "-c:a flac")) {
        const std::string flac = read_bytes(folder / "a.flac");
        project.audio_sources.push_back(AudioSource{{4}, "a.flac", kRate, 2, 3 * kRate, content_key_of(flac)});
    }
    return project;
}

// 3.5 s of float samples, one of them NaN after 3.25 s: a fault only reading that far finds.
std::string damaged_wav() {
    std::string samples;
    for (std::uint32_t i = 0; i < 3 * kRate + kRate / 2; ++i) {
        const float v = i == 3 * kRate + kRate / 4 ? std::numeric_limits<float>::quiet_NaN()
                                                   : 0.25f * static_cast<float>(std::sin(0.05 * i));
        samples.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    return wav_bytes({3, 1, kRate, 32}, samples);
}

// 3 s of audio whose header promises 3.5 s: read as 3 s, it is not the file the project stored.
std::string truncated_wav() {
    const std::string samples = sine_wav(kRate, 1, 3 * kRate).substr(44);
    return wav_bytes({1, 1, kRate, 16}, samples, static_cast<std::int64_t>(samples.size() + kRate));
}

// One track playing a file of 3.5 s whole, its content key recorded.
Project damaged_project(const TempFolder& folder, const std::string& bytes = damaged_wav()) {
    write_bytes(folder / "bad.wav", bytes);
    Project project = daw::model::project_new("p", kRate, 120);
    project.audio_sources.push_back(AudioSource{{1}, "bad.wav", kRate, 1, 3 * kRate + kRate / 2, content_key_of(bytes)});
    daw::model::Track track = daw::model::track_new({1}, "a");
    track.clips.push_back(clip(1, 1, 0.0, 0.0, 3.5));
    project.tracks.push_back(track);
    return project;
}

}  // namespace

// Clip pieces that play their sources straight from the files give exactly the samples of the
// render from sources loaded whole: plain and through the track chain (an EQ band), rendered
// whole and from part-way with a pre-roll, in blocks that do not meet the readers' blocks.
TEST(StreamedSources, RenderEqualsTheRenderFromWholeSources) {
    TempFolder folder;
    const Project base = stream_project_in(folder);
    const bool flac = base.audio_sources.size() > 3;
    struct Case {
        const char* name;
        std::function<void(Project&)> clips;  // onto tracks 1 and 2
    };
    const std::vector<Case> cases{
        {"whole file", [](Project& p) { p.tracks[0].clips.push_back(clip(1, 1, 0.5, 0.0, 3.0)); }},
        {"offset",
         [](Project& p) {
             p.tracks[0].clips.push_back(clip(1, 1, 0.3, 1.2, 1.5));
             p.tracks[1].clips.push_back(clip(2, 1, 0.0, 0.25, 2.75));
         }},
        {"loop",
         [](Project& p) {
             for (std::uint64_t i = 0; i < 4; ++i)
                 p.tracks[0].clips.push_back(clip(1 + i, 3, 2.0 * static_cast<double>(i), 0.0, 2.0));
             p.tracks[1].clips.push_back(clip(9, 3, 1.0, 0.5, 1.5));
         }},
        {"fade and gain",
         [](Project& p) {
             Clip c = clip(1, 1, 0.1, 0.4, 2.5);
             c.fade_in_sec = 0.7;
             c.fade_out_sec = 1.1;
             c.gain_db = -4.5f;
             p.tracks[0].clips.push_back(c);
         }},
        {"resampled source",
         [](Project& p) {
             p.tracks[0].clips.push_back(clip(1, 2, 0.0, 0.0, whole_source_seconds(3 * 44100, 44100, kRate)));
             p.tracks[1].clips.push_back(clip(2, 2, 0.9, 0.7, 1.9));
         }},
        {"source shorter than the clip",
         [](Project& p) {
             // Offset and length round up to end a frame past the source: its last frame is silence.
             for (std::uint64_t source : {1, 2}) {
                 Clip c = clip(source, source, 0.1, 1.5 / kRate, 3.0 - 1.5 / kRate);
                 const auto placed = place_clip(kRate, c);
                 EXPECT_EQ(placed->source_start + placed->frames, 3 * kRate + 1);
                 p.tracks[source - 1].clips.push_back(c);
             }
         }},
        {"covered by a later clip",
         [](Project& p) {
             p.tracks[0].clips.push_back(clip(1, 1, 0.0, 0.0, 3.0));
             p.tracks[0].clips.push_back(clip(2, 3, 1.0, 0.0, 1.5));
         }},
        {"folded to mono", [](Project& p) {
             p.tracks[0].mono = true;
             p.tracks[0].clips.push_back(clip(1, 1, 0.2, 0.1, 2.9));
             p.tracks[1].clips.push_back(clip(2, 2, 0.0, 0.0, 2.5));
         }},
        {"decoded to seek", [&](Project& p) {
             if (!flac) return;
             p.tracks[0].clips.push_back(clip(1, 4, 0.0, 0.0, 3.0));
             p.tracks[1].clips.push_back(clip(2, 4, 0.5, 1.1, 1.9));
         }},
    };
    struct Range {
        double start, pre_roll;
        std::uint64_t block;
    };
    for (const Case& c : cases) {
        for (const bool chain : {false, true}) {
            Project project = base;
            project.tracks = {daw::model::track_new({1}, "a"), daw::model::track_new({2}, "b")};
            c.clips(project);
            if (project.tracks[0].clips.empty()) continue;
            if (chain)
                for (auto& track : project.tracks) {
                    track.effects.equalizer.enabled = true;
                    track.effects.equalizer.bands.push_back({900.0, 4.0, 1.0, daw::model::BandShape::Peak});
                }
            for (const Range& range : std::vector<Range>{{0.0, 0.0, 4096}, {1.05, 0.3, 1000}}) {
                SCOPED_TRACE(fmt::format("{}, chain {}, from {} s", c.name, chain, range.start));
                ExportSettings settings;
                settings.start = static_cast<std::uint64_t>(range.start * kRate);
                settings.pre_roll = static_cast<std::uint64_t>(range.pre_roll * kRate);
                settings.block_size = range.block;
                settings.threads = chain ? 4 : 1;
                const std::uint64_t from = settings.start - settings.pre_roll;
                AudioCache streamed_cache = open_audio_cache(), whole_cache = open_audio_cache();
                auto streamed = import_audio_range(project, streamed_cache, folder.path, from, UINT64_MAX, 0);
                auto whole = import_audio_range(project, whole_cache, folder.path, from, UINT64_MAX, kNever);
                ASSERT_TRUE(streamed.has_value()) << streamed.error().message();
                ASSERT_TRUE(whole.has_value()) << whole.error().message();
                // (From part-way, a source read in less than half is decoded over that part.)
                for (const auto& track : project.tracks)
                    for (const Clip& played : track.clips) {
                        const SharedAudio& audio = streamed->at(played.source_id);
                        EXPECT_TRUE(audio->streamed() || (range.start > 0.0 && audio->partial()));
                        EXPECT_FALSE(whole->at(played.source_id)->streamed());
                    }
                const RenderedRange expected = render(project, *whole, settings);
                const RenderedRange got = render(project, *streamed, settings);
                ASSERT_FALSE(expected.left.empty());
                EXPECT_TRUE(got.left == expected.left);
                EXPECT_TRUE(got.right == expected.right);
                EXPECT_EQ(got.summary.peak_left, expected.summary.peak_left);
            }
        }
    }
}

// Sources that a clip transposes or renders ahead, and short sources, are loaded whole.
TEST(StreamedSources, OnlyLongSourcesPlayedStraightAreStreamed) {
    TempFolder folder;
    Project project = stream_project_in(folder);
    project.tracks = {daw::model::track_new({1}, "a")};
    project.tracks[0].clips.push_back(clip(1, 1, 0.0, 0.0, 3.0));
    Clip transposed = clip(2, 2, 0.0, 0.0, 2.0);
    transposed.transpose_cents = 200.0;
    project.tracks[0].clips.push_back(transposed);
    Clip warped = clip(3, 3, 3.0, 0.0, 1.0);
    warped.warp_map.points = {{0.0, 0.0}, {0.8, 1.0}};
    project.tracks[0].clips.push_back(warped);
    AudioCache cache = open_audio_cache();
    auto audio = import_audio_range(project, cache, folder.path, 0, UINT64_MAX, 0);
    ASSERT_TRUE(audio.has_value()) << audio.error().message();
    EXPECT_TRUE(audio->at({1})->streamed());
    EXPECT_FALSE(audio->at({2})->streamed());
    EXPECT_FALSE(audio->at({3})->streamed());
    // A source played by hundreds of pieces would hold as many files open: loaded whole.
    for (std::uint64_t i = 0; i < 600; ++i)
        project.tracks[0].clips.push_back(clip(10 + i, 3, 10.0 + 0.01 * static_cast<double>(i), 0.0, 0.01));
    project.tracks[0].clips.erase_at(2);  // the warped clip
    AudioCache again = open_audio_cache();
    auto many = import_audio_range(project, again, folder.path, 0, UINT64_MAX, 0);
    ASSERT_TRUE(many.has_value()) << many.error().message();
    EXPECT_TRUE(many->at({1})->streamed());
    EXPECT_FALSE(many->at({3})->streamed());
    // 3 s of stereo is 1.1 MB of samples: below the default size, so loaded whole.
    AudioCache fresh = open_audio_cache();
    auto by_default = import_audio_range(project, fresh, folder.path, 0, UINT64_MAX);
    ASSERT_TRUE(by_default.has_value());
    EXPECT_FALSE(by_default->at({1})->streamed());
}

// A fault found only while a streamed file is read fails the render with the text loading the
// file whole gives, and leaves no output file behind.
TEST(StreamedSources, AFaultFoundWhileReadingFailsTheRenderWithTheLoadingText) {
    struct Case {
        const char* name;
        std::function<void(const TempFolder&)> after_loading;  // before the render
        std::string message;
    };
    const std::string damaged = damaged_wav();
    for (const Case& c : std::vector<Case>{
             {"damaged", [](const TempFolder&) {},
              "audio import failed: source 1 (bad.wav): audio contains NaN or infinity" +
                  trouble_advice(SourceTrouble::Unreadable)},
             // The same bytes in a new file put in its place.
             {"replaced",
              [&](const TempFolder& folder) {
                  write_bytes(folder / "new.wav", damaged);
                  fs::rename(folder / "new.wav", folder / "bad.wav");
              },
              "audio import failed: source 1 changed or its stored metadata does not match: bad.wav" +
                  trouble_advice(SourceTrouble::Changed)},
         }) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const Project project = damaged_project(folder);

        AudioCache cache = open_audio_cache();
        auto streamed = import_audio_range(project, cache, folder.path, 0, UINT64_MAX, 0);
        ASSERT_TRUE(streamed.has_value()) << streamed.error().message();
        ASSERT_TRUE(streamed->at({1})->streamed());
        c.after_loading(folder);
        auto graph = prepare_sources(project, *streamed);
        ASSERT_TRUE(graph.has_value());
        ExportSettings settings;
        auto rendered = export_wav(*graph, folder / "mix.wav", settings, [](std::uint64_t, std::uint64_t) { return true; });
        ASSERT_FALSE(rendered.has_value());
        EXPECT_EQ(rendered.error().kind, ExportError::Kind::Audio);
        EXPECT_EQ(export_error_text(rendered.error()), c.message);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator{}), 1);

        if (std::string_view(c.name) == "damaged") {
            // Loaded whole, the same file fails its loading with the same text.
            AudioCache whole_cache = open_audio_cache();
            auto whole = import_audio_range(project, whole_cache, folder.path, 0, UINT64_MAX, kNever);
            ASSERT_FALSE(whole.has_value());
            EXPECT_EQ(whole.error().message(), c.message);
        }
    }
}

// A render that stops before a streamed source's end still checks the whole file.
TEST(StreamedSources, ARenderOfTheStartChecksTheWholeFile) {
    TempFolder folder;
    const Project project = damaged_project(folder, truncated_wav());
    AudioCache cache = open_audio_cache();
    auto streamed = import_audio_range(project, cache, folder.path, 0, 2 * kRate, 0);
    ASSERT_TRUE(streamed.has_value()) << streamed.error().message();
    ASSERT_TRUE(streamed->at({1})->streamed());
    auto graph = prepare_sources(project, *streamed);
    ASSERT_TRUE(graph.has_value());
    ExportSettings settings;
    settings.frames = 2 * kRate;
    auto rendered = render_project_range(*graph, settings, [](std::uint64_t, std::uint64_t) { return true; }, std::nullopt);
    ASSERT_FALSE(rendered.has_value());
    // The file the project recorded, whose end is gone: damaged, not another file.
    EXPECT_EQ(export_error_text(rendered.error()),
              "audio import failed: source 1 (bad.wav): the file is cut short: its WAV header gives 336000 bytes of "
              "audio but the file holds 288000" +
                  trouble_advice(SourceTrouble::Unreadable));
}

// Sources no heard clip plays are never decoded, by a range render or by a session's graph; takes
// no clip names are checked against their files (as played sources are) only where the window
// opens a project, and renders and measurements read nothing of them.
TEST(UnplayedSources, AreCheckedButNotDecoded) {
    TempFolder folder;
    Project project = project_in(folder);
    const std::string take = sine_wav(kRate, 2, kRate, 330.0);
    for (std::uint64_t id = 10; id < 14; ++id)
        add_source(project, folder, id, "take.wav", take, kRate, 2, kRate);
    // A muted clip plays nothing in a render, but the window draws it: the session graph keeps it.
    Clip muted = clip(20, 13, 0.0, 0.0, 1.0);
    muted.muted = true;
    project.tracks[0].clips.push_back(muted);
    const auto unused = [](const AudioMap& audio) {
        return !audio.contains({10}) && !audio.contains({11}) && !audio.contains({12});
    };

    AudioCache range_cache = open_audio_cache();
    auto range = import_audio_range(project, range_cache, folder.path, 0, kRate);
    ASSERT_TRUE(range.has_value()) << range.error().message();
    EXPECT_TRUE(unused(*range));
    EXPECT_FALSE(range->contains({13}));
    EXPECT_FALSE(range_cache.entries.contains({content_key_of(take), kRate}));
    AudioCache session_cache = open_audio_cache();
    auto within = import_audio_within(project, session_cache, folder.path);
    ASSERT_TRUE(within.has_value()) << within.error().message();
    EXPECT_TRUE(unused(*within));
    EXPECT_TRUE(within->contains({13}));
    EXPECT_TRUE(within->contains({1}));

    struct Case {
        const char* name;
        std::function<void(Project&)> spoil;
        std::string error;
    };
    const std::vector<Case> cases{
        {"missing", [&](Project& p) { p.audio_sources[4].path = "gone.wav"; }, "source 11 (gone.wav): "},
        {"other content", [&](Project& p) { p.audio_sources[4].content_hash = content_key_of("x"); },
         "source 11 changed or its stored metadata does not match"},
        {"other rate", [&](Project& p) { p.audio_sources[4].sample_rate = 44100; },
         "source 11 changed or its stored metadata does not match"},
        {"other length", [&](Project& p) { p.audio_sources[4].duration_frames = kRate + 1; },
         "source 11 changed or its stored metadata does not match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Project spoiled = project;
        c.spoil(spoiled);
        // Renders and measurements leave a take no clip names alone: nothing of its file is read.
        AudioCache left_alone = open_audio_cache(), left_alone_too = open_audio_cache();
        auto rendered = import_audio_range(spoiled, left_alone, folder.path, 0, kRate);
        ASSERT_TRUE(rendered.has_value()) << rendered.error().message();
        EXPECT_TRUE(unused(*rendered));
        ASSERT_TRUE(import_audio_within(spoiled, left_alone_too, folder.path).has_value());
        // Opening a project in the window checks every source.
        AudioCache a = open_audio_cache(), b = open_audio_cache();
        a.check_unused_sources = b.check_unused_sources = true;
        auto in_range = import_audio_range(spoiled, a, folder.path, 0, kRate);
        ASSERT_FALSE(in_range.has_value());
        EXPECT_NE(in_range.error().message().find(c.error), std::string::npos) << in_range.error().message();
        auto in_session = import_audio_within(spoiled, b, folder.path);
        ASSERT_FALSE(in_session.has_value());
        EXPECT_NE(in_session.error().message().find(c.error), std::string::npos) << in_session.error().message();
    }
}

// A render of a stretch plays a source the session already holds decoded from there, rather than
// decoding any of it again.
TEST(ImportAudioRange, ASourceTheCacheHoldsWholeIsPlayedFromIt) {
    TempFolder folder;
    const Project project = project_in(folder);
    AudioCache cache = open_audio_cache();
    auto whole = import_audio_files(project, cache, folder.path);
    ASSERT_TRUE(whole.has_value()) << whole.error().message();
    auto part = import_audio_range(project, cache, folder.path, 10 * kRate, 11 * kRate);
    ASSERT_TRUE(part.has_value()) << part.error().message();
    EXPECT_EQ(part->at({1}), whole->at({1}));
    AudioCache fresh = open_audio_cache();
    auto decoded = import_audio_range(project, fresh, folder.path, 10 * kRate, 11 * kRate);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->at({1})->partial());
}

// The packets of a long MP3 are read once and kept with the caches on disk: a later session moves
// to a late stretch by that record, without reading the file whole, and renders there what the
// whole file renders. A damaged record is read anew and written again, one of another form is
// left alone, and the record of a file since replaced by another of the same length is not used.
TEST(ImportAudioRange, ALateStretchOfAnMp3MovesByThePacketsKeptOnDisk) {
    if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
    TempFolder folder;
    daw::testsupport::ScopedEnv env;
    env.set("XDG_CACHE_HOME", (folder / "cache").string());
    detail::PacketIndexKeeping& keeping = detail::packet_index_keeping();
    // This short file's packets are kept as a long one's are, though it was made just now.
    struct Lowered {
        detail::PacketIndexKeeping& keeping;
        std::uint64_t bytes = keeping.min_file_bytes.exchange(0);
        std::int64_t settle = keeping.settle_nanoseconds.exchange(0);
        ~Lowered() {
            keeping.min_file_bytes = bytes;
            keeping.settle_nanoseconds = settle;
        }
    } lowered{keeping};
    const fs::path file = folder / "long.mp3";
    // Pink noise of a seed at a variable bit rate: packets of every size.
    const auto make = [&](const fs::path& to, int seed, int quality) {
        const fs::path noise = folder / fmt::format("noise-{}.wav", seed);
        ASSERT_TRUE(ffmpeg(fmt::format("-f lavfi -i anoisesrc=d=60:c=pink:a=0.3:seed={} -ac 2 '{}'", seed, noise.string())));
        ASSERT_TRUE(encode(noise, to, fmt::format("-ar 48000 -c:a libmp3lame -q:a {}", quality)));
    };
    make(file, 1, 6);
    Project project = daw::model::project_new("p", kRate, 120);
    const auto describe = [&] {
        const std::string bytes = read_bytes(file);
        auto decoded = decode_audio_file(1ull << 32, bytes, file, 8000);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        project.audio_sources = {AudioSource{{1}, "long.mp3", decoded->source_sample_rate, 2, decoded->source_frames,
                                             content_key_of(bytes)}};
    };
    describe();
    daw::model::Track track = daw::model::track_new({1}, "a");
    track.clips.push_back(clip(1, 1, 0.0, 0.0, 60.0));
    project.tracks.push_back(track);

    ExportSettings settings;
    settings.start = static_cast<std::uint64_t>(47.3 * kRate);
    settings.frames = static_cast<std::uint64_t>(1.2 * kRate);
    settings.block_size = 1000;
    // The late stretch as a session renders it; how many files it read whole for their packets.
    const auto render_late = [&](const RenderedRange& expected) -> std::uint64_t {
        const std::uint64_t before = keeping.files_read.load();
        AudioCache cache = open_audio_cache();
        auto part = import_audio_range(project, cache, folder.path, settings.start, settings.start + *settings.frames);
        EXPECT_TRUE(part.has_value()) << part.error().message();
        if (!part) return 0;
        EXPECT_TRUE(part->at({1})->partial());
        const RenderedRange got = render(project, *part, settings);
        EXPECT_EQ(got.left.size(), *settings.frames);
        EXPECT_TRUE(got.left == expected.left);
        EXPECT_TRUE(got.right == expected.right);
        return keeping.files_read.load() - before;
    };
    const auto whole_render = [&] {
        AudioCache cache = open_audio_cache();
        auto whole = import_audio_files(project, cache, folder.path);
        EXPECT_TRUE(whole.has_value()) << whole.error().message();
        return render(project, *whole, settings);
    };
    // The whole render's pieces too move by the packets: the file is read for them once.
    const std::uint64_t at_start = keeping.files_read.load();
    const RenderedRange first = whole_render();
    render_late(first);
    EXPECT_EQ(keeping.files_read.load() - at_start, 1u);
    const auto kept_files = [&] {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder / "cache" / "sonavel" / "packet-indexes"))
            files.push_back(entry.path());
        return files;
    };
    ASSERT_EQ(kept_files().size(), 1u);
    const fs::path record = kept_files().front();
    detail::forget_indexed_files();
    EXPECT_EQ(render_late(first), 0u);

    std::string damaged = read_bytes(record);
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x10);
    write_bytes(record, damaged);
    detail::forget_indexed_files();
    EXPECT_EQ(render_late(first), 1u);
    EXPECT_TRUE(detail::parse_packet_index(read_bytes(record)).has_value());
    write_bytes(record, "another program's notes\n");
    detail::forget_indexed_files();
    EXPECT_EQ(render_late(first), 1u);
    EXPECT_EQ(read_bytes(record), "another program's notes\n");
    fs::remove(record);
    detail::forget_indexed_files();

    // Replaced by another noise at another bit rate, of the same length, after its packets were
    // kept: the record of the file before is there when a session renders the late stretch.
    EXPECT_EQ(render_late(first), 1u);
    const std::string stale = read_bytes(record);
    const std::uint64_t length = project.audio_sources[0].duration_frames;
    const fs::path other = folder / "other.mp3";
    make(other, 2, 2);
    fs::rename(other, file);
    describe();
    ASSERT_EQ(project.audio_sources[0].duration_frames, length);
    const RenderedRange second = whole_render();
    ASSERT_FALSE(second.left == first.left);
    detail::forget_indexed_files();
    write_bytes(record, stale);
    EXPECT_EQ(render_late(second), 1u);
    const auto now = file_stamp_at(file);
    ASSERT_TRUE(now.has_value());
    auto kept = detail::parse_packet_index(read_bytes(record));
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(kept->stamp.same_file_state(*now));
}
