#pragma once
// Inside the graph library only: where each audio packet of an MP3 file starts, found by reading
// the whole file once and kept beside the other caches on disk for long files, so that a later
// session moves to a late frame of the file without reading all of it again. A kept index is
// tied to the state of the file it was read from (size, modification and status-change times,
// device and inode): a file written over, touched or put in another's place is read anew. An
// index file that is damaged, of another form or of another file is not used.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/audio_cache.hpp"

namespace daw::graph::detail {

// Where each audio packet of an MP3 file starts (byte offset) and its time stamp, in the order of
// the file, as reading it from its start finds them.
struct PacketIndex {
    std::vector<std::int64_t> positions;
    std::vector<std::int64_t> times;
    std::int64_t end = 0;  // the time the last packet ends at
    bool operator==(const PacketIndex&) const = default;
};

// What decides which indexes are kept on disk. Reading a short file's packets costs about as much
// as reading an index of them, so only files of `min_file_bytes` or more are kept; and only a
// state whose last change lay `settle_nanoseconds` before it was read (FileStamp::settled), so
// that a second write within a step of the file system's clock cannot leave an index of the
// first in place. Tests that make their files just before lower both.
struct PacketIndexKeeping {
    std::atomic<std::uint64_t> min_file_bytes{std::uint64_t{4} << 20};
    std::atomic<std::int64_t> settle_nanoseconds{kSettleNanoseconds};
    // Whole files read for their packets in this process, for tests to tell a kept index was used.
    std::atomic<std::uint64_t> files_read{0};
};
PacketIndexKeeping& packet_index_keeping();

// At most this many indexes are kept; the ones used longest ago go first.
inline constexpr std::size_t kKeptPacketIndexes = 64;

// The index file's text for the file at `path` in the state `stamp`, and what such a text holds
// (none when it is not a whole index file of this form, or its entries are not in the order of a
// file of the size it names).
struct KeptPacketIndex {
    std::string path;
    FileStamp stamp;
    PacketIndex index;
};
std::string packet_index_text(const std::string& path, const FileStamp& stamp, const PacketIndex& index);
std::optional<KeptPacketIndex> parse_packet_index(std::string_view text);

// The folder the indexes are kept in ("packet-indexes" in user_cache_folder()).
std::optional<std::filesystem::path> packet_index_folder();

// The index kept for the file at `path` in the state `stamp`, if one of that very state is kept.
std::shared_ptr<const PacketIndex> kept_packet_index(const std::string& path, const FileStamp& stamp);
// Keeps the index of the file at `path` in the state `stamp`, where PacketIndexKeeping allows,
// through a temporary file and a rename; nothing is written where that cannot be done (it is a
// cache: the file is read again).
void keep_packet_index(const std::string& path, const FileStamp& stamp, const PacketIndex& index);

// Forgets the indexes this process holds in memory, as a new session starts without them (those
// kept on disk stay).
void forget_indexed_files();

}  // namespace daw::graph::detail
