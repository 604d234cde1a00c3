#pragma once
// The decoded-audio cache: decoded files keyed by content and rate, and an index from a file's
// canonical path and stamp to its content key, so an unchanged file is neither read nor decoded
// twice.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "graph/decode.hpp"

namespace daw::graph {

inline constexpr std::int64_t kSettleNanoseconds = 2'000'000'000;

// What identifies one state of a file. Beyond size and modification time, the inode and the
// status-change time are compared too: a file replaced by another of equal size and equal
// (perhaps restored) modification time is a different file.
struct FileStamp {
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified;  // last write, nanoseconds since the epoch
    std::string content_key;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t changed = 0;  // last status change, nanoseconds since the epoch
    std::int64_t taken = 0;    // when this state was read (the wall clock), nanoseconds since the epoch

    // The same state of the same file, whatever content key either stamp holds.
    bool same_file_state(const FileStamp& other) const {
        return size == other.size && modified && modified == other.modified && device == other.device &&
               inode == other.inode && changed == other.changed;
    }
    // Whether the file's last change lay far enough before this state was read that a write after
    // the read shows in its times: a file system keeps times in steps (two seconds on some), and
    // a second write within the step of the first would leave them as they were.
    bool settled(std::int64_t margin = kSettleNanoseconds) const;
    bool operator==(const FileStamp&) const = default;
};

struct SourceCheckProgress;

// An open file descriptor, closed with the object.
class FileHandle {
public:
    explicit FileHandle(int fd = -1) : fd_(fd) {}
    ~FileHandle() { close(); }
    FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    void close();

private:
    int fd_;
};

// An audio file opened for reading: its canonical path, descriptor and stamp (no content key
// yet). Every reader of audio files opens them here, so all refuse the same paths alike.
struct OpenedAudioFile {
    std::filesystem::path canonical;
    FileHandle file;
    FileStamp stamp;
};

AudioResult<OpenedAudioFile> open_audio_file(const std::filesystem::path& path);
// The state of the file at `path` now (links followed), without opening it; none when it is not there.
std::optional<FileStamp> file_stamp_at(const std::filesystem::path& path);

struct UnusableFile {
    FileStamp stamp;
    SourceTrouble trouble = SourceTrouble::Unreadable;
};

struct AudioCache {
    using Key = std::pair<std::string, std::uint32_t>;  // content key, sample rate
    std::map<Key, CachedAudio> entries;
    std::unordered_map<std::string, FileStamp> files;  // canonical path
    std::uint64_t max_file_bytes = 0;
    std::uint64_t max_decoded_bytes = 0;
    std::uint64_t used_bytes = 0;
    std::uint64_t clock = 0;
    // Sources a session plays from their files because their decoded audio would pass
    // max_decoded_bytes, by file and rate, kept so that every new graph plays the same ones.
    std::map<std::string, SharedAudio> streamed;
    // For a session that works on a project whose files may be gone (the window's): a source
    // whose file is missing plays silent (missing_source.hpp) in what import_audio_within and
    // import_audio_range give, where every other reader refuses it.
    bool missing_plays_silent = false;
    // Whether sources no clip of the project names (takes kept aside) are checked against their
    // files, as opening a project in the window checks every source. Renders and measurements
    // leave them alone: nothing of them is opened, hashed or decoded.
    bool check_unused_sources = false;
    // Files such a session found unusable (replaced by another file, damaged), by path, with
    // the state they were in: they play silent as missing ones do until they change.
    std::map<std::string, UnusableFile> unusable;
    // The record on disk of the content keys of files in the states they were hashed in
    // (key_record.hpp), and what it held when it was last read or written: consulted beside the
    // index above, which it is given what the index learns; no path when the cache keeps none.
    std::filesystem::path key_record;
    std::unordered_map<std::string, FileStamp> recorded;
    // How long before a file's state was read its last change must lie for the state to be
    // recorded (FileStamp::settled); a test that makes its files just before sets it to 0.
    std::int64_t settle_nanoseconds = kSettleNanoseconds;
    // Told, while set, how far the checking of a project's sources has come.
    std::shared_ptr<SourceCheckProgress> checking;
};

// The content key of the file at `canonical` in the state `now`, when the cache's index or its
// record knows that state.
std::optional<std::string> known_content_key(const AudioCache& cache, const std::string& canonical, const FileStamp& now);

// How far the checking of a project's sources against their files has come, for a window that
// shows it while it opens a project: `report` is called from the reading threads, any number at
// once, with the sources checked, those to check and the file begun (empty when one ended).
struct SourceCheckProgress {
    std::function<void(std::uint64_t checked, std::uint64_t total, const std::filesystem::path& reading)> report;
    std::atomic<std::uint64_t> checked{0};
    std::atomic<std::uint64_t> total{0};

    void begin(const std::filesystem::path& file) {
        if (report) report(checked.load(), total.load(), file);
    }
    void done(std::uint64_t sources = 1) {
        const std::uint64_t now = checked.fetch_add(sources) + sources;
        if (report) report(std::min(now, total.load()), total.load(), {});
    }
    void restart(std::uint64_t sources, std::uint64_t checked_already) {
        total = sources;
        checked = checked_already;
        if (report) report(checked_already, sources, {});
    }
};
// One source's check, told to the cache's progress (when it has one) from its start to its end,
// however it ends.
class CheckingOne {
public:
    CheckingOne(const AudioCache& cache, const std::filesystem::path& file) : progress_(cache.checking.get()) {
        if (progress_) progress_->begin(file);
    }
    ~CheckingOne() {
        if (progress_) progress_->done();
    }
    CheckingOne(const CheckingOne&) = delete;
    CheckingOne& operator=(const CheckingOne&) = delete;

private:
    SourceCheckProgress* progress_;
};

inline constexpr std::uint64_t kDefaultMaxFileBytes = 1073741824ull;     // 1 GiB
inline constexpr std::uint64_t kDefaultMaxDecodedBytes = 4294967296ull;  // 4 GiB

AudioCache new_audio_cache(std::uint64_t max_file_bytes, std::uint64_t max_decoded_bytes);
AudioCache open_audio_cache();

// A cached file was renamed (canonical paths, same folder): its record follows it, so the file is
// not read again under its new name.
void rename_cached_file(AudioCache& cache, const std::filesystem::path& from, const std::filesystem::path& to);

struct ImportOutcome {
    struct Known {
        std::string content_key;
    };
    struct Identified {
        FileStamp stamp;  // size, modified time and content key of the file as read
        std::optional<CachedAudio> decoded;
    };
    std::filesystem::path path;  // canonical
    std::variant<Known, Identified> result;
};

struct ImportedAudio {
    std::filesystem::path path;
    std::string content_key;
    std::uint64_t id = 0;
    std::uint64_t source_frames = 0;
    std::uint32_t source_sample_rate = 0;
    std::uint16_t channels = 0;
    SharedAudio audio;
    std::optional<std::string> warning;  // CachedAudio::warning of the file's entry
};

// Bounds the memory that files being read and decoded take at once. A file waits until its
// estimate fits beside the files already admitted; a file alone is always admitted, so one
// oversized file cannot stall a batch.
class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t bytes) : limit_(bytes) {}
    // Half of the machine's physical memory (or 4 GiB when it cannot be determined).
    static std::uint64_t default_bytes();
    // The memory reading and decoding a file of `file_bytes` may take at its peak.
    static std::uint64_t estimate(std::uint64_t file_bytes, const std::filesystem::path& path,
                                  std::uint64_t max_decoded_bytes);

    void acquire(std::uint64_t bytes);
    void release(std::uint64_t bytes);
    // The most files admitted at once so far.
    std::size_t peak_files() const;
    // Callers of acquire waiting for room now.
    std::size_t waiting() const;

private:
    std::uint64_t limit_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::uint64_t in_use_ = 0;
    std::size_t files_ = 0;
    std::size_t peak_files_ = 0;
    std::size_t waiting_ = 0;
};

// Reads the cache only; any number of threads may run it at once while nothing writes the
// cache. With a budget, the file's read and decode wait for admission.
AudioResult<ImportOutcome> import_audio_cached(const AudioCache& cache, const std::filesystem::path& path,
                                               std::uint32_t sample_rate, MemoryBudget* budget = nullptr);

// Removes the least recently used entries nobody else holds until used_bytes is within
// max_decoded_bytes (or no such entry is left).
void trim_audio_cache(AudioCache& cache);

// Records an outcome in the cache (evicting least recently used entries nobody else holds when
// room is short) and returns the imported audio.
AudioResult<ImportedAudio> insert_cached_audio(AudioCache& cache, std::uint64_t id, const std::filesystem::path& path,
                                               ImportOutcome&& outcome, std::uint32_t sample_rate);

}  // namespace daw::graph
