#include "graph/audio_range.hpp"

#include <gtest/gtest.h>

#include "audio_fixtures.hpp"
#include "graph/audio_import.hpp"
#include "graph/export.hpp"
#include "graph/source_prep_graph.hpp"
#include "model/time_curves.hpp"

using namespace daw::graph;
using namespace daw::graph::testing;
using daw::model::AudioSource;
using daw::model::Clip;
using daw::model::Project;

namespace {

constexpr std::uint32_t kRate = 48000;

// A project over three sources in `folder`: a 20 s stereo file at 44100 Hz played whole and as a
// quieter, faded excerpt; a 20 s mono file at the project's rate under a transposed clip; and a
// short file under a warped clip, which is rendered ahead and so always read whole.
Project project_in(const TempFolder& folder) {
    Project project = daw::model::project_new("p", kRate, 120);
    const auto add_source = [&](std::uint64_t id, const char* name, std::string bytes, std::uint32_t rate,
                                std::uint16_t channels, std::uint64_t frames) {
        write_bytes(folder / name, bytes);
        project.audio_sources.push_back(AudioSource{{id}, name, rate, channels, frames, content_key_of(bytes)});
    };
    add_source(1, "long44.wav", sine_wav(44100, 2, 882000, 431.0), 44100, 2, 882000);
    add_source(2, "long48.wav", sine_wav(kRate, 1, 960000, 97.0), kRate, 1, 960000);
    add_source(3, "short.wav", sine_wav(kRate, 1, kRate, 200.0), kRate, 1, kRate);

    const auto clip = [](std::uint64_t id, std::uint64_t source, double start, double offset, double duration) {
        Clip c;
        c.id = {id};
        c.name = "c";
        c.source_id = {source};
        c.timeline_start_sec = start;
        c.source_offset_sec = offset;
        c.duration_sec = duration;
        c.warp_map = daw::model::identity_warp_map(duration);
        return c;
    };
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
    auto whole = import_audio_files(project, whole_cache, folder.path());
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
        auto part = import_audio_range(project, cache, folder.path(), settings.start - settings.pre_roll,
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
    auto most = import_audio_range(project, cache, folder.path(), 0, UINT64_MAX);
    ASSERT_TRUE(most.has_value());
    EXPECT_FALSE(most->at({1})->partial());
    EXPECT_TRUE(cache.entries.contains({project.audio_sources[0].content_hash, kRate}));
}

TEST(ImportAudioRange, AFileThatChangedSinceItWasRecordedIsRefused) {
    TempFolder folder;
    const Project project = project_in(folder);
    // Same length and format, other samples.
    write_bytes(folder / "long44.wav", sine_wav(44100, 2, 882000, 433.0));
    AudioCache cache = open_audio_cache();
    auto part = import_audio_range(project, cache, folder.path(), 48000, 96000);
    ASSERT_FALSE(part.has_value());
    EXPECT_EQ(part.error().message(),
              "audio import failed: source 1 changed or its stored metadata does not match: long44.wav");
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
