#include "interchange/zip_layout.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "core/utf8.hpp"

namespace daw::interchange {
namespace {

constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kMaxCommentBytes = 0xFFFF;
constexpr std::size_t kDirectoryHeaderBytes = 46;
constexpr std::size_t kLocalHeaderBytes = 30;
// A directory larger than this is left to the Zip reader rather than read whole here.
constexpr std::uint64_t kMaxDirectoryBytes = 64ull << 20;

std::uint16_t u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t u32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

struct EndRecord {
    std::uint64_t at = 0;
    std::uint16_t entries = 0;
    std::uint32_t directory_bytes = 0;
    std::uint32_t directory_at = 0;
};

// The last end record of the file whose comment reaches exactly to the file's end.
std::optional<EndRecord> find_end_record(std::uint64_t size, const ReadArchiveBytes& read) {
    if (size < kEndRecordBytes) return std::nullopt;
    const std::uint64_t span = std::min<std::uint64_t>(size, kEndRecordBytes + kMaxCommentBytes);
    const std::string tail = read(size - span, static_cast<std::size_t>(span));
    if (tail.size() != span) return std::nullopt;
    for (std::size_t at = tail.size() - kEndRecordBytes + 1; at-- > 0;) {
        if (tail.compare(at, 4, "PK\x05\x06") != 0) continue;
        if (at + kEndRecordBytes + u16(tail, at + 20) != tail.size()) continue;
        return EndRecord{size - span + at, u16(tail, at + 10), u32(tail, at + 12), u32(tail, at + 16)};
    }
    return std::nullopt;
}

std::optional<std::string> entry_fault(std::string_view directory, std::size_t& at, std::uint64_t directory_at,
                                       const ReadArchiveBytes& read) {
    if (directory.size() - at < kDirectoryHeaderBytes || directory.compare(at, 4, "PK\x01\x02") != 0)
        return fmt::format("its central directory breaks off at byte {}", directory_at + at);
    const std::uint32_t packed = u32(directory, at + 20), unpacked = u32(directory, at + 24);
    const std::size_t name_bytes = u16(directory, at + 28);
    const std::size_t rest = name_bytes + u16(directory, at + 30) + u16(directory, at + 32);
    const std::uint32_t local_at = u32(directory, at + 42);
    if (directory.size() - at - kDirectoryHeaderBytes < rest)
        return fmt::format("its central directory breaks off at byte {}", directory_at + at);
    const std::string name = core::lossy_utf8(directory.substr(at + kDirectoryHeaderBytes, name_bytes));
    at += kDirectoryHeaderBytes + rest;
    // Zip64 sizes and offsets live in extra fields this check does not follow.
    if (packed == 0xFFFFFFFFu || unpacked == 0xFFFFFFFFu || local_at == 0xFFFFFFFFu) return std::nullopt;

    const std::string local = read(local_at, kLocalHeaderBytes);
    if (local.size() < kLocalHeaderBytes || local.compare(0, 4, "PK\x03\x04") != 0)
        return fmt::format("{}: no local header at byte {}, where the central directory places it", name, local_at);
    const std::uint64_t data_at = std::uint64_t{local_at} + kLocalHeaderBytes + u16(local, 26) + u16(local, 28);
    if (data_at + packed > directory_at)
        return fmt::format("{}: its {} packed bytes from byte {} run past the start of the central directory at "
                           "byte {}",
                           name, packed, data_at, directory_at);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> zip_layout_fault(std::uint64_t size, const ReadArchiveBytes& read) {
    const std::optional<EndRecord> end = find_end_record(size, read);
    if (!end || end->entries == 0xFFFF || end->directory_bytes == 0xFFFFFFFFu || end->directory_at == 0xFFFFFFFFu)
        return std::nullopt;
    if (std::uint64_t{end->directory_at} + end->directory_bytes > end->at)
        return fmt::format("its end record places a central directory of {} bytes at byte {}, which runs past the end "
                           "record at byte {}",
                           end->directory_bytes, end->directory_at, end->at);
    if (end->directory_bytes > kMaxDirectoryBytes) return std::nullopt;
    const std::string directory = read(end->directory_at, end->directory_bytes);
    if (directory.size() != end->directory_bytes) return std::nullopt;
    if (end->entries > 0 && directory.compare(0, 4, "PK\x01\x02") != 0)
        return fmt::format("its end record places the central directory at byte {}, but none starts there",
                           end->directory_at);
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < end->entries; ++i)
        if (auto fault = entry_fault(directory, at, end->directory_at, read)) return fault;
    if (at != directory.size())
        return fmt::format("its end record counts {} entries in a central directory of {} bytes, which holds more",
                           end->entries, end->directory_bytes);
    return std::nullopt;
}

}  // namespace daw::interchange
