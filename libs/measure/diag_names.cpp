/*
 * Sorts track, folder and bus names into voices and rhythm section, and reads the roles set on a
 * track. Each word list here is compared with the output of name_words, so its entries must be
 * lower case and hold only letters and digits, or they could not match. A stem matches the start
 * of a word, which also covers plurals and compounds. The role tests at the end ignore the name.
 */
#include "measure/diag_names.hpp"

#include <algorithm>
#include <array>

#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace daw::measure {

namespace {

bool starts_with_any(std::string_view word, std::span<const std::string_view> stems) {
    return std::any_of(stems.begin(), stems.end(), [&](std::string_view s) { return word.starts_with(s); });
}

}  // namespace

// A digit does not split a word: "BV_2 (Left)" gives bv, 2 and left, while "BackVox2" stays the
// one word backvox2, which the stem "back" still finds.
std::vector<std::string> name_words(std::string_view name) {
    const std::string lower = core::to_lower(name);
    std::vector<std::string> words;
    std::string word;
    std::size_t pos = 0;
    while (pos < lower.size()) {
        const std::size_t from = pos;
        const char32_t c = core::next_code_point(lower, pos);
        if (core::is_alphabetic(c) || core::is_numeric(c)) {
            word.append(lower, from, pos - from);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string holds an unspecified value, so it is emptied before the next
            // word is gathered.
            word.clear();
        }
    }
    // A name that ends in a letter or digit leaves the loop with its last word still unpushed.
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

bool is_backing_vocal_name(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kStems{"back", "bv",     "bgv",  "double", "dbl",  "harm",
                                                             "choir", "adlib", "бэк", "бек",    "дубл", "гарм"};
    // "хор" must be the whole word here, while is_vocal_group_name takes it as a stem: "хоры"
    // passes there but not here.
    for (const std::string& w : name_words(name))
        if (w == "хор" || starts_with_any(w, kStems)) return true;
    return false;
}

bool is_vocal_group_name(std::string_view name) {
    if (is_vocal_name(name)) return true;
    static constexpr std::array<std::string_view, 9> kStems{"lead", "bv",   "bgv", "back", "choir",
                                                            "double", "harm", "бэк", "хор"};
    for (const std::string& w : name_words(name))
        if (starts_with_any(w, kStems)) return true;
    return false;
}

bool is_vocal_named_track(const model::Track& track) {
    // Notes sound only through an instrument: those a vocal left on a track of its own are no voice.
    const bool sounds = !track.clips.empty() ||
                        (track.instrument && std::any_of(track.midi_clips.begin(), track.midi_clips.end(),
                                                         [](const model::MidiClip& c) { return !c.notes.empty(); }));
    return sounds && is_vocal_name(track.name);
}

bool is_rhythm_name(std::string_view name) {
    static constexpr std::array<std::string_view, 32> kStems{
        "kick",  "snare", "tom",   "hat",  "hihat", "ride",    "crash", "cymb", "overhead", "room", "drum",
        "perc",  "jemb",  "djemb", "conga", "bongo", "cajon",  "tamb",  "shak", "clap",     "808",  "bass",
        "sub",   "бочк",  "барабан", "малый", "том", "хэт",    "тарел", "перк", "бас",      "саб"};
    // "oh" is too short for a stem: as one it would also take in a word such as "ohm".
    for (const std::string& w : name_words(name))
        if (w == "oh" || starts_with_any(w, kStems)) return true;
    return false;
}

bool has_role(const model::Track& track, model::RoleKind kind) {
    return std::any_of(track.roles.begin(), track.roles.end(),
                       [kind](const model::TrackRole& r) { return r.role.kind == kind; });
}

bool has_vocal_role(const model::Track& track) {
    using K = model::RoleKind;
    for (K kind : {K::LeadVocal, K::Double, K::Harmony, K::BackingVocal, K::AdLib})
        if (has_role(track, kind)) return true;
    return false;
}

}  // namespace daw::measure
