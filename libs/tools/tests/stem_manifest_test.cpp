#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "tools/stem_manifest.hpp"
#include "testsupport/temp_folder.hpp"

namespace {

using namespace daw;
namespace fs = std::filesystem;
using tools::StemFile;

const std::string kSha(64, 'a');

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct Stems {
    Stems() {
        for (const char* name : {"vocals.wav", "drums.wav", "bass.wav", "other.wav"}) write(dir / name, "RIFF");
    }
    void manifest(const std::string& stems, const std::string& sha = kSha) {
        write(dir / "stems.json", R"({"reference": "song.wav", "sha256": ")" + sha + R"(", "stems": )" + stems + "}");
    }
    std::optional<std::vector<StemFile>> read() { return tools::read_stems_manifest(kSha, dir.path); }
    testsupport::TempFolder dir;
};

TEST(StemsManifest, TrustsOnlyAMatchingCompleteSetOfBareNames) {
    Stems s;
    s.manifest(R"({"vocals": "vocals.wav", "drums": "drums.wav", "other": "other.wav", "bass": "bass.wav"})");
    auto stems = s.read();
    ASSERT_TRUE(stems);
    std::vector<std::string> names;
    for (const StemFile& f : *stems) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"bass", "drums", "other", "vocals"}));
    EXPECT_EQ(stems->front().path, s.dir / "bass.wav");

    s.manifest(R"({"vocals": "vocals.wav", "drums": 3, "bass": null})");
    ASSERT_TRUE(s.read());
    EXPECT_EQ(s.read()->size(), 1u);

    fs::create_directories(s.dir / "sub");
    write(s.dir / "sub/x.wav", "RIFF");
    fs::create_symlink("/etc/passwd", s.dir / "linked.wav");
    struct Case {
        std::string stems, sha;
    } unusable[] = {
        {R"({"vocals": "vocals.wav"})", std::string(64, 'A')},
        {R"({})", kSha},
        {R"({"vocals": "missing.wav"})", kSha},
        {R"({"vocals": "/etc/passwd"})", kSha},
        {R"({"vocals": "../stems.json"})", kSha},
        {R"({"vocals": "sub/x.wav"})", kSha},
        {R"({"vocals": ".."})", kSha},
        {R"({"vocals": "linked.wav"})", kSha},
        {R"(["vocals.wav"])", kSha},
    };
    for (const Case& c : unusable) {
        s.manifest(c.stems, c.sha);
        EXPECT_FALSE(s.read()) << c.stems;
    }
    write(s.dir / "stems.json", "{not json");
    EXPECT_FALSE(s.read());
    fs::remove(s.dir / "stems.json");
    EXPECT_FALSE(s.read());
}

TEST(StemsManifest, ClearingDeletesOnlyTheListedFilesOfTheFolder) {
    testsupport::TempFolder outside;
    write(outside / "keep.wav", "RIFF");
    Stems s;
    write(s.dir / "notes.txt", "mine");
    ASSERT_TRUE(tools::write_stems_manifest(s.dir.path, kSha, {{"vocals", s.dir / "vocals.wav"}, {"bass", s.dir / "bass.wav"}},
                                             nlohmann::json{{"model", "m1"}}));
    EXPECT_EQ(s.read()->size(), 2u);
    EXPECT_FALSE(tools::write_stems_manifest(s.dir.path, kSha, {{"x", outside / "keep.wav"}}, {}));

    // A manifest planted with paths outside the folder deletes nothing outside it.
    s.manifest(R"({"vocals": "vocals.wav", "a": ")" + (outside / "keep.wav").string() + R"(", "b": "../keep.wav"})");
    ASSERT_TRUE(tools::clear_stems_folder(s.dir.path));
    EXPECT_TRUE(fs::exists(outside / "keep.wav"));
    EXPECT_FALSE(fs::exists(s.dir / "vocals.wav"));
    EXPECT_FALSE(fs::exists(s.dir / "stems.json"));
    for (const char* kept : {"drums.wav", "bass.wav", "other.wav", "notes.txt"}) EXPECT_TRUE(fs::exists(s.dir / kept)) << kept;
    EXPECT_TRUE(tools::clear_stems_folder(s.dir.path));  // nothing left to clear
}

TEST(StemsManifest, CacheFoldersArePrivate) {
    testsupport::TempFolder dir;
    ASSERT_TRUE(tools::ensure_private_folder(dir / "cache"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "cache").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(tools::ensure_private_folder(dir / "cache"));

    fs::create_directories(dir / "open");
    fs::permissions(dir / "open", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::create_directory_symlink(dir / "cache", dir / "link");
    // A private folder of another user (made so only where this user may give files away).
    std::vector<const char*> refused_names{"open", "link"};
    fs::create_directories(dir / "theirs");
    fs::permissions(dir / "theirs", fs::perms::owner_all);
    if (::chown((dir / "theirs").c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) == 0) refused_names.push_back("theirs");
    for (const char* name : refused_names) {
        auto refused = tools::ensure_private_folder(dir / name);
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().message(), (dir / name).string() + " is not a private folder of this user");
    }
}

}  // namespace
