/*
 * Checks which paths read_file and open_regular_file turn down, and how byte_size_text words a
 * size. The fixture supplies a folder in which the tests build a FIFO, a sparse file and a small
 * file. Errors are compared by their full text, which is the path, a colon and the reason, and a
 * size limit shows up there in the units that the last test covers.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include "core/read_file.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::core {
namespace {

namespace fs = std::filesystem;

class ReadFileTest : public ::testing::Test {
protected:
    testsupport::TempFolder temp{"read-file-test"};
    // Initialised from temp, so it has to stay declared after it: members are initialised in
    // declaration order.
    fs::path dir = temp.path;
};

TEST_F(ReadFileTest, RefusesWhatIsNotARegularFileWithoutWaiting) {
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // /dev/zero delivers bytes without end, so the expected reason shows that it was refused for
    // its type and not for reaching the 1 MiB limit.
    for (const auto& [path, reason] : std::vector<std::pair<fs::path, std::string>>{
             {fifo, "not a regular file"}, {"/dev/zero", "not a regular file"}, {dir, "is a folder, not a file"}}) {
        // Without a writer, a blocking open of the FIFO would never return; should it block,
        // opening the other end after a generous wait lets the read end and the test fail.
        auto read = std::async(std::launch::async, [&] { return read_file(path, 1 << 20); });
        if (read.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
            // FAIL returns from the test, and the destructor of a future from std::async waits for
            // its task, so the blocked open has to be released before this line.
            FAIL() << path << " blocked";
        }
        auto result = read.get();
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error().text, path.string() + ": " + reason);
        EXPECT_EQ(result.error().reason, reason);
        EXPECT_FALSE(open_regular_file(path)) << path;
    }
}

TEST_F(ReadFileTest, RefusesAFileOverTheLimitFromItsSize) {
    const fs::path huge = dir / "huge";
    // Sparse: 200 GB that take no disk space and could not be read into memory.
    std::ofstream(huge).close();
    // The 64-bit operand keeps the shift from overflowing an int: 200 << 30 is 214748364800 bytes.
    fs::resize_file(huge, std::uint64_t{200} << 30);
    auto refused = read_file(huge, std::uint64_t{1} << 30);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, huge.string() + ": file exceeds the 1 GiB size limit");
    EXPECT_EQ(refused.error().error_number, EFBIG);

    const fs::path small = dir / "small";
    std::ofstream(small) << "four";
    EXPECT_EQ(read_file(small, 4).value(), "four") << "a file of exactly the limit is read";
    EXPECT_EQ(read_file(small, 3).error().text, small.string() + ": file exceeds the 3 bytes size limit");
    auto missing = read_file(dir / "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, (dir / "nope").string() + ": No such file or directory");
    EXPECT_EQ(missing.error().error_number, ENOENT);
}

TEST(ByteSizeText, UsesTheLargestWholeUnit) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // The unit must divide the size without remainder, so nothing is rounded: 3 GiB and 1 MiB are
    // 3 * 1024 + 1 = 3073 MiB, and 1536 is no multiple of 1024 and stays in bytes. Zero, which
    // every unit divides, is given in bytes too.
    for (const Case& c : std::vector<Case>{{std::uint64_t{1} << 30, "1 GiB"},
                                           {std::uint64_t{64} << 20, "64 MiB"},
                                           {std::uint64_t{3} << 30 | std::uint64_t{1} << 20, "3073 MiB"},
                                           {1536, "1536 bytes"},
                                           {2048, "2 KiB"},
                                           {1000, "1000 bytes"},
                                           {0, "0 bytes"}}) {
        EXPECT_EQ(byte_size_text(c.bytes), c.text) << c.bytes;
    }
}

}  // namespace
}  // namespace daw::core
