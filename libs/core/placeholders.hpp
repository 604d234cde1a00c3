#pragma once
// Texts with values in them, kept apart until shown: a template holds "{}" where each value goes,
// so a caller that translates templates can translate the text before it is filled.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace daw::core {

// `text` with each "{}" replaced by the next value, left to right: surplus placeholders vanish,
// surplus values are dropped. No escapes, indexes or format specifications.
std::string fill_placeholders(std::string_view text, std::span<const std::string> values);

// A template and the values that fill it, in their order.
struct TemplateText {
    std::string_view pattern;
    std::vector<std::string> values;

    std::string filled() const { return fill_placeholders(pattern, values); }
    bool operator==(const TemplateText&) const = default;
};

}  // namespace daw::core
