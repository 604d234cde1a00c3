/*
 * Tests the audio cache through its two steps: import_audio_cached looks a file up and reads or
 * decodes it where needed, and insert_cached_audio records the outcome and returns the shared
 * audio. Tests that need to see whether a file was known, only hashed or decoded call the first
 * step on its own, which leaves its outcome unrecorded; the others go through the import helper.
 * Eviction is driven by small byte limits and by who still holds the audio. The last test covers
 * MemoryBudget, which makes threads wait for room.
 */
#include "graph/audio_cache.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

#include "audio_fixtures.hpp"
#include "testsupport/wait.hpp"

using namespace daw::graph;
using namespace daw::graph::testing;

namespace {

// Runs one import the way the import driver does: worker step, then recording.
AudioResult<ImportedAudio> import(AudioCache& cache, const fs::path& path, std::uint32_t rate, std::uint64_t id = 1) {
    auto outcome = import_audio_cached(cache, path, rate);
    if (!outcome) return std::unexpected(outcome.error());
    // Copied out first, because the next call moves the outcome that the path lives in.
    const fs::path canonical = outcome->path;
    return insert_cached_audio(cache, id, canonical, std::move(*outcome), rate);
}

// False for a failed import as well, so a test expecting false checks separately that the import
// succeeded.
bool is_known(const AudioResult<ImportOutcome>& outcome) {
    return outcome && std::holds_alternative<ImportOutcome::Known>(outcome->result);
}
// An Identified outcome without decoded audio means the content was matched to audio the cache
// already had.
bool was_decoded(const AudioResult<ImportOutcome>& outcome) {
    return outcome && std::holds_alternative<ImportOutcome::Identified>(outcome->result) &&
           std::get<ImportOutcome::Identified>(outcome->result).decoded.has_value();
}

}  // namespace

TEST(AudioCache, OpenedCacheHasTheDefaultLimits) {
    const AudioCache cache = open_audio_cache();
    // The limits are 2^30 bytes for one file and 2^32 bytes for decoded audio.
    EXPECT_EQ(cache.max_file_bytes, 1073741824u);
    EXPECT_EQ(cache.max_decoded_bytes, 4294967296u);
    EXPECT_EQ(cache.used_bytes, 0u);
    EXPECT_EQ(cache.clock, 0u);
}

TEST(AudioCache, UnchangedFileIsServedWithoutDecodingAndOtherRatesDecodeAgain) {
    TempFolder folder;
    write_bytes(folder / "a.wav", sine_wav(44100, 2, 4410));
    AudioCache cache = open_audio_cache();
    auto first = import(cache, folder / "a.wav", 44100, 7);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_EQ(first->id, 7u);
    EXPECT_EQ(first->path, fs::canonical(folder / "a.wav"));
    EXPECT_EQ(first->content_key, content_key_of(read_bytes(folder / "a.wav")));
    EXPECT_EQ(first->channels, 2u);
    EXPECT_EQ(first->source_frames, 4410u);
    // Decoded audio is charged at four bytes a sample: 4 * 2 channels * 4410 frames = 35280 bytes.
    EXPECT_EQ(cache.used_bytes, 4u * 2 * 4410);

    // Another spelling of the same path is the same file.
    const fs::path other_spelling = folder.path / "." / "a.wav";
    EXPECT_TRUE(is_known(import_audio_cached(cache, other_spelling, 44100)));
    auto second = import(cache, other_spelling, 44100, 8);
    ASSERT_TRUE(second.has_value());
    // Compares pointers: both imports share one decoded buffer, though each has its own id.
    EXPECT_EQ(second->audio, first->audio);
    // Three lookups have run by now but only two recordings, so it is the recording that advances
    // the clock.
    EXPECT_EQ(cache.clock, 2u);
    EXPECT_EQ(cache.entries.begin()->second.last_used, 2u);

    // This outcome is dropped, so the import that follows has to decode for 48000 Hz once more.
    EXPECT_TRUE(was_decoded(import_audio_cached(cache, folder / "a.wav", 48000)));
    auto at_48k = import(cache, folder / "a.wav", 48000);
    ASSERT_TRUE(at_48k.has_value());
    EXPECT_EQ(at_48k->source_frames, 4410u);
    EXPECT_EQ(at_48k->source_sample_rate, 44100u);
    EXPECT_EQ(at_48k->audio->sample_rate, 48000u);
    // The length follows the new rate, 4410 * 48000 / 44100 = 4800 frames, while the source fields
    // keep the file's own figures.
    EXPECT_EQ(at_48k->audio->frames(), 4800u);
    // The same content at two rates takes two entries.
    EXPECT_EQ(cache.entries.size(), 2u);
}

TEST(AudioCache, CopiedFileIsHashedButNotDecoded) {
    TempFolder folder;
    write_bytes(folder / "a.wav", sine_wav(44100, 1, 1000));
    fs::copy_file(folder / "a.wav", folder / "b.wav");
    AudioCache cache = open_audio_cache();
    auto a = import(cache, folder / "a.wav", 44100);
    ASSERT_TRUE(a.has_value());
    // The lookup runs apart from the recording so that the outcome can be inspected before it is
    // moved away.
    auto outcome = import_audio_cached(cache, folder / "b.wav", 44100);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(std::holds_alternative<ImportOutcome::Identified>(outcome->result));
    EXPECT_FALSE(std::get<ImportOutcome::Identified>(outcome->result).decoded.has_value());
    auto b = insert_cached_audio(cache, 2, outcome->path, std::move(*outcome), 44100);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->audio, a->audio);
    // Entries go by content and file stamps by path, so the copy adds a stamp but no entry.
    EXPECT_EQ(cache.entries.size(), 1u);
    EXPECT_EQ(cache.files.size(), 2u);
    for (const auto& [path, stamp] : cache.files) EXPECT_EQ(stamp.content_key, a->content_key) << path;
    EXPECT_TRUE(cache.files.contains(fs::canonical(folder / "b.wav").string()));
}

TEST(AudioCache, ChangedFilesAreReadAgainEvenWithEqualSizeAndModificationTime) {
    TempFolder folder;
    const fs::path path = folder / "a.wav";
    write_bytes(path, sine_wav(44100, 1, 1000, 440.0));
    AudioCache cache = open_audio_cache();
    ASSERT_TRUE(import(cache, path, 44100).has_value());
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // utimensat puts the access and modification times back, but the status-change time moves on
    // with every such call, so it still differs from the recorded one.
    const auto restore_mtime = [&] {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    // Status-change times tick with the kernel's coarse clock; let one tick pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));

    // Rewritten in place: same inode, same size, modification time put back.
    write_bytes(path, sine_wav(44100, 1, 1000, 880.0));
    restore_mtime();
    auto rewritten = import_audio_cached(cache, path, 44100);
    EXPECT_TRUE(was_decoded(rewritten));
    // Recorded so that the next step starts from a stamp and an entry for the 880 Hz content.
    ASSERT_TRUE(insert_cached_audio(cache, 1, rewritten->path, std::move(*rewritten), 44100).has_value());

    // Replaced by another file renamed over it, again with the old size and time.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The new file has an inode of its own, which the rename carries over to the old path.
    write_bytes(folder / "new.wav", sine_wav(44100, 1, 1000, 220.0));
    fs::rename(folder / "new.wav", path);
    restore_mtime();
    // The outcome is not recorded, so the import below decodes the 220 Hz content again and stores
    // it.
    EXPECT_TRUE(was_decoded(import_audio_cached(cache, path, 44100)));

    // A new modification time with the same content: read and hashed, not decoded.
    ASSERT_TRUE(import(cache, path, 44100).has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    write_bytes(path, read_bytes(path));
    auto touched = import_audio_cached(cache, path, 44100);
    ASSERT_TRUE(touched.has_value());
    // Neither known nor decoded leaves the middle case: the stamp no longer matched, but the hash
    // led to an existing entry.
    EXPECT_FALSE(is_known(touched));
    EXPECT_FALSE(was_decoded(touched));
}

TEST(AudioCache, FileByteLimitIsInclusive) {
    TempFolder folder;
    const std::string bytes = sine_wav(44100, 1, 500);
    write_bytes(folder / "a.wav", bytes);
    // The 500 mono frames decode to 2000 bytes, far below the second limit, so only the file limit
    // can refuse here.
    AudioCache exact = new_audio_cache(bytes.size(), 1 << 20);
    EXPECT_TRUE(import(exact, folder / "a.wav", 44100).has_value());
    AudioCache smaller = new_audio_cache(bytes.size() - 1, 1 << 20);
    auto refused = import(smaller, folder / "a.wav", 44100);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "audio import failed: file exceeds import byte limit");
    // A refused file leaves no stamp behind.
    EXPECT_TRUE(smaller.files.empty());
}

TEST(AudioCache, MissingFilesAndFoldersAreIoErrors) {
    TempFolder folder;
    AudioCache cache = open_audio_cache();
    auto missing = import(cache, folder / "nothing.wav", 44100);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, AudioError::Kind::Io);
    EXPECT_EQ(missing.error().message(), "No such file or directory");
    EXPECT_EQ(missing.error().cause(), std::nullopt);  // the message is the system error itself
    auto directory = import(cache, folder.path, 44100);
    ASSERT_FALSE(directory.has_value());
    EXPECT_EQ(directory.error().kind, AudioError::Kind::Io);
}

TEST(AudioCache, EvictsTheLeastRecentlyUsedEntryNobodyHolds) {
    TempFolder folder;
    // Each file gets its own frequency, since equal contents would share one entry and nothing
    // would need evicting.
    for (int i = 0; i < 3; ++i) write_bytes(folder / fmt::format("{}.wav", i), sine_wav(44100, 1, 1000, 200.0 + 100 * i));
    // Room for two files of 1000 mono frames.
    AudioCache cache = new_audio_cache(1 << 20, 8000);
    // The returned audio is a temporary that is gone after the check, so the cache alone holds the
    // entry.
    ASSERT_TRUE(import(cache, folder / "0.wav", 44100).has_value());
    ASSERT_TRUE(import(cache, folder / "1.wav", 44100).has_value());
    ASSERT_TRUE(import(cache, folder / "0.wav", 44100).has_value());  // 0 is now the more recent
    // A third entry would bring the total to 12000 bytes, over the 8000 allowed. Entry 1 was last
    // used at clock 2 and entry 0 at clock 3, so 1 goes.
    ASSERT_TRUE(import(cache, folder / "2.wav", 44100).has_value());
    EXPECT_EQ(cache.entries.size(), 2u);
    EXPECT_EQ(cache.used_bytes, 8000u);
    // 1 was evicted: its file stamp stays, and the next import reads and decodes it again.
    EXPECT_EQ(cache.files.size(), 3u);
    // Only the lookup runs, so nothing is inserted that could push out 0 before the next check.
    EXPECT_TRUE(was_decoded(import_audio_cached(cache, folder / "1.wav", 44100)));
    EXPECT_TRUE(is_known(import_audio_cached(cache, folder / "0.wav", 44100)));
}

TEST(AudioCache, EntriesHeldElsewhereAreNeverEvicted) {
    TempFolder folder;
    for (int i = 0; i < 3; ++i) write_bytes(folder / fmt::format("{}.wav", i), sine_wav(44100, 1, 1000, 200.0 + 100 * i));
    AudioCache cache = new_audio_cache(1 << 20, 8000);
    std::vector<ImportedAudio> held;
    for (int i = 0; i < 3; ++i) {
        auto imported = import(cache, folder / fmt::format("{}.wav", i), 44100);
        ASSERT_TRUE(imported.has_value());
        // The copy shares ownership of the decoded audio, which is what keeps the entry from
        // eviction.
        held.push_back(*imported);
    }
    // With every entry held, the total is let past the limit: 3 * 4000 = 12000 bytes against 8000.
    EXPECT_EQ(cache.entries.size(), 3u);
    EXPECT_EQ(cache.used_bytes, 12000u);
    // A weak reference (the prepared-clip cache's kind) does not hold an entry.
    std::weak_ptr<const DecodedAudio> weak = held[0].audio;
    held.clear();
    write_bytes(folder / "3.wav", sine_wav(44100, 1, 1000, 900.0));
    // A fourth entry would make 16000 bytes. Nothing is held any more, so the two oldest entries
    // go and 8000 bytes remain.
    ASSERT_TRUE(import(cache, folder / "3.wav", 44100).has_value());
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(cache.entries.size(), 2u);
}

TEST(AudioCache, AudioThatLeftTheCacheDuringImportIsAnError) {
    TempFolder folder;
    write_bytes(folder / "a.wav", sine_wav(44100, 1, 100));
    AudioCache cache = open_audio_cache();
    ASSERT_TRUE(import(cache, folder / "a.wav", 44100).has_value());
    auto known = import_audio_cached(cache, folder / "a.wav", 44100);
    ASSERT_TRUE(is_known(known));
    cache.entries.clear();  // as an eviction by an earlier insertion of the same batch would
    // Recording a known outcome relies on the entry still being in the cache, so it fails once the
    // entry has gone.
    auto inserted = insert_cached_audio(cache, 1, known->path, std::move(*known), 44100);
    ASSERT_FALSE(inserted.has_value());
    EXPECT_EQ(inserted.error().message(), "audio import failed: audio left the cache during import");
}

TEST(MemoryBudget, AdmitsAFileAloneEvenWhenItIsTooBig) {
    MemoryBudget budget(100);
    budget.acquire(1000);  // alone: admitted
    // Atomic because the other thread writes it while this one reads.
    std::atomic<bool> second_in{false};
    std::thread other([&] {
        budget.acquire(10);
        second_in = true;
        budget.release(10);
    });
    // Waits until the other thread is really blocked in acquire; otherwise the flag could be false
    // merely because that thread had not started.
    ASSERT_TRUE(daw::testsupport::eventually([&] { return budget.waiting() == 1; }));
    EXPECT_FALSE(second_in.load());  // waits for room
    budget.release(1000);
    other.join();
    EXPECT_TRUE(second_in.load());
    // The second acquire got in only after the first release, so the two were not in at once.
    EXPECT_EQ(budget.peak_files(), 1u);

    MemoryBudget roomy(100);
    roomy.acquire(40);
    // 40 + 40 = 80 fits into 100, so this returns at once; if it blocked, no other thread could
    // release it.
    roomy.acquire(40);
    EXPECT_EQ(roomy.peak_files(), 2u);
}
