/*
 * Rebuilds the integer sample bytes from decoded floats and runs them through MD5, to compare with
 * the sum a file's record holds. A sum comes from start, takes frames through add or through pack
 * followed by add_packed, and ends with matches. The digest depends on byte order, so blocks must
 * arrive in file order. Packing touches no shared state; the digest context and the reused packing
 * buffer belong to one object.
 */
#include "graph/flac_sum.hpp"

#include <exception>

#include "core/crypto_library.hpp"

namespace daw::graph {

struct FlacSum::State {
    FlacSumRecord record;
    EVP_MD_CTX* context = nullptr;
    std::vector<std::uint8_t> packed;
    ~State() {
        if (context) core::crypto().EVP_MD_CTX_free(context);
    }
};

std::optional<FlacSum> FlacSum::start(const FlacSumRecord& record) {
    if (record.bits < 4 || record.bits > 24) return std::nullopt;
    try {
        auto state = std::make_unique<State>();
        state->record = record;
        state->context = core::crypto().EVP_MD_CTX_new();
        // The state already owns the context here, so returning early still frees it.
        if (!state->context || core::crypto().EVP_DigestInit_ex(state->context, core::crypto().EVP_md5(), nullptr) != 1)
            return std::nullopt;
        return FlacSum(std::move(state));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

FlacSum::FlacSum(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete, as unique_ptr needs to delete it. A moved-from sum has
// a null state and may only be assigned to or destroyed.
FlacSum::FlacSum(FlacSum&&) noexcept = default;
FlacSum& FlacSum::operator=(FlacSum&&) noexcept = default;
FlacSum::~FlacSum() = default;

namespace {

// The decoders give samples of up to 16 bits as 16-bit integers over 2^15, wider ones as 32-bit
// integers (the sample in the top bits) over 2^31; the sum takes each shifted down to its bits,
// as `Bytes` little-endian bytes, interleaved.
template <int Bytes>
void pack_as(std::span<const std::span<float>> channels, std::size_t from, std::size_t frames, int bits,
          std::uint8_t* out) {
    const bool wide = bits > 16;
    const double scale = wide ? 2147483648.0 : 32768.0;
    const int shift = wide ? 32 - bits : 16 - bits;
    for (std::size_t i = from; i < from + frames; ++i)
        for (const std::span<float>& channel : channels) {
            // The 64-bit step holds 1.0 * 2^31, which is one past the 32-bit maximum. The right
            // shift keeps the sign: -0.5 at 12 bits is -16384 >> 4 = -1024, written as 00 FC.
            const auto value = static_cast<std::int32_t>(static_cast<std::int64_t>(static_cast<double>(channel[i]) * scale) >> shift);
            for (int b = 0; b < Bytes; ++b) *out++ = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * b));
        }
}

}  // namespace

void FlacSum::pack(int bits, std::span<const std::span<float>> channels, std::size_t from, std::size_t frames,
                   std::vector<std::uint8_t>& bytes) {
    // Rounds up to whole bytes: 12 bits take 2, 20 bits take 3.
    const int width = (bits + 7) / 8;
    bytes.resize(frames * channels.size() * static_cast<std::size_t>(width));
    std::uint8_t* out = bytes.data();
    switch (width) {
        case 1: pack_as<1>(channels, from, frames, bits, out); break;
        case 2: pack_as<2>(channels, from, frames, bits, out); break;
        default: pack_as<3>(channels, from, frames, bits, out); break;
    }
}

bool FlacSum::add_packed(std::span<const std::uint8_t> bytes) {
    return core::crypto().EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) == 1;
}

int FlacSum::bits() const { return state_->record.bits; }

bool FlacSum::add(std::span<const std::span<float>> channels, std::size_t from, std::size_t frames) {
    pack(state_->record.bits, channels, from, frames, state_->packed);
    return add_packed(state_->packed);
}

bool FlacSum::matches() {
    std::array<std::uint8_t, 16> actual{};
    unsigned int length = 0;
    // Finalising ends the digest, so a sum can be asked for its match only once.
    if (core::crypto().EVP_DigestFinal_ex(state_->context, actual.data(), &length) != 1 || length != 16) return false;
    return actual == state_->record.sum;
}

}  // namespace daw::graph
