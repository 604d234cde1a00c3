/*
 * Checks loading a project from disk: the path from a written file back to an equal project, and
 * the failures on the way. Those come from the file itself (size, type, absence), from its bytes
 * not being UTF-8, or from the reader of the text, and in each case the error must carry the path.
 * The files are made in a temporary folder for each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "model/project_file.hpp"
#include "model/project_load.hpp"
#include "model_fixture.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::model {
namespace {

namespace fs = std::filesystem;

struct Folder : daw::testsupport::TempFolder {
    Folder() : TempFolder("project-load-test") {}
};

// Binary mode keeps the bytes as given. The stream is a temporary, so the file is flushed and
// closed before the next statement loads it.
void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(LoadProjectFile, ReadsWhatTheWriterWrote) {
    Folder dir;
    const Project project = testing::test_project();
    write(dir.path / "p.orvo", write_project_file(project).value());
    auto loaded = load_project_file(dir.path / "p.orvo");
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(*loaded, project);
}

TEST(LoadProjectFile, EveryFailureNamesTheFile) {
    using K = ProjectModelError::Kind;
    Folder dir;
    const fs::path big = dir.path / "big.orvo";
    // resize_file needs a file that exists, so an empty one is made first and then grown to 200
    // GiB.
    std::ofstream(big).close();
    fs::resize_file(big, std::uint64_t{200} << 30);  // sparse
    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that did not
    // look at the file type first could hang here.
    ASSERT_EQ(::mkfifo((dir.path / "fifo.orvo").c_str(), 0600), 0);
    write(dir.path / "latin1.orvo", "(format_version: 30, project: (name: \"\xe9\"))");
    // The length is passed because the bytes contain zeros, at which a plain string literal would
    // be cut off.
    write(dir.path / "binary.orvo", std::string("\x89PNG\r\n\x1a\n\0\0\xff\xfe", 12));
    write(dir.path / "cut.orvo", "(format_version: 30");
    // The project record is empty, so this row gets its version error only if the version is
    // judged before the fields are decoded.
    write(dir.path / "future.orvo", "(format_version: 31, project: ())");
    struct Case {
        std::string name;
        K kind;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"big.orvo", K::Io, "file exceeds the 1 GiB size limit"},
             {"fifo.orvo", K::Io, "not a regular file"},
             {"none.orvo", K::Io, "No such file or directory"},
             {"latin1.orvo", K::Io, "stream did not contain valid UTF-8"},
             {"binary.orvo", K::Io, "not a project file (stream did not contain valid UTF-8)"},
             {"cut.orvo", K::Decode, "1:20: unexpected end of text, expected `)`"},
             {"future.orvo", K::UnsupportedVersion, "unsupported .orvo version 31"},
         }) {
        const fs::path path = dir.path / c.name;
        auto loaded = load_project_file(path);
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error().kind, c.kind) << c.name;
        EXPECT_EQ(loaded.error().file, path.string());
        EXPECT_EQ(loaded.error().message(), path.string() + ": " + c.message);
    }
}

}  // namespace
}  // namespace daw::model
