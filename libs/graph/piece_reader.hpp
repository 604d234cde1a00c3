#pragma once
// A file that seeks straight to any frame (FLAC, MP3, Ogg Vorbis) decoded from a frame to its
// end by several decoders at once, each over pieces of its own, and handed on in order: what one AudioStream
// reading from that frame gives, at the pace of several processors. A piece that fails in any
// way (an error, a packet that could not be decoded, an end other than the header's) makes the
// whole read fail without a reason: the caller then reads the file with one decoder, which gives
// the failure exactly as before.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "graph/decode_stream.hpp"
#include "graph/flac_sum.hpp"

namespace daw::graph {

class PieceReader {
public:
    // Nothing when the file is not worth reading so: it cannot seek straight, neither its header
    // nor its packets tell its length, or what is left of it from `start` is short. Where only
    // its packets bound it (MP3, whose trim at the end the last packet tells), the last piece
    // reads on to the end. `first` is the file opened
    // already (with ChannelUse::MonoOrStereo), whose rate and channels the pieces must match.
    // With `sum`, the frames are summed in order on a thread of their own as they are decoded.
    static std::unique_ptr<PieceReader> open(const std::filesystem::path& path, const AudioStream& first,
                                             std::uint64_t start, std::size_t decoders,
                                             std::optional<FlacSum> sum = std::nullopt);
    ~PieceReader();
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;

    // As AudioStream::read: fewer frames than asked only at the end (then 0); nothing once a
    // piece failed.
    std::optional<std::size_t> read(std::span<const std::span<float>> channels);
    // Instead of read, never beside it: the frames from `start` on, a piece at a time, each whole
    // and in order, lent without a copy; what they add up to, or nothing once a piece failed.
    // Once they add up to more than `most`, no more are handed on: what they add up to then.
    std::optional<std::uint64_t> each_piece(const std::function<void(std::span<const std::vector<float>>)>& take,
                                            std::uint64_t most = std::numeric_limits<std::uint64_t>::max());
    // Once read gave 0: whether the frames sum to the checksum the file records (true without a sum).
    bool sum_matches();

    struct Shared;

private:
    explicit PieceReader(std::unique_ptr<Shared> shared);
    // Waits for the piece being handed on: false once a piece failed.
    bool wait_current();
    // Gives its buffers back for the pieces still to come and moves on to the next.
    void finish_current();
    std::unique_ptr<Shared> shared_;
    std::size_t at_ = 0;      // the piece being handed on
    std::size_t offset_ = 0;  // frames of it handed on already
};

}  // namespace daw::graph
