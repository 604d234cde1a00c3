/*
 * Turns a path into decoded audio in two stages, so that many threads can read files while one
 * thread writes the cache. import_audio_cached opens and stamps a file, then looks the stamp up.
 * It reads, hashes and decodes only what the cache can't answer, leaving the cache untouched and
 * handing back an ImportOutcome. insert_cached_audio then records that outcome, evicts entries to
 * make room and gives out shared audio. It must not run while another thread uses the same cache,
 * because AudioCache has no lock. MemoryBudget has its own lock and holds readers back until their
 * estimated memory fits.
 */
#include "graph/audio_cache.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>
#include <vector>

#include "core/read_file.hpp"
#include "graph/decode_detail.hpp"
#include "graph/measure_source.hpp"
#include "core/unicode.hpp"

namespace daw::graph {
namespace {

std::int64_t nanoseconds(const timespec& t) {
    // The seconds are widened before the multiplication so it runs in 64 bits: 2 s and 5 ns give
    // 2'000'000'005.
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::unexpected<AudioError> io_failure(int error_number) {
    return std::unexpected(AudioError::io(std::error_code(error_number, std::system_category())));
}

// Reads from the start to the end of the file, at most `limit` bytes. The buffer is sized to
// the measured size once; only a file that grew since it was measured makes it larger.
AudioResult<std::string> read_all(int fd, std::uint64_t expected_size, std::uint64_t limit) {
    std::string bytes;
    // Taking the smaller value keeps a very large measured size from allocating more than the
    // limit.
    bytes.resize(static_cast<std::size_t>(std::min(expected_size, limit)));
    std::vector<char> probe;
    std::size_t have = 0;
    for (;;) {
        // Worked out afresh on each pass, since the append below may move the string's storage.
        char* into = bytes.data() + have;
        std::size_t want = bytes.size() - have;
        // A full buffer doesn't prove the end of the file, only a read of 0 bytes does. With 100
        // bytes expected and a limit of 1000, the first read may fill all 100 and the next goes to
        // the probe: 0 ends the loop, more means the file grew.
        if (want == 0) {
            if (have >= limit) break;
            probe.resize(65536);
            into = probe.data();
            want = static_cast<std::size_t>(std::min<std::uint64_t>(probe.size(), limit - have));
        }
        // pread takes its offset from `have`, so the descriptor's own position is neither used nor
        // moved, and a read that returns less than asked simply continues from there.
        const ssize_t n = ::pread(fd, into, want, static_cast<off_t>(have));
        if (n < 0) {
            if (errno == EINTR) continue;
            return io_failure(errno);
        }
        if (n == 0) break;
        // Appending keeps the string's size equal to `have` once the probe is in use, so later
        // passes go through the probe too.
        if (into == probe.data()) bytes.append(probe.data(), static_cast<std::size_t>(n));
        have += static_cast<std::size_t>(n);
    }
    // Drops the unread tail when the file turned out shorter than measured.
    bytes.resize(have);
    return bytes;
}

// Counts 4 bytes for each sample: two channels of 48000 samples give 384000. Insertion and
// eviction both use this figure, which keeps used_bytes in balance.
std::uint64_t sample_bytes(const DecodedAudio& audio) {
    std::uint64_t samples = 0;
    for (const auto& channel : audio.channels) samples += channel.size();
    return samples * 4;
}

}  // namespace

void FileHandle::close() {
    if (fd_ >= 0) ::close(fd_);
    // Resetting to -1 makes a second call harmless, which matters because the destructor calls
    // close again after an explicit one.
    fd_ = -1;
}

AudioCache new_audio_cache(std::uint64_t max_file_bytes, std::uint64_t max_decoded_bytes) {
    AudioCache cache;
    cache.max_file_bytes = max_file_bytes;
    cache.max_decoded_bytes = max_decoded_bytes;
    return cache;
}

AudioCache open_audio_cache() { return new_audio_cache(kDefaultMaxFileBytes, kDefaultMaxDecodedBytes); }

std::uint64_t MemoryBudget::default_bytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 when it can't tell, and that would become a huge number once cast to
    // unsigned.
    if (pages <= 0 || page_size <= 0) return 4294967296ull;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 2;
}

std::uint64_t MemoryBudget::estimate(std::uint64_t file_bytes, const std::filesystem::path& path,
                                     std::uint64_t max_decoded_bytes) {
    // Decoded floats relative to the file: at most 4x for PCM of 8 bits or more, a few times
    // more for lossless compression, up to about 25x for lossy formats at usual bit rates.
    const std::string extension = core::ascii_lower(path.extension().string());
    // Chosen from the file name alone. A 10 MB .wav counts as 10 + 2 * 40 = 90 MB, a .flac as 10 +
    // 2 * 80 = 170 MB and any other extension as 10 + 2 * 240 = 490 MB, unless max_decoded_bytes
    // is lower than the decoded part.
    std::uint64_t factor = 24;
    if (extension == ".wav" || extension == ".wave") factor = 4;
    else if (extension == ".flac") factor = 8;
    // Dividing by 64 leaves room for the largest factor, 24, and for the sum of three capped terms
    // in the return, so neither can overflow.
    const std::uint64_t cap = std::numeric_limits<std::uint64_t>::max() / 64;
    const std::uint64_t decoded = std::min(max_decoded_bytes, std::min(file_bytes, cap) * factor);
    // The file's bytes and the decoded channels, with as much again for a conversion to a
    // higher rate (a file is converted as it is decoded, so only the result is held whole).
    return std::min(file_bytes, cap) + 2 * std::min(decoded, cap);
}

void MemoryBudget::acquire(std::uint64_t bytes) {
    std::unique_lock guard(lock_);
    // The lock is given up only while the wait blocks, so a caller admitted at once never shows in
    // waiting().
    ++waiting_;
    // A lone oversized file can push in_use_ past limit_, so that is tested before the unsigned
    // subtraction. With a limit of 100 and 60 in use, 30 is admitted and 50 waits.
    changed_.wait(guard, [&] { return files_ == 0 || (in_use_ <= limit_ && bytes <= limit_ - in_use_); });
    --waiting_;
    in_use_ += bytes;
    ++files_;
    peak_files_ = std::max(peak_files_, files_);
}

// Must be given the same number that acquire was given, once for each acquire.
void MemoryBudget::release(std::uint64_t bytes) {
    {
        std::lock_guard guard(lock_);
        in_use_ -= std::min(bytes, in_use_);
        if (files_ > 0) --files_;
    }
    // Wakes all waiters because their sizes differ: a single one woken might still not fit while
    // another would.
    changed_.notify_all();
}

std::size_t MemoryBudget::peak_files() const {
    std::lock_guard guard(lock_);
    return peak_files_;
}

std::size_t MemoryBudget::waiting() const {
    std::lock_guard guard(lock_);
    return waiting_;
}

namespace {

// The whole file, refused past the cache's byte limit (also when it grew since it was opened);
// the file is closed once read.
AudioResult<std::string> read_within_limit(const AudioCache& cache, FileHandle& file, std::uint64_t size) {
    // One byte past the maximum is allowed in, so that an oversized file can be told from one
    // exactly at the limit: with a maximum of 1000, reading 1001 bytes proves the excess. The
    // largest value is left alone, as adding 1 would wrap to 0.
    const std::uint64_t limit =
        cache.max_file_bytes == std::numeric_limits<std::uint64_t>::max() ? cache.max_file_bytes : cache.max_file_bytes + 1;
    auto bytes = read_all(file.get(), size, limit);
    file.close();  // not held open while the bytes are hashed and decoded
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (bytes->size() > cache.max_file_bytes) return std::unexpected(AudioError::invalid("file exceeds import byte limit"));
    return bytes;
}

}  // namespace

namespace {

// Leaves content_key empty; the caller fills it in once the bytes are hashed or the key is known.
FileStamp stamp_of_status(const struct stat& info) {
    FileStamp stamp;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    stamp.taken = nanoseconds(now);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.modified = nanoseconds(info.st_mtim);
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.changed = nanoseconds(info.st_ctim);
    return stamp;
}

}  // namespace

AudioResult<OpenedAudioFile> open_audio_file(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(path, error);
    if (error) return std::unexpected(AudioError::io(error));

    auto opened = core::open_regular_file(canonical);
    if (!opened)
        return std::unexpected(AudioError::io(std::error_code(opened.error().error_number, std::system_category()),
                                              opened.error().reason));
    // Copied before release hands the descriptor over to the FileHandle, which closes it from then
    // on.
    const struct stat info = opened->status();
    FileHandle file(opened->release());
    return OpenedAudioFile{std::move(canonical), std::move(file), stamp_of_status(info)};
}

std::optional<FileStamp> file_stamp_at(const std::filesystem::path& path) {
    struct stat info {};
    // Any failure of stat gives none, not just a missing file.
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return stamp_of_status(info);
}

std::optional<std::string> known_content_key(const AudioCache& cache, const std::string& canonical, const FileStamp& now) {
    // A stale entry in the index doesn't end the search, since the record may still hold the
    // current state. An empty key counts as unknown.
    for (const auto* index : {&cache.files, &cache.recorded})
        if (auto known = index->find(canonical); known != index->end())
            if (known->second.same_file_state(now) && !known->second.content_key.empty()) return known->second.content_key;
    return std::nullopt;
}

// Call it after the rename on disk, as the new name is looked up here. The old entry goes in any
// case; if the new name isn't the same device and inode, the file is just not known there.
void rename_cached_file(AudioCache& cache, const std::filesystem::path& from, const std::filesystem::path& to) {
    auto known = cache.files.find(from.string());
    if (known == cache.files.end()) return;
    FileStamp stamp = known->second;
    cache.files.erase(known);
    struct stat info {};
    if (::stat(to.c_str(), &info) != 0 || static_cast<std::uint64_t>(info.st_dev) != stamp.device ||
        static_cast<std::uint64_t>(info.st_ino) != stamp.inode)
        return;
    // Only the status-change time is refreshed. Size and modification time stay as stamped, so a
    // later comparison still notices if they differ.
    stamp.changed = nanoseconds(info.st_ctim);  // a rename is a change of the file's status
    cache.files.insert_or_assign(to.string(), std::move(stamp));
}

AudioResult<ImportOutcome> import_audio_cached(const AudioCache& cache, const std::filesystem::path& path,
                                               std::uint32_t sample_rate, MemoryBudget* budget) {
    try {
        auto opened = open_audio_file(path);
        if (!opened) return std::unexpected(std::move(opened.error()));
        std::filesystem::path canonical = std::move(opened->canonical);
        FileHandle& file = opened->file;
        FileStamp stamp = opened->stamp;

        const std::string key_path = canonical.string();
        // A state of the file hashed before is read to be decoded, but not hashed again.
        const std::optional<std::string> known_key = known_content_key(cache, key_path, stamp);
        // Answered without reading the file or waiting for the budget. If the key is known but has
        // no entry at this rate, the file is read and decoded below.
        if (known_key && cache.entries.contains({*known_key, sample_rate}))
            return ImportOutcome{std::move(canonical), ImportOutcome::Known{*known_key}};

        // Refuses by the stamped size before waiting for admission; read_within_limit checks again
        // what was really read.
        if (stamp.size > cache.max_file_bytes)
            return std::unexpected(AudioError::invalid("file exceeds import byte limit"));

        const std::uint64_t admitted = budget ? MemoryBudget::estimate(stamp.size, canonical, cache.max_decoded_bytes) : 0;
        if (budget) budget->acquire(admitted);
        // Gives the admission back on every way out, exceptions included. Being declared before
        // `bytes`, it is destroyed after it, so the file's memory is freed before another file is
        // admitted.
        struct Release {
            MemoryBudget* budget;
            std::uint64_t bytes;
            ~Release() {
                if (budget) budget->release(bytes);
            }
        } release{budget, admitted};

        auto bytes = read_within_limit(cache, file, stamp.size);
        if (!bytes) return std::unexpected(std::move(bytes.error()));

        stamp.content_key = known_key ? *known_key : content_key_of(*bytes);
        ImportOutcome::Identified identified{stamp, std::nullopt};
        // The same content may already be cached from another path, in which case the outcome
        // carries the stamp without audio.
        if (!cache.entries.contains({stamp.content_key, sample_rate})) {
            auto decoded = decode_audio_file(cache.max_decoded_bytes, std::move(*bytes), canonical, sample_rate);
            if (!decoded) return std::unexpected(std::move(decoded.error()));
            identified.decoded = std::move(*decoded);
        }
        return ImportOutcome{std::move(canonical), std::move(identified)};
    } catch (const std::bad_alloc&) {
        return std::unexpected(AudioError::invalid("not enough memory to decode the file"));
    } catch (const std::length_error&) {
        return std::unexpected(AudioError::invalid("not enough memory to decode the file"));
    }
}

// Takes only the size limits from the cache: nothing is looked up, hashed or stored, and no budget
// is waited for.
AudioResult<CachedAudio> decode_for_measuring(const AudioCache& cache, const std::filesystem::path& path,
                                              std::uint32_t sample_rate, ChannelUse use) {
    try {
        auto opened = open_audio_file(path);
        if (!opened) return std::unexpected(std::move(opened.error()));
        if (opened->stamp.size > cache.max_file_bytes)
            return std::unexpected(AudioError::invalid("file exceeds import byte limit"));
        auto bytes = read_within_limit(cache, opened->file, opened->stamp.size);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        return detail::decode_file_bytes(cache.max_decoded_bytes, std::move(*bytes), opened->canonical, sample_rate, use);
    } catch (const std::bad_alloc&) {
        return std::unexpected(AudioError::invalid("not enough memory to decode the file"));
    } catch (const std::length_error&) {
        return std::unexpected(AudioError::invalid("not enough memory to decode the file"));
    }
}

namespace {

// Evicts the least recently used entry nobody else holds; false when there is none.
bool evict_one(AudioCache& cache) {
    auto oldest = cache.entries.end();
    for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
        // A count of 1 is the cache's own reference; evicting audio held elsewhere would free no
        // memory.
        if (it->second.audio.use_count() != 1) continue;  // held by an import result or a render
        if (oldest == cache.entries.end() || it->second.last_used < oldest->second.last_used) oldest = it;
    }
    if (oldest == cache.entries.end()) return false;
    // Must come before the erase, which destroys the entry whose size is read here.
    cache.used_bytes -= std::min(cache.used_bytes, sample_bytes(*oldest->second.audio));
    cache.entries.erase(oldest);
    return true;
}

}  // namespace

void trim_audio_cache(AudioCache& cache) {
    // Ends with used_bytes still above the limit when all remaining entries are held elsewhere.
    while (cache.used_bytes > cache.max_decoded_bytes && evict_one(cache)) {
    }
}

AudioResult<ImportedAudio> insert_cached_audio(AudioCache& cache, std::uint64_t id, const std::filesystem::path& path,
                                               ImportOutcome&& outcome, std::uint32_t sample_rate) {
    // `path` may refer into `outcome`; take it before anything is moved out.
    const std::string path_key = path.string();
    // Stops at the largest value, because wrapping to 0 would make the newest entries look the
    // oldest.
    if (cache.clock < std::numeric_limits<std::uint64_t>::max()) ++cache.clock;

    std::string content_key;
    if (auto* known = std::get_if<ImportOutcome::Known>(&outcome.result)) {
        content_key = std::move(known->content_key);
    } else {
        auto& identified = std::get<ImportOutcome::Identified>(outcome.result);
        content_key = identified.stamp.content_key;
        // `path` should be the canonical one, as known_content_key searches by that.
        cache.files.insert_or_assign(path_key, identified.stamp);
        const AudioCache::Key key{content_key, sample_rate};
        // Files of equal content imported side by side may each bring decoded audio; the first
        // inserted stays and later copies are dropped.
        if (identified.decoded && !cache.entries.contains(key)) {
            const std::uint64_t need = sample_bytes(*identified.decoded->audio);
            // The inner min keeps the free room from wrapping when the cache is already over its
            // limit. With a limit of 100, 80 used and 30 needed, the room is 20, so entries go
            // until 30 fits. If none can go, the audio is inserted anyway and the limit is passed.
            while (cache.max_decoded_bytes - std::min(cache.max_decoded_bytes, cache.used_bytes) < need &&
                   !cache.entries.empty() && evict_one(cache)) {
            }
            cache.used_bytes += need;
            identified.decoded->last_used = 0;
            cache.entries.emplace(key, std::move(*identified.decoded));
        }
    }

    auto entry = cache.entries.find({content_key, sample_rate});
    // A Known outcome holds only a key, so its entry can be evicted by an insertion made between
    // the lookup and this call.
    if (entry == cache.entries.end()) return std::unexpected(AudioError::invalid("audio left the cache during import"));
    entry->second.last_used = cache.clock;
    ImportedAudio imported;
    imported.path = path_key;
    imported.content_key = std::move(content_key);
    imported.id = id;
    imported.source_frames = entry->second.source_frames;
    imported.source_sample_rate = entry->second.source_sample_rate;
    imported.channels = static_cast<std::uint16_t>(entry->second.audio->channels.size());
    // Shared, not copied: while the caller keeps it, evict_one passes this entry over.
    imported.audio = entry->second.audio;
    imported.warning = entry->second.warning;
    return imported;
}

}  // namespace daw::graph
