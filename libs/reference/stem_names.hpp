#pragma once
// The stems that the stem dynamics report compares: those of a fixed list that all three of its
// maps hold, in the list's order. Names compare byte for byte.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace daw::reference {

inline constexpr std::array<std::string_view, 6> kCommonStemNames{"vocals", "drums", "bass", "guitar", "piano", "other"};

// Whether each of the maps (keyed by stem name) holds the name; stops at the first that does not.
template <class... Maps>
bool is_common_stem(std::string_view name, const Maps&... maps) {
    return (maps.contains(std::string(name)) && ...);
}

template <class A, class B, class C>
std::vector<std::string> common_stem_names(const A& first, const B& second, const C& third) {
    std::vector<std::string> names;
    for (std::string_view name : kCommonStemNames)
        if (is_common_stem(name, first, second, third)) names.emplace_back(name);
    return names;
}

}  // namespace daw::reference
