/*
 * Unpacks a compressed channel block into signed integers and scales such integers to floats.
 * After the flags byte, each frame holds a unary prefix that corrects a width predicted from a
 * running average, then a value of that width, which is summed twice to rebuild the signal. The
 * sums and the average carry over from frame to frame, so frames can only be decoded in order from
 * the first.
 */
#include "nexus/legacy_audio.hpp"

namespace daw::nexus {
namespace {

// Least significant bit first, a byte at a time into a 64-bit buffer.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // False when the stream ends before `count` (at most 32) more bits.
    bool read(unsigned count, std::uint32_t& out) {
        while (have_ < count) {
            if (next_ >= bytes_.size()) return false;
            buffer_ |= static_cast<std::uint64_t>(bytes_[next_++]) << have_;
            have_ += 8;
        }
        out = count == 0 ? 0u : static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << count) - 1));
        buffer_ >>= count;
        have_ -= count;
        used_ += count;
        return true;
    }
    std::uint64_t used() const { return used_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t next_ = 0;
    std::uint64_t buffer_ = 0;
    unsigned have_ = 0;
    std::uint64_t used_ = 0;
};

}  // namespace

Result<LegacyBlock> decode_legacy_block(std::span<const std::uint8_t> block, std::uint64_t frames) {
    if (block.empty()) return fail("empty legacy audio block");
    if (block[0] > 1) return fail("unknown legacy audio flags");
    if (frames == 0 || frames > kMaxLegacyFrames) return fail("legacy audio frame count exceeds the supported range");
    const bool wide = block[0] == 1;
    const std::uint64_t available = (static_cast<std::uint64_t>(block.size()) - 1) * 8;
    // The shortest frame takes 2 bits (a zero prefix bit, the bit after it, width 0), plus 4 raw
    // bits when wide. Checked before the resize, this bounds the allocation by the input: a stream
    // byte allows at most 4 narrow frames.
    if (available / (wide ? 6 : 2) < frames) return fail("legacy audio block is too short for the declared frames");

    LegacyBlock out;
    out.bit_depth = wide ? 24 : 16;
    out.samples.resize(frames);
    BitReader bits(block.subspan(1));
    std::int32_t average = 0;
    std::uint32_t slope = 0, value = 0;  // wrapping sums
    const auto truncated = [] { return fail("truncated legacy audio"); };
    for (std::uint64_t f = 0; f < frames; ++f) {
        std::int32_t q = 0;
        for (std::uint32_t bit = 1;;) {
            if (!bits.read(1, bit)) return truncated();
            if (bit == 0) break;
            if (++q == 97) return fail("invalid legacy audio unary code");
        }
        std::int32_t change;
        // Prefix 0 plus one more bit gives 0 or -1; prefixes 1, 4, 7 give 1, 2, 3; prefixes 2, 3,
        // 5, 6 give -2, -3, -4, -5.
        if (q == 0) {
            std::uint32_t b = 0;
            if (!bits.read(1, b)) return truncated();
            change = -static_cast<std::int32_t>(b);
        } else if (q % 3 == 1) {
            change = (q + 2) / 3;
        } else {
            change = (q + 1) / 3 - (q + 1);
        }
        const std::int64_t k = static_cast<std::int64_t>(change) + (average >> 8) + 1;
        if (k < 0 || k > 30) return fail("invalid legacy audio adaptive width");
        std::uint32_t v = 0;
        if (k > 0) {
            std::uint32_t field = 0;
            if (!bits.read(static_cast<unsigned>(k), field)) return truncated();
            const std::uint32_t top = std::uint32_t{1} << (k - 1);
            // The top bit is the sign and the magnitude's leading one is implied: with k = 3,
            // fields 0..3 mean 4..7 and fields 4..7 mean -4..-7.
            v = (field & top) ? 0u - field : (field | top);
        }
        slope += v;
        value += slope;
        if (wide) {
            std::uint32_t low = 0;
            if (!bits.read(4, low)) return truncated();
            // Puts the low 20 bits of the sum above the 4 raw bits, then shifts back
            // arithmetically to extend the 24-bit sign.
            out.samples[f] = static_cast<std::int32_t>((value << 12) | (low << 8)) >> 8;
        } else {
            out.samples[f] = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
        }
        // The mean width times 256. A steady k of 4 lifts it to 1008, and (1008 >> 8) + 1 predicts
        // 4 again.
        average = average - ((average + 16) >> 5) + 8 * static_cast<std::int32_t>(k);
    }
    out.bits_used = bits.used() + 8;
    return out;
}

std::vector<float> legacy_samples_to_float(const LegacyBlock& block) {
    const float scale = block.bit_depth == 24 ? 1.1920929e-07f : 3.0517578e-05f;
    std::vector<float> out(block.samples.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(block.samples[i]) * scale;
    return out;
}

}  // namespace daw::nexus
