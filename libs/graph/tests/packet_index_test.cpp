// The index files of MP3 packets: read back exactly as written, and nothing else.
#include "graph/packet_index.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "audio_fixtures.hpp"
#include "core/siphash.hpp"
#include "testsupport/scoped_env.hpp"

using namespace daw::graph;
using namespace daw::graph::detail;
using daw::graph::testing::TempFolder;

namespace {

FileStamp stamp_of(std::uint64_t size) {
    FileStamp stamp;
    stamp.size = size;
    stamp.modified = 1'700'000'000'123'456'789;
    stamp.device = 2049;
    stamp.inode = 131;
    stamp.changed = 1'700'000'000'223'456'789;
    return stamp;
}

// An index file's text with its sum, over a body written by hand (`entries` are the bytes of the
// numbers after the path's line).
std::string summed(const std::string& head, const std::string& entries) {
    const std::string body = "orvo packet index 1\n" + head + "/a.mp3\n" + entries;
    daw::core::SipHasher hasher;
    hasher.text(body);
    return body + fmt::format("sum {:016x}\n", hasher.finish());
}

}  // namespace

// Positions and times of every size (a time before zero, steps of one and of many bytes' worth
// of digits) come back as they went in, with the path and the file's state; a damaged byte
// anywhere or a cut makes the whole file unread.
TEST(PacketIndexFile, ReadsBackExactlyWhatItWrote) {
    PacketIndex index;
    std::int64_t position = 0, time = -1105920;
    for (int k = 0; k < 40; ++k) {
        index.positions.push_back(position);
        index.times.push_back(time);
        position += k % 7 == 0 ? 1 : 417 + k;
        time += k == 20 ? (std::int64_t{1} << 40) : 368640;
    }
    index.end = index.times.back() + 368640;
    const FileStamp stamp = stamp_of(static_cast<std::uint64_t>(position));
    const std::string path = "/music/long 1\n\xd0\xb6.mp3";
    const std::string text = packet_index_text(path, stamp, index);
    auto read = parse_packet_index(text);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->path, path);
    EXPECT_TRUE(read->stamp.same_file_state(stamp));
    EXPECT_EQ(read->index, index);
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::string damaged = text;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x04);
        EXPECT_FALSE(parse_packet_index(damaged).has_value()) << "byte " << at;
        EXPECT_FALSE(parse_packet_index(text.substr(0, at)).has_value()) << "cut at " << at;
    }
}

// Summed as ours but not of a file's packets in order: not used.
TEST(PacketIndexFile, RefusesEntriesNoFileHolds) {
    // Two packets at 10 and 410 of a 1000-byte file, at times 0 and 1152, ending at 2304.
    const std::string two = std::string("\x0a\x00", 2) + "\x90\x03\x80\x09\x80\x09";
    ASSERT_TRUE(parse_packet_index(summed("1000 5 1 2 6 2 6\n", two)).has_value());
    struct Case {
        const char* why;
        std::string head, entries;
    };
    for (const Case& c : std::vector<Case>{
             {"a packet past the file's end", "400 5 1 2 6 2 6\n", two},
             {"more packets than the file has bytes", "1 5 1 2 6 2 6\n", std::string("\x00\x00\x01\x01\x01", 5)},
             {"no step forward in position", "1000 5 1 2 6 2 6\n", std::string("\x0a\x00\x00\x80\x09\x80\x09", 7)},
             {"no step forward in time", "1000 5 1 2 6 2 6\n", std::string("\x0a\x00\x90\x03\x00\x80\x09", 7)},
             {"fewer entries than counted", "1000 5 1 2 6 3 6\n", two},
             {"bytes after the end", "1000 5 1 2 6 2 6\n", two + "\x01"},
             {"a number cut short", "1000 5 1 2 6 2 6\n", two.substr(0, 5)},
             {"a number past 63 bits", "1000 5 1 2 6 2 6\n", "\x0a\x00\x90\x03\x80\x09" + std::string(9, '\xff') + "\x01"},
             {"no packets", "1000 5 1 2 6 0 6\n", std::string("\x00", 1)},
             {"a path of another length", "1000 5 1 2 6 2 5\n", two},
             {"a field missing", "1000 5 1 2 2 6\n", two},
             {"a negative size", "-1000 5 1 2 6 2 6\n", two},
         }) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(parse_packet_index(summed(c.head, c.entries)).has_value());
    }
}

// The folder holds a bounded number of indexes: a new one pushes out the one used longest ago,
// which is not the one written first when that one was read since.
TEST(PacketIndexFile, TheIndexesUsedLongestAgoMakeRoom) {
    TempFolder folder;
    daw::testsupport::ScopedEnv env;
    env.set("XDG_CACHE_HOME", (folder / "cache").string());
    PacketIndex index;
    index.positions = {0, 417};
    index.times = {0, 368640};
    index.end = 737280;
    FileStamp stamp = stamp_of(8u << 20);
    stamp.taken = *stamp.modified + 60'000'000'000;
    const auto path = [](std::size_t k) { return fmt::format("/music/{}.mp3", k); };
    const auto kept_file = [&](std::size_t k) -> std::filesystem::path {
        daw::core::SipHasher hasher;
        hasher.text(path(k));
        return *packet_index_folder() / fmt::format("{:016x}", hasher.finish());
    };
    for (std::size_t k = 0; k < kKeptPacketIndexes; ++k) {
        keep_packet_index(path(k), stamp, index);
        // Used long ago, one second apart, the first written the first used.
        const timespec times[2] = {{1'700'000'000 + static_cast<time_t>(k), 0}, {1'700'000'000 + static_cast<time_t>(k), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, kept_file(k).c_str(), times, 0), 0) << k;
    }
    auto read = kept_packet_index(path(0), stamp);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, index);
    keep_packet_index(path(kKeptPacketIndexes), stamp, index);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(*packet_index_folder())) ++files;
    EXPECT_EQ(files, kKeptPacketIndexes);
    EXPECT_TRUE(std::filesystem::exists(kept_file(0)));
    EXPECT_FALSE(std::filesystem::exists(kept_file(1)));
    EXPECT_TRUE(std::filesystem::exists(kept_file(2)));
    EXPECT_TRUE(kept_packet_index(path(kKeptPacketIndexes), stamp));
    // Another state of the file is not read by the index of this one.
    FileStamp touched = stamp;
    touched.changed += 1;
    EXPECT_FALSE(kept_packet_index(path(2), touched));
}
