/*
 * Looks up a time signature among the presets and parses a typed one, checking first the text's
 * form, then the byte range, then the model's own rule.
 */
#include "arrange/time_signature.hpp"

#include <charconv>

namespace daw::arrange {

std::optional<std::size_t> preset_index(model::TimeSignature signature) {
    for (std::size_t i = 0; i < kSignaturePresets.size(); ++i)
        if (kSignaturePresets[i] == signature) return i;
    return std::nullopt;
}

namespace {

std::string_view trimmed(std::string_view s) {
    constexpr std::string_view kSpace = " \t";
    const auto first = s.find_first_not_of(kSpace);
    // Blank text ends here, since the substr below needs a real first position.
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

std::optional<unsigned> whole_number(std::string_view s) {
    s = trimmed(s);
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // The parse must use up the whole text, so "6x" and "6 8" fail, as does a sign or a number too
    // large for unsigned.
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return n;
}

}  // namespace

std::expected<model::TimeSignature, std::string> parse_time_signature(std::string_view text) {
    // Only the first slash splits: "6/8/4" leaves "8/4" as the denominator, which is no whole
    // number.
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::unexpected("type a time signature like 6/8");
    const auto numerator = whole_number(text.substr(0, slash));
    const auto denominator = whole_number(text.substr(slash + 1));
    if (!numerator || !denominator) return std::unexpected("type a time signature like 6/8");
    // Has to come before the narrowing casts, where 260 would wrap to 4 and could pass as valid.
    if (*numerator > 255 || *denominator > 255) return std::unexpected(std::string(model::kTimeSignatureRule));
    const model::TimeSignature signature{static_cast<std::uint8_t>(*numerator), static_cast<std::uint8_t>(*denominator)};
    if (auto checked = model::check_time_signature(signature); !checked)
        return std::unexpected(std::string(model::kTimeSignatureRule));
    return signature;
}

}  // namespace daw::arrange
