/*
 * Takes a project through new, import and two rounds of collect, and checks the report, the moved
 * and copied files and the path stored in the project. One WAV lies outside the project's folder
 * and is imported; another lies inside it and is used by nothing, so each takes a different way
 * through collect. The second round depends on the version saved by the first.
 */
#include <fstream>
#include <gtest/gtest.h>

#include "cli_support.hpp"
#include "graph/wav_writer.hpp"

namespace {

using orvo::test::run_orvo;
using orvo::test::TempDir;

void write_wav(const std::filesystem::path& path, std::uint32_t frames) {
    std::filesystem::create_directories(path.parent_path());
    // One channel of 32-bit floats is 4 bytes a frame: 480 frames give 1920 bytes of data, zeros
    // and so silence, after the header.
    auto bytes = daw::graph::wav_header(daw::graph::RenderFormat::Float32, 1, 48000, frames * 4);
    bytes.resize(bytes.size() + frames * 4, 0);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

TEST(CollectCommand, CopiesOutsideAudioAndMovesUnusedFiles) {
    TempDir dir;
    TempDir outside;
    write_wav(outside / "kick.wav", 480);
    write_wav(dir / "song" / "Takes" / "old.wav", 48);
    const auto project = dir / "song" / "p.orvo";
    ASSERT_EQ(run_orvo({"new", project.string()}, dir.path).exit_code, 0);
    auto imported = run_orvo({"import", project.string(), (outside / "kick.wav").string()}, dir.path);
    ASSERT_EQ(imported.exit_code, 0) << imported.err;

    auto r = run_orvo({"collect", "--move-unused", project.string()}, dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string song = (dir / "song").string();
    EXPECT_EQ(r.out, "Saved version 001 (before collecting files)\n"
                     "Copied " + (outside / "kick.wav").string() + " -> " + song + "/Audio/kick.wav\n"
                     "Moved unused " + song + "/Takes/old.wav -> " + song + "/Unused/Takes/old.wav\n"
                     "Collected 1 file(s), " + std::to_string(std::filesystem::file_size(outside / "kick.wav")) + " bytes; saved " + project.string() + "\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "song" / "Unused" / "Takes" / "old.wav"));
    // The outside file is copied, not moved.
    EXPECT_TRUE(std::filesystem::exists(outside / "kick.wav"));
    std::ifstream in(project);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The project must now name the copy by a path relative to its own folder.
    EXPECT_NE(text.find("\"Audio/kick.wav\""), std::string::npos) << text;

    // The version keeps the outside path, so the outside file stays in use by it; nothing more
    // to move, and the collected copy is in use.
    auto again = run_orvo({"collect", "--move-unused", "--remove-unused", project.string()}, dir.path);
    ASSERT_EQ(again.exit_code, 0) << again.err;
    // A version is saved even when there is nothing to collect.
    EXPECT_EQ(again.out, "Saved version 002 (before collecting files)\nCollected 0 file(s), 0 bytes; saved " +
                             project.string() + "\n");
}

}  // namespace
