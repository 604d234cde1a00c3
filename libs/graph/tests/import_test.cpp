/*
 * Checks importing audio files from disk, singly, in batches and as the sources of a project. Each
 * test that needs files writes them into its own TempFolder, imports them through an AudioCache
 * and compares the results, the cache's entries or the exact error text. Results carry either a
 * value or an error, so has_value is asserted before a value is read. Batch results keep the place
 * of their requests, while cache entries are keyed by content key and target rate. Project tests
 * go one step further and compare what is read with the metadata the project stores.
 */
#include "graph/audio_import.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "audio_fixtures.hpp"
#include "graph/missing_source.hpp"
#include "model/project.hpp"

using namespace daw::graph;
using namespace daw::graph::testing;

TEST(ImportFileList, OneResultPerRequestInRequestOrder) {
    TempFolder folder;
    write_bytes(folder / "a.wav", sine_wav(44100, 1, 300));
    write_bytes(folder / "c.wav", sine_wav(44100, 2, 500));
    AudioCache cache = open_audio_cache();
    // b.wav is never written, so the middle request must fail with an Io error in its own slot
    // without shifting or stopping its neighbours.
    const std::vector<ImportRequest> requests{{11, folder / "a.wav"}, {12, folder / "b.wav"}, {13, folder / "c.wav"}};
    auto results = import_file_list(cache, requests, 48000, 8);
    ASSERT_EQ(results.size(), 3u);
    ASSERT_TRUE(results[0].has_value());
    EXPECT_EQ(results[0]->id, 11u);
    // source_frames counts frames at the file's own 44100 Hz, so it stays 300 although the audio
    // itself is converted to 48000 Hz.
    EXPECT_EQ(results[0]->source_frames, 300u);
    EXPECT_EQ(results[0]->audio->sample_rate, 48000u);
    ASSERT_FALSE(results[1].has_value());
    EXPECT_EQ(results[1].error().kind, AudioError::Kind::Io);
    ASSERT_TRUE(results[2].has_value());
    EXPECT_EQ(results[2]->id, 13u);
    EXPECT_EQ(results[2]->channels, 2u);
    // Recorded in request order: a before c.
    EXPECT_LT(cache.entries.at({results[0]->content_key, 48000}).last_used,
              cache.entries.at({results[2]->content_key, 48000}).last_used);

    EXPECT_TRUE(import_file_list(cache, {}, 48000, 8).empty());
}

// The rate is checked before any path: missing.wav gets the same rate error as the existing file,
// not an error about a missing one.
TEST(ImportFileList, UnsupportedRateFailsEveryFileWithoutOpeningAny) {
    TempFolder folder;
    write_bytes(folder / "a.wav", sine_wav(44100, 1, 300));
    AudioCache cache = open_audio_cache();
    for (std::uint32_t rate : {0u, 7999u, 384001u}) {
        auto results = import_file_list(cache, {{1, folder / "a.wav"}, {2, folder / "missing.wav"}}, rate, 4);
        ASSERT_EQ(results.size(), 2u);
        for (const auto& result : results) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message(), "audio import failed: unsupported project sample rate");
        }
    }
    // An empty file index confirms that the refusal left no record of a.wav, which could have been
    // read.
    EXPECT_TRUE(cache.files.empty());
}

TEST(ImportFileList, ManyFilesAcrossWorkersWithProgressAndSharedContent) {
    TempFolder folder;
    std::vector<ImportRequest> requests;
    // Files come in groups of three that share a channel count, and the third takes the frequency
    // of the second. For i = 5 the tone is 100 + 10 * 4 = 140 Hz in stereo, exactly as for i = 4,
    // so both files have the same bytes.
    for (std::uint64_t i = 0; i < 24; ++i) {
        const fs::path path = folder / fmt::format("{}.wav", i);
        // Every third file repeats the content of the one before it.
        write_bytes(path, sine_wav(44100, static_cast<std::uint16_t>(1 + (i / 3) % 2), 2000, 100.0 + 10.0 * static_cast<double>(i - (i % 3 == 2))));
        requests.push_back({100 + i, path});
    }
    AudioCache cache = open_audio_cache();
    std::atomic<std::uint64_t> progress{0};
    auto results = import_file_list(cache, requests, 44100, 8, &progress);
    // Progress counts requests, not distinct contents: the 8 repeated files are counted too.
    EXPECT_EQ(progress.load(), 24u);
    ASSERT_EQ(results.size(), 24u);
    for (std::uint64_t i = 0; i < 24; ++i) {
        ASSERT_TRUE(results[i].has_value()) << results[i].error().message();
        EXPECT_EQ(results[i]->id, 100 + i);
        // The result holds the canonical path, so a temporary folder reached through a symbolic
        // link would not compare equal to the path as requested.
        EXPECT_EQ(results[i]->path, fs::canonical(requests[i].path));
    }
    EXPECT_EQ(results[2]->audio, results[1]->audio);
    // 8 groups with 2 distinct contents each, all at one rate, give 16 entries for 24 files.
    EXPECT_EQ(cache.entries.size(), 16u);

    // A second batch of the same files is served from the index.
    auto again = import_file_list(cache, requests, 44100, 3);
    for (std::uint64_t i = 0; i < 24; ++i) EXPECT_EQ(again[i]->audio, results[i]->audio);
}

// A budget of 1 is less than any of these files needs. It may limit how much is worked on at once,
// but it must not refuse a file or leave one waiting forever for room.
TEST(ImportFileList, TinyMemoryBudgetStillImportsEveryFile) {
    TempFolder folder;
    std::vector<ImportRequest> requests;
    for (std::uint64_t i = 0; i < 6; ++i) {
        write_bytes(folder / fmt::format("{}.wav", i), sine_wav(44100, 2, 20000, 300.0 + static_cast<double>(i)));
        requests.push_back({i, folder / fmt::format("{}.wav", i)});
    }
    AudioCache cache = open_audio_cache();
    std::atomic<std::uint64_t> progress{0};
    auto results = import_file_list(cache, requests, 48000, 6, &progress, /*memory_budget=*/1);
    for (const auto& result : results) ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(progress.load(), 6u);
}

TEST(ImportOneFile, ImportsASingleFile) {
    TempFolder folder;
    write_bytes(folder / "a.wav", sine_wav(22050, 1, 2205));
    AudioCache cache = open_audio_cache();
    auto one = import_one_file(cache, 1, folder / "a.wav", 44100);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->source_sample_rate, 22050u);
    // Doubling the rate doubles the frames: 2205 * 44100 / 22050 = 4410.
    EXPECT_EQ(one->audio->frames(), 4410u);
    auto missing = import_one_file(cache, 1, folder / "none.wav", 44100);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), (folder / "none.wav").string() + ": No such file or directory");
}

// hardware_concurrency may return 0 when the number is not known, and 4 workers are expected then.
// Otherwise 6 threads give 6 workers and 16 give 8.
TEST(ImportWorkerCount, IsTheParallelismCappedAtEight) {
    const std::size_t available = std::thread::hardware_concurrency();
    EXPECT_EQ(import_worker_count(), available == 0 ? 4u : std::min<std::size_t>(available, 8));
}

TEST(ImportAudioFiles, LoadsSourcesCheckedAgainstTheirStoredMetadata) {
    TempFolder folder;
    write_bytes(folder / "a.wav", sine_wav(44100, 2, 4410));
    write_bytes(folder / "b.wav", sine_wav(48000, 1, 960));
    const std::string key_a = content_key_of(read_bytes(folder / "a.wav"));
    const auto project_with = [&](std::vector<daw::model::AudioSource> sources) {
        daw::model::Project project = daw::model::project_new("p", 48000, 120.0);
        for (auto& source : sources) project.audio_sources.push_back(std::move(source));
        return project;
    };
    // One path relative to the base folder, one absolute; the second without a stored hash.
    const daw::model::AudioSource a{{5}, "a.wav", 44100, 2, 4410, key_a};
    const daw::model::AudioSource b{{9}, folder / "b.wav", 48000, 1, 960, ""};
    AudioCache cache = open_audio_cache();
    auto loaded = import_audio_files(project_with({a, b}), cache, folder.path);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    ASSERT_EQ(loaded->size(), 2u);
    EXPECT_EQ(loaded->at({5})->sample_rate, 48000u);
    // The project runs at 48000 Hz, so 4410 frames at 44100 Hz become 4800, while the second
    // source is already at that rate and keeps its 960.
    EXPECT_EQ(loaded->at({5})->frames(), 4800u);
    EXPECT_EQ(loaded->at({9})->frames(), 960u);

    struct Case {
        std::function<void(daw::model::AudioSource&)> change;
    };
    // Each change starts from a fresh copy of the valid source, so exactly one stored value
    // disagrees with the file at a time. The intact source 9 comes first in the project, so the
    // error has to name the source that failed, not simply the first.
    for (const Case& c : std::vector<Case>{
             {[](auto& s) { s.sample_rate = 48000; }},
             {[](auto& s) { s.channels = 1; }},
             {[](auto& s) { s.content_hash = "sha256:" + std::string(64, '0'); }},
         }) {
        daw::model::AudioSource changed = a;
        c.change(changed);
        auto refused = import_audio_files(project_with({b, changed}), cache, folder.path);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(),
                  "audio import failed: source 5 changed or its stored metadata does not match: a.wav" +
                      trouble_advice(SourceTrouble::Changed));
    }

    // A source that cannot be read is named by its ID and its path as the project holds it. (The
    // small byte limit only keeps a reader that forgets to refuse a device from reading long.)
    AudioCache small = new_audio_cache(1 << 20, 1 << 24);
    // The valid source 5 precedes the unreadable one and fits the small limits, so the error can
    // only come from source 9. An absolute path such as /dev/zero replaces the base folder when
    // the two are joined.
    for (const auto& [path, reason] : std::vector<std::pair<std::string, std::string>>{
             {"gone.wav", "No such file or directory (the audio file is missing: put it back at that path; \"orvo "
                          "collect\" copies a project's audio from outside its folder into it, so that the audio "
                          "moves with the project)"},
             {"/dev/zero", "not a regular file"}}) {
        daw::model::AudioSource unreadable = b;
        unreadable.path = path;
        auto first_error = import_audio_files(project_with({a, unreadable}), small, folder.path);
        ASSERT_FALSE(first_error.has_value());
        EXPECT_EQ(first_error.error().kind, AudioError::Kind::Io);
        EXPECT_EQ(first_error.error().message(), "source 9 (" + path + "): " + reason);
    }

    // The same source twice means ID 5 twice, which makes the project itself invalid. The import
    // error passes on the model's message unchanged and must carry model_error for this kind.
    auto invalid = import_audio_files(project_with({a, a}), cache, folder.path);
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error().kind, AudioError::Kind::Model);
    EXPECT_EQ(invalid.error().message(), invalid.error().model_error->message());
}

// A project saved while a cut ADPCM file was read with silence up to its header's length still
// plays: the file is the one recorded (its content key), so what it reads to now plays, made up
// with silence to the length the clips were placed against. Recorded whole and found cut, it is
// refused as damaged.
TEST(ImportAudioFiles, TheRecordedFileReadToANewLengthPlaysInTheRecordedLength) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempFolder folder;
    write_bytes(folder / "src.wav", sine_wav(22050, 1, 22050, 441.0, 0.5));
    ASSERT_TRUE(ffmpeg("-i '" + (folder / "src.wav").string() + "' -c:a adpcm_ima_wav '" + (folder / "whole.wav").string() + "'"));
    std::string bytes = read_bytes(folder / "whole.wav");
    // Decoding at the file's own 22050 Hz avoids rate conversion, so samples and frame counts can
    // be compared exactly further down.
    auto whole = decode_audio_file(1 << 30, bytes, folder / "whole.wav", 22050);
    ASSERT_TRUE(whole.has_value()) << whole.error().message();
    bytes.resize(bytes.size() - 700);
    write_bytes(folder / "cut.wav", bytes);
    auto cut = decode_audio_file(1 << 30, bytes, folder / "cut.wav", 22050);
    ASSERT_TRUE(cut.has_value()) << cut.error().message();
    ASSERT_LT(cut->source_frames, whole->source_frames);

    daw::model::Project project = daw::model::project_new("p", 22050, 120.0);
    // The stored key is that of the cut file but the stored length is that of the whole one: the
    // content matches and only the frame count disagrees.
    project.audio_sources.push_back({{1}, "cut.wav", 22050, 1, whole->source_frames, content_key_of(bytes)});
    AudioCache cache = open_audio_cache();
    auto loaded = import_audio_files(project, cache, folder.path);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    // The expected channel is every sample the cut file still yields, followed by zeros up to the
    // recorded length.
    std::vector<float> expected = cut->audio->channels[0];
    expected.resize(whole->source_frames, 0.0f);
    EXPECT_EQ(loaded->at({1})->channels[0], expected);

    // Now the key disagrees as well, as with a replaced file, but the header proves the loss:
    // 11264 - 700 = 10564 bytes. The advice is therefore the one for Unreadable, not for Changed.
    // The cache has already served this file above, and that must not bypass the check.
    project.audio_sources[0].content_hash = content_key_of(read_bytes(folder / "whole.wav"));
    auto refused = import_audio_files(project, cache, folder.path);
    ASSERT_FALSE(refused.has_value());
    // The recorded file lost its end: damaged, told by its header, not another file.
    EXPECT_EQ(refused.error().message(),
              "audio import failed: source 1 (cut.wav): the file is cut short: its WAV header gives 11264 bytes of "
              "audio but the file holds 10564" +
                  trouble_advice(SourceTrouble::Unreadable));
}
