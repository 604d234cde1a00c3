// A FLAC file read in pieces by several decoders at once, from arbitrary bytes: the file's stated
// length can make a short file look long enough to be read so. Every input ends in the frames or
// a failure, never a crash, a hang, more frames than the file states or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "graph/decode_stream.hpp"
#include "graph/piece_reader.hpp"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfftw3.so\nleak:libfftw3f.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks where reading starts and how many decoders read.
    static const std::uint64_t kStarts[] = {0, 1, 4096, 300000};
    const std::uint8_t selector = data[0];
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("fuzz-pieces-" + std::to_string(::getpid()) + ".flac");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    auto stream = daw::graph::AudioStream::open(path, daw::graph::ChannelUse::MonoOrStereo, 64u << 20);
    if (stream) {
        const std::uint64_t start = kStarts[selector & 3];
        const std::size_t decoders = 2 + ((selector >> 2) & 3);
        if (auto reader = daw::graph::PieceReader::open(path, *stream, start, decoders)) {
            const auto stated = stream->header_frames();
            std::vector<std::vector<float>> buffers(stream->channels(), std::vector<float>(65536));
            const std::vector<std::span<float>> spans(buffers.begin(), buffers.end());
            std::uint64_t total = 0;
            for (;;) {
                auto n = reader->read(spans);
                if (!n || *n == 0) break;
                total += *n;
                if (!stated || start + total > *stated) __builtin_trap();
            }
            (void)reader->sum_matches();
        }
    }
    std::filesystem::remove(path);
    return 0;
}
