// Importing arbitrary bytes as a video: the probe, then the decoding past it that writes the
// proxy's pictures and the sound as WAV. Every input ends in the files or an error that leaves
// nothing behind, never a crash, a hang or an unbounded allocation.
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
    static const char* const kNames[] = {"f.mp4", "f.mkv", "f.avi", "f.mts", "f.wmv", "f.mpg", "f.mov", "f"};
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("fuzz-video-import-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    const std::filesystem::path path = folder / kNames[data[0] & 7];
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    const std::filesystem::path proxy = folder / "p.qzvideo", sound = folder / "s.wav";
    // A stated duration of hours behind a few bytes is cut short: the import is cancelled once
    // it has reported progress a few hundred times.
    int reports = 0;
    auto imported = daw::video::import_video_file(path, proxy, sound, [&](double) { return ++reports < 400; });
    if (!imported) {
        if (imported.error().message().empty()) __builtin_trap();
        if (std::filesystem::exists(proxy) || std::filesystem::exists(sound)) __builtin_trap();
    }
    std::filesystem::remove(proxy);
    std::filesystem::remove(sound);
    return 0;
}
