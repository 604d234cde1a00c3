#include "core/placeholders.hpp"

namespace daw::core {

std::string fill_placeholders(std::string_view text, std::span<const std::string> values) {
    std::string out;
    out.reserve(text.size());
    std::size_t next = 0;
    for (;;) {
        const std::size_t at = text.find("{}");
        if (at == std::string_view::npos) break;
        out.append(text.substr(0, at));
        if (next < values.size()) out.append(values[next++]);
        text.remove_prefix(at + 2);
    }
    out.append(text);
    return out;
}

}  // namespace daw::core
