// Block decoding of arbitrary bytes against decoding them whole: the same frames from any start,
// or the same error (but for the checks a FLAC stream moved past its start cannot make), never a
// crash, a hang or an unbounded allocation. WAV files of plain samples stream through a reader of
// their own and decode whole through the media libraries, so this holds the two to each other.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "graph/decode.hpp"
#include "graph/decode_detail.hpp"
#include "graph/decode_stream.hpp"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfftw3.so\nleak:libfftw3f.so\n"; }

namespace {

// Both readers are held to one budget of decoded samples.
constexpr std::uint64_t kMaxDecodedBytes = 64u << 20;

bool is_limit(const daw::graph::AudioError& error) {
    // The whole decode also counts the audio converted to another rate against the budget.
    return error.message().find("cache byte limit") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the name hint, the block size, where reading starts and whether a
    // file of more than two channels is read from its first two (moving there by decoding, as
    // measuring does).
    static const char* const kNames[] = {"f.wav", "f.mp3", "f.flac", "f.ogg", "f.webm", "f.mkv", "f.mp2", "f"};
    static const std::size_t kBlocks[] = {1, 100, 4096, 65536};
    static const std::uint64_t kStarts[] = {0, 0, 1, 1000};
    const std::uint8_t selector = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("fuzz-stream-" + std::to_string(::getpid()) + "-" + kNames[selector & 7]);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::size_t block = kBlocks[(selector >> 3) & 3];
    const std::uint64_t start = kStarts[(selector >> 5) & 3];
    const auto use = selector & 0x80 ? daw::graph::ChannelUse::FirstTwo : daw::graph::ChannelUse::MonoOrStereo;

    auto stream = daw::graph::AudioStream::open(path, use, kMaxDecodedBytes);
    std::vector<std::vector<float>> frames;
    std::optional<daw::graph::AudioError> failure;
    if (!stream) {
        failure = stream.error();
    } else if (auto moved = use == daw::graph::ChannelUse::FirstTwo ? stream->seek_decoding(start) : stream->seek(start);
               !moved) {
        failure = moved.error();
    } else {
        frames.resize(stream->channels());
        std::vector<std::vector<float>> buffers(stream->channels(), std::vector<float>(block));
        std::vector<std::span<float>> spans(buffers.begin(), buffers.end());
        for (;;) {
            auto n = stream->read(spans);
            if (!n) {
                failure = n.error();
                break;
            }
            for (std::size_t c = 0; c < frames.size(); ++c)
                frames[c].insert(frames[c].end(), buffers[c].begin(), buffers[c].begin() + static_cast<std::ptrdiff_t>(*n));
            if (*n < block) break;
        }
    }
    const std::uint32_t rate = stream ? stream->sample_rate() : 48000;
    std::filesystem::remove(path);

    auto whole = daw::graph::detail::decode_file_bytes(kMaxDecodedBytes, bytes, kNames[selector & 7], rate, use);
    if (!whole) {
        // A FLAC stream moved straight past its first frames cannot check the sum over every
        // sample, nor count the frames it passed over that fail.
        const bool skipped = stream && !stream->checks_whole_file();
        if (!is_limit(whole.error()) && !skipped && (!failure || failure->message() != whole.error().message()))
            __builtin_trap();
        return 0;
    }
    if (failure || frames.size() != whole->audio->channels.size()) __builtin_trap();
    for (std::size_t c = 0; c < frames.size(); ++c) {
        const std::vector<float>& all = whole->audio->channels[c];
        if (frames[c].size() != all.size() - std::min<std::size_t>(start, all.size())) __builtin_trap();
        for (std::size_t i = 0; i < frames[c].size(); ++i)
            if (frames[c][i] != all[start + i]) __builtin_trap();
    }
    return 0;
}
