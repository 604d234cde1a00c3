#pragma once
// A one-second test video (160x120, 10 frames a second, H.264) made by ffmpeg, with a 440 Hz AAC
// sound track when asked for.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

namespace daw::testsupport {

inline bool make_test_video(const std::filesystem::path& path, bool sound) {
    std::filesystem::create_directories(path.parent_path());
    const std::string audio = sound ? "-f lavfi -i sine=frequency=440:duration=1 -c:a aac -shortest" : "";
    const std::string command = fmt::format(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=10:duration=1 {} "
        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p '{}'",
        audio, path.string());
    return std::system(command.c_str()) == 0;
}

}  // namespace daw::testsupport
