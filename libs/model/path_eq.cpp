/*
 * Compares paths as text, without touching the file system: each is split into a rooted flag and a
 * list of names, and both must match. Links and ".." are not resolved, so "a/../b" differs from
 * "b".
 */
#include "model/path_eq.hpp"

#include <string_view>
#include <vector>

namespace daw::model {
namespace {

struct PathParts {
    bool rooted = false;
    // Views into the text given to split, which must outlive them.
    std::vector<std::string_view> names;
};

PathParts split(std::string_view text) {
    PathParts out;
    auto is_separator = [](char c) { return c == '/' || c == '\\'; };
    out.rooted = !text.empty() && is_separator(text.front());
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !is_separator(text[i])) ++i;
        std::string_view name = text.substr(start, i - start);
        // A "." inside the path says nothing, but one that starts a relative path is kept:
        // "./a" and "a" are told apart.
        const bool leading_dot = start == 0 && name == ".";
        // The empty name comes from trailing separators: "a//b/" gives "a", "b" and then an empty
        // one, which is dropped.
        if (!name.empty() && (name != "." || leading_dot)) out.names.push_back(name);
    }
    return out;
}

}  // namespace

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::string& ta = a.native();
    const std::string& tb = b.native();
    if (ta == tb) return true;
    PathParts pa = split(ta);
    PathParts pb = split(tb);
    return pa.rooted == pb.rooted && pa.names == pb.names;
}

bool paths_equal(const std::optional<std::filesystem::path>& a, const std::optional<std::filesystem::path>& b) {
    if (a.has_value() != b.has_value()) return false;
    // Two absent paths are equal; past the check above, b has a value whenever a has.
    return !a || paths_equal(*a, *b);
}

}  // namespace daw::model
