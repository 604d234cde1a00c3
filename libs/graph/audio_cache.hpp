#pragma once
// The decoded-audio cache: decoded files keyed by content and rate, and an index from a file's
// canonical path and stamp to its content key, so an unchanged file is neither read nor decoded
// twice.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "graph/decode.hpp"

namespace daw::graph {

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

    // The same state of the same file, whatever content key either stamp holds.
    bool same_file_state(const FileStamp& other) const {
        return size == other.size && modified && modified == other.modified && device == other.device &&
               inode == other.inode && changed == other.changed;
    }
    bool operator==(const FileStamp&) const = default;
};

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
