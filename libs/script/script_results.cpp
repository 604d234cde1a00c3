/*
 * Converts model records, name lists and IDs into Rhai arrays and maps, and formats short text
 * cells for reports. Each builder fills a fresh container and returns it by value, so no state is
 * kept between calls. Name matching decodes both strings to code points first, so a wildcard
 * covers a whole character and not one UTF-8 byte.
 */
#include "script/script_results.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "script/script_args.hpp"

namespace daw::script {

rhai::Array automation_points_array(const model::AutomationLane& points) {
    rhai::Array out;
    out.reserve(points.size());
    for (const model::AutomationPoint& p : points) {
        rhai::Map map;
        map.emplace("time", rhai::Value(p.time_sec));
        map.emplace("value", rhai::Value(p.value));
        if (p.curve != 0.0) map.emplace("curve", rhai::Value(p.curve));
        out.emplace_back(std::move(map));
    }
    return out;
}

rhai::Array name_description_array(const std::vector<std::pair<std::string, std::string>>& pairs) {
    rhai::Array out;
    for (const auto& [name, description] : pairs) {
        rhai::Map map;
        map.emplace("name", rhai::Value(name));
        map.emplace("description", rhai::Value(description));
        out.emplace_back(std::move(map));
    }
    return out;
}

rhai::Array text_array(const std::vector<std::string>& texts) {
    rhai::Array out;
    for (const std::string& text : texts) out.emplace_back(text);
    return out;
}

// Either conversion can fail, and its error returns before the map is built, so a caller gets both
// IDs or none.
AppResult<rhai::Map> extract_midi_result_map(model::TrackId track, model::ClipId clip) {
    auto t = count_to_script_int(track.value);
    if (!t) return std::unexpected(t.error());
    auto c = count_to_script_int(clip.value);
    if (!c) return std::unexpected(c.error());
    rhai::Map map;
    map.emplace("track", rhai::Value(*t));
    map.emplace("clip", rhai::Value(*c));
    return map;
}

namespace {

std::u32string scalars(std::string_view text) {
    std::u32string out;
    std::size_t pos = 0;
    while (pos < text.size()) out.push_back(core::next_code_point(text, pos));
    return out;
}

}  // namespace

bool track_name_matches(std::string_view pattern_text, std::string_view name_text) {
    const std::u32string pattern = scalars(pattern_text), name = scalars(name_text);
    std::size_t p = 0, n = 0;
    // Remembers only the latest star and where its run ends. For "a*c" against "abcc" the star
    // first takes "b"; the second "c" is then left over, so the run grows to "bc" and the last "c"
    // matches.
    std::size_t star = std::u32string::npos, resume = 0;
    while (n < name.size()) {
        // A star in the pattern is always a wildcard, even against a star in the name.
        if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (star != std::u32string::npos) {
            // The last star takes one more character.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    // Pattern left over means failure: "a?" does not match "a", and an empty pattern matches only
    // an empty name.
    return p == pattern.size();
}

// Replacement is one for one, so "\r\n" becomes two blanks.
std::string one_line_text(const std::optional<std::string>& text) {
    if (!text) return "?";
    std::string out = *text;
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

std::string signed_tenths_text(std::optional<double> value) {
    if (!value) return "    .";
    // Five is a minimum width: 3.14 gives " +3.1", while -120 gives "-120.0" and takes six.
    return fmt::format("{:+5.1f}", *value);
}

}  // namespace daw::script
