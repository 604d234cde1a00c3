#include "graph/packet_index.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/siphash.hpp"
#include "graph/cache_files.hpp"

namespace daw::graph::detail {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeading = "orvo packet index 1\n";
constexpr std::string_view kSumWord = "sum ";
constexpr std::size_t kSumLine = 4 + 16 + 1;  // "sum " and 16 hex digits on a line
// A path longer than any the system opens is not one of ours.
constexpr std::uint64_t kMaxPathBytes = 4096;
// Far past the index of the longest file an import reads (about 10 bytes a packet at most).
constexpr std::uint64_t kMaxIndexBytes = 256ull << 20;

std::uint64_t sum_of(std::string_view text) {
    core::SipHasher hasher;
    hasher.text(text);
    return hasher.finish();
}

// Numbers go in as little-endian groups of 7 bits, the high bit telling another follows.
void put_number(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// A number of at most 63 bits (nine groups) from the front of `in`, taken off it; none when it
// is cut or wider.
std::optional<std::int64_t> take_number(std::string_view& in) {
    std::uint64_t v = 0;
    for (unsigned shift = 0; shift < 63 && !in.empty(); shift += 7) {
        const auto byte = static_cast<std::uint8_t>(in.front());
        in.remove_prefix(1);
        const std::uint64_t bits = byte & 0x7f;
        v |= bits << shift;
        if ((byte & 0x80) == 0) {
            if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
            return static_cast<std::int64_t>(v);
        }
    }
    return std::nullopt;
}

// A time stamp may lie before zero: it goes in as twice its size, the lowest bit its sign.
std::uint64_t zigzag(std::int64_t v) {
    return v < 0 ? (~static_cast<std::uint64_t>(v) << 1) | 1 : static_cast<std::uint64_t>(v) << 1;
}
std::int64_t unzigzag(std::int64_t v) {
    const auto bits = static_cast<std::uint64_t>(v);
    return (bits & 1) != 0 ? -static_cast<std::int64_t>(bits >> 1) - 1 : static_cast<std::int64_t>(bits >> 1);
}

// The line after the heading: the file's state, the entries' count and the path's length.
struct IndexHead {
    FileStamp stamp;
    std::uint64_t count = 0;
    std::uint64_t path_bytes = 0;
};

std::optional<IndexHead> parse_head(std::string_view line) {
    IndexHead head;
    std::int64_t modified = 0;
    if (!take_decimal(line, head.stamp.size) || !take_decimal(line, modified) || !take_decimal(line, head.stamp.device) ||
        !take_decimal(line, head.stamp.inode) || !take_decimal(line, head.stamp.changed) || !take_decimal(line, head.count) ||
        !take_decimal(line, head.path_bytes) || !line.empty())
        return std::nullopt;
    head.stamp.modified = modified;
    // Every packet takes at least a byte of the file.
    if (head.count == 0 || head.count > head.stamp.size || head.path_bytes == 0 || head.path_bytes > kMaxPathBytes)
        return std::nullopt;
    return head;
}

// The entries, each after the first a step forward in both position and time, within a file of
// `size` bytes, and then the end; none unless `body` holds exactly that.
std::optional<PacketIndex> parse_entries(std::string_view body, std::uint64_t count, std::uint64_t size) {
    PacketIndex index;
    index.positions.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, body.size())));
    index.times.reserve(index.positions.capacity());
    std::int64_t position = 0, time = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        const auto step = take_number(body), tick = take_number(body);
        if (!step || !tick) return std::nullopt;
        if (k == 0) {
            position = *step;
            time = unzigzag(*tick);
        } else {
            if (*step == 0 || *tick == 0 || __builtin_add_overflow(position, *step, &position) ||
                __builtin_add_overflow(time, *tick, &time))
                return std::nullopt;
        }
        if (static_cast<std::uint64_t>(position) >= size) return std::nullopt;
        index.positions.push_back(position);
        index.times.push_back(time);
    }
    const auto tail = take_number(body);
    if (!tail || !body.empty() || __builtin_add_overflow(time, *tail, &index.end)) return std::nullopt;
    return index;
}

// The file an index of `path` is kept in: a fixed hash of the path names it.
fs::path index_file(const fs::path& folder, const std::string& path) {
    core::SipHasher hasher;
    hasher.text(path);
    return folder / fmt::format("{:016x}", hasher.finish());
}

bool index_file_name(const std::string& name) {
    return name.size() == 16 &&
           std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Takes the indexes used longest ago out of the folder while it holds more than it may.
void prune_kept_indexes(const fs::path& folder) {
    std::vector<std::pair<fs::file_time_type, fs::path>> kept;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!index_file_name(it->path().filename().string()) || !it->is_regular_file(error)) continue;
        const auto written = it->last_write_time(error);
        if (!error) kept.emplace_back(written, it->path());
    }
    if (kept.size() <= kKeptPacketIndexes) return;
    std::sort(kept.begin(), kept.end());
    for (std::size_t i = 0; i + kKeptPacketIndexes < kept.size(); ++i) fs::remove(kept[i].second, error);
}

}  // namespace

PacketIndexKeeping& packet_index_keeping() {
    static PacketIndexKeeping keeping;
    return keeping;
}

std::string packet_index_text(const std::string& path, const FileStamp& stamp, const PacketIndex& index) {
    std::string text(kHeading);
    text += fmt::format("{} {} {} {} {} {} {}\n", stamp.size, stamp.modified.value_or(0), stamp.device, stamp.inode,
                        stamp.changed, index.times.size(), path.size());
    text += path;
    text += '\n';
    // Steps are taken without overflow; one out of range reads back as no index.
    const auto step = [](std::int64_t to, std::int64_t from) {
        return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
    };
    for (std::size_t k = 0; k < index.times.size(); ++k) {
        if (k == 0) {
            put_number(text, static_cast<std::uint64_t>(index.positions[0]));
            put_number(text, zigzag(index.times[0]));
        } else {
            put_number(text, step(index.positions[k], index.positions[k - 1]));
            put_number(text, step(index.times[k], index.times[k - 1]));
        }
    }
    put_number(text, step(index.end, index.times.empty() ? 0 : index.times.back()));
    text += fmt::format("{}{:016x}\n", kSumWord, sum_of(text));
    return text;
}

std::optional<KeptPacketIndex> parse_packet_index(std::string_view text) {
    if (!text.starts_with(kHeading) || text.size() < kHeading.size() + kSumLine) return std::nullopt;
    const std::string_view summed = text.substr(0, text.size() - kSumLine), sum_line = text.substr(summed.size());
    if (!sum_line.starts_with(kSumWord) || !sum_line.ends_with('\n')) return std::nullopt;
    std::uint64_t sum = 0;
    const std::string_view digits = sum_line.substr(kSumWord.size(), 16);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), sum, 16);
    if (error != std::errc() || end != digits.data() + digits.size() || sum != sum_of(summed)) return std::nullopt;

    std::string_view rest = summed.substr(kHeading.size());
    const std::size_t line_end = rest.find('\n');
    if (line_end == std::string_view::npos) return std::nullopt;
    const auto head = parse_head(rest.substr(0, line_end));
    if (!head) return std::nullopt;
    rest.remove_prefix(line_end + 1);
    if (rest.size() <= head->path_bytes || rest[head->path_bytes] != '\n') return std::nullopt;
    KeptPacketIndex kept{std::string(rest.substr(0, head->path_bytes)), head->stamp, {}};
    rest.remove_prefix(head->path_bytes + 1);
    auto index = parse_entries(rest, head->count, head->stamp.size);
    if (!index) return std::nullopt;
    kept.index = std::move(*index);
    return kept;
}

std::optional<fs::path> packet_index_folder() {
    auto folder = user_cache_folder();
    if (!folder) return std::nullopt;
    return *folder / "packet-indexes";
}

std::shared_ptr<const PacketIndex> kept_packet_index(const std::string& path, const FileStamp& stamp) {
    if (stamp.size < packet_index_keeping().min_file_bytes.load()) return nullptr;
    const auto folder = packet_index_folder();
    if (!folder) return nullptr;
    const fs::path file = index_file(*folder, path);
    const CacheFileRead read = read_cache_file(file, kMaxIndexBytes, kHeading);
    if (!read.text) return nullptr;
    auto kept = parse_packet_index(*read.text);
    if (!kept || kept->path != path || !kept->stamp.same_file_state(stamp)) return nullptr;
    // Marked as used now, so that the indexes pruned first are the ones used longest ago.
    ::utimensat(AT_FDCWD, file.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    return std::make_shared<const PacketIndex>(std::move(kept->index));
}

void keep_packet_index(const std::string& path, const FileStamp& stamp, const PacketIndex& index) {
    const PacketIndexKeeping& keeping = packet_index_keeping();
    if (stamp.size < keeping.min_file_bytes.load() || !stamp.modified || !stamp.settled(keeping.settle_nanoseconds.load()) ||
        index.times.empty() || path.empty() || path.size() > kMaxPathBytes)
        return;
    const auto folder = packet_index_folder();
    if (!folder || !make_private_folder(folder->parent_path()) || !make_private_folder(*folder)) return;
    const fs::path file = index_file(*folder, path);
    const CacheFileRead there = read_cache_file(file, kMaxIndexBytes, kHeading);
    if (there.foreign) return;
    std::error_code error;
    const bool adds = !fs::exists(fs::symlink_status(file, error));
    // Only what a later session would read back: a file whose time stamps step out of range is not kept.
    const std::string text = packet_index_text(path, stamp, index);
    if (!parse_packet_index(text)) return;
    auto out = core::AtomicFile::create(file, {}, core::Replace::Allow, 0600);
    if (!out || !out->write(text) || !out->commit(core::AtomicFile::Sync::None)) return;
    if (adds) prune_kept_indexes(*folder);
}

}  // namespace daw::graph::detail
