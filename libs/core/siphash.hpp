#pragma once
// SipHash-1-3 over bytes fed in pieces. Keys of zero give the fixed hash that the render cache's
// keys use (the same in every run); caches of objects in memory seed it at random.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace daw::core {

class SipHasher {
public:
    SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0)
        : v0_(k0 ^ 0x736f6d6570736575ull), v1_(k1 ^ 0x646f72616e646f6dull), v2_(k0 ^ 0x6c7967656e657261ull),
          v3_(k1 ^ 0x7465646279746573ull) {}

    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        length_ += size;
        while (size > 0) {
            tail_ |= static_cast<std::uint64_t>(*p++) << (8 * filled_);
            --size;
            if (++filled_ == 8) {
                compress(tail_);
                tail_ = 0;
                filled_ = 0;
            }
        }
    }
    void text(std::string_view s) { bytes(s.data(), s.size()); }
    // Values go in as their little-endian bytes.
    void u8(std::uint8_t v) { bytes(&v, 1); }
    void u32(std::uint32_t v) { little(v, 4); }
    void u64(std::uint64_t v) { little(v, 8); }
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }

    std::uint64_t finish() const {
        SipHasher h = *this;
        const std::uint64_t last = h.tail_ | (static_cast<std::uint64_t>(h.length_ & 0xFF) << 56);
        h.compress(last);
        h.v2_ ^= 0xFF;
        for (int i = 0; i < 3; ++i) h.round();
        return h.v0_ ^ h.v1_ ^ h.v2_ ^ h.v3_;
    }

private:
    void little(std::uint64_t v, int width) {
        std::uint8_t b[8];
        for (int i = 0; i < width; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
        bytes(b, static_cast<std::size_t>(width));
    }
    void round() {
        v0_ += v1_; v1_ = std::rotl(v1_, 13); v1_ ^= v0_; v0_ = std::rotl(v0_, 32);
        v2_ += v3_; v3_ = std::rotl(v3_, 16); v3_ ^= v2_;
        v0_ += v3_; v3_ = std::rotl(v3_, 21); v3_ ^= v0_;
        v2_ += v1_; v1_ = std::rotl(v1_, 17); v1_ ^= v2_; v2_ = std::rotl(v2_, 32);
    }
    void compress(std::uint64_t m) {
        v3_ ^= m;
        round();
        v0_ ^= m;
    }
    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;
    unsigned filled_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace daw::core
