#pragma once
// FLAC's checksum of a file's samples taken from the samples as the decoders hand them on (every
// channel, in order), for a file decoded in pieces by several decoders at once: the sum then
// checks what reading the whole file with one decoder checks.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace daw::graph {

// The checksum a FLAC file records of all its samples, and the bits of each sample.
struct FlacSumRecord {
    std::array<std::uint8_t, 16> sum{};
    int bits = 16;
};

class FlacSum {
public:
    // Nothing when the samples cannot be summed from floats (more than 24 bits, which a float
    // does not hold exactly) or the digest is not available.
    static std::optional<FlacSum> start(const FlacSumRecord& record);
    FlacSum(FlacSum&&) noexcept;
    FlacSum& operator=(FlacSum&&) noexcept;
    ~FlacSum();

    // Frames [from, from + frames) of every channel, the next in the file; false when the digest failed.
    bool add(std::span<const std::span<float>> channels, std::size_t from, std::size_t frames);
    // add in two steps, so that the packing, which costs about as much as the digest, runs
    // on any thread beside the others while only the digest takes the frames in file order.
    // `bits` is the record's.
    static void pack(int bits, std::span<const std::span<float>> channels, std::size_t from, std::size_t frames,
                     std::vector<std::uint8_t>& bytes);
    bool add_packed(std::span<const std::uint8_t> bytes);
    int bits() const;
    // Whether everything added sums to the recorded checksum; nothing may be added afterwards.
    bool matches();

private:
    struct State;
    explicit FlacSum(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace daw::graph
