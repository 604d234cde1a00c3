#include "editors/ab_strip.hpp"

#include <fmt/format.h>

#include "shell/translation.hpp"

namespace daw::editors {

std::string ab_range_text(const gui::AbAuditionState& set) {
    return shell::tr_format("{}–{} s · matched by {}", fmt::format("{:.1f}", set.start), fmt::format("{:.1f}", set.end),
                            shell::tr(set.loudness));
}

std::string ab_variant_label(std::size_t index, const gui::AbAuditionState::Variant& variant) {
    return fmt::format("{} {} ", index + 1, variant.name) + shell::tr_format("{} dB", fmt::format("{:+.1f}", variant.gain_db));
}

std::string ab_variant_hint(std::size_t index, const gui::AbAuditionState::Variant& variant) {
    return shell::tr_format("Play this variant (Alt+{}); its level is changed by {} dB to match the first", index + 1,
                            fmt::format("{:+.2f}", variant.gain_db));
}

bool ab_variant_playing(const gui::AbAuditionState& set, std::size_t index) {
    return set.playing && set.current == index;
}

std::string ab_position_text(const gui::AbAuditionState& set) {
    return shell::tr_format("{} s", fmt::format("{:.1f}", set.start + set.seconds));
}

}  // namespace daw::editors
