/*
 * Walks byte texts one UTF-8 sequence at a time, to replace bad parts or to describe the first
 * one. Both walks ask utf8_sequence_length for a valid sequence and, when it returns 0, ask
 * invalid_subpart_length how far the bad part reaches. That answer is at least 1, so the replacing
 * walk moves on and ends. The plain yes-or-no check is left to the core library.
 */
#include "nexus/utf8_text.hpp"

#include "core/utf8.hpp"

#include <fmt/format.h>

namespace daw::nexus {

std::size_t utf8_sequence_length(std::span<const std::uint8_t> b) {
    if (b.empty()) return 0;
    const std::uint8_t c = b[0];
    if (c < 0x80) return 1;
    std::size_t n = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII; leads above F4
    // would pass U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // Below A0 after E0, or below 90 after F0, the sequence would be overlong; above 8F after
        // F4 it would pass U+10FFFF.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (b.size() < n) return 0;
    if (b[1] < lo || b[1] > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (b[i] < 0x80 || b[i] > 0xBF) return 0;
    return n;
}

namespace {

// Length of the maximal invalid subpart at the front: the lead byte and the continuation bytes
// that could still have belonged to it.
std::size_t invalid_subpart_length(std::span<const std::uint8_t> bytes) {
    const std::uint8_t c = bytes[0];
    std::size_t want = 1;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) want = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        want = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        want = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    }
    // The input must not be empty. E2 82 41 gives 2, as 82 fits and 41 does not; ED A0 80 gives 1,
    // as A0 is outside the range after ED.
    std::size_t skip = 1;
    while (skip < want && skip < bytes.size()) {
        const std::uint8_t lo_k = skip == 1 ? lo : 0x80, hi_k = skip == 1 ? hi : 0xBF;
        if (bytes[skip] < lo_k || bytes[skip] > hi_k) break;
        ++skip;
    }
    return skip;
}

}  // namespace

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
    return core::is_valid_utf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

std::string lossy_utf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    // A starting size and not a limit: a replacement takes three bytes and may stand for a single
    // bad one.
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t n = utf8_sequence_length(bytes);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            const std::size_t skip = invalid_subpart_length(bytes);
            bytes = bytes.subspan(skip);
            continue;
        }
        out.append(reinterpret_cast<const char*>(bytes.data()), n);
        bytes = bytes.subspan(n);
    }
    return out;
}

std::optional<std::string> utf8_error_text(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto rest = bytes.subspan(at);
        const std::size_t n = utf8_sequence_length(rest);
        if (n != 0) {
            at += n;
            continue;
        }
        const std::size_t bad = invalid_subpart_length(rest);
        const std::uint8_t lead = bytes[at];
        // What the lead byte promised. For 61 E2 82 the bad part has 2 bytes, reaches the end and
        // falls short of 3, so the text is incomplete from index 1; followed by 62, the same part
        // is an invalid sequence of 2 bytes.
        const std::size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // The text stops in the middle of a sequence that was valid so far.
        if (lead >= 0xC2 && lead <= 0xF4 && bad == rest.size() && bad < want)
            return fmt::format("incomplete utf-8 byte sequence from index {}", at);
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", bad, at);
    }
    return std::nullopt;
}

}  // namespace daw::nexus
