// Media probing, picture reading and proxy reading of arbitrary bytes: every input ends in a
// result or an error, never a crash, a hang or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "video/import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the file name (its extension hints the prober); the rest is the file.
    static const char* const kNames[] = {"f.mp4", "f.mkv", "f.avi", "f.mts", "f.wmv", "f.mpg", "f.qzvideo", "f"};
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("fuzz-video-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    const std::filesystem::path path = folder / kNames[data[0] & 7];
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    if (daw::video::is_video_document(path)) {
        if (auto reader = daw::video::ProxyReader::open(path)) {
            auto frame = reader->frame(0);
            if (frame && (!*frame || (*frame)->pixels.size() != std::size_t{(*frame)->width} * (*frame)->height * 4))
                __builtin_trap();
        }
        return 0;
    }
    auto probe = daw::video::probe_media_file(path);
    if (!probe) {
        if (probe.error().message().empty()) __builtin_trap();
        return 0;
    }
    if (probe->width < 1 || probe->height < 1 || !(probe->frame_rate >= 1.0 && probe->frame_rate <= 240.0))
        __builtin_trap();
    if (auto reader = daw::video::MediaReader::open(path, 64, 48)) {
        auto picture = reader->frame_at(0.0);
        if (picture && *picture && (*picture)->pixels.size() != 64u * 48u * 4u) __builtin_trap();
    }
    return 0;
}
