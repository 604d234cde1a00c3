/*
 * Tests a take against three signs in a fixed order, the name, then the bass, then the electric
 * guitar, and returns the words for the first that holds. A name that says DI settles it whatever
 * the levels are.
 */
#include "measure/direct_input.hpp"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include <fmt/format.h>

#include "measure/diag_names.hpp"

namespace daw::measure {

namespace {

// Whole words only: a stem test would find "di" in "Dirty Gtr".
bool has_word(const std::vector<std::string>& words, std::initializer_list<std::string_view> wanted) {
    return std::any_of(words.begin(), words.end(), [&](const std::string& w) {
        return std::find(wanted.begin(), wanted.end(), w) != wanted.end();
    });
}

}  // namespace

std::optional<std::string> direct_input_reason(std::string_view track_name, std::string_view kind_word,
                                               double rms_db, double crest_db, double air_db) {
    const std::vector<std::string> words = name_words(track_name);
    if (has_word(words, {"di", "директ"})) return "named DI";
    const bool bass = has_word(words, {"bass", "бас"}) || kind_word == "bass";
    if (bass && air_db < -55.0)
        return fmt::format("a bass with nothing above 5 kHz ({:.0f} dB of its power): no amp in it", air_db);
    const bool guitar = has_word(words, {"gt", "el", "gtr", "elec", "guitar", "electric", "гитара", "электро"});
    const bool acoustic = has_word(words, {"ac", "acc", "acoustic", "акуст", "акустика"});
    // Both limits must hold: "El Gtr" at -36 dBFS with 20 dB of crest is reported, at -30 dBFS it
    // is not.
    if (guitar && !acoustic && rms_db <= -34.0 && crest_db >= 19.0)
        return fmt::format("an electric guitar at {:.0f} dBFS with {:.0f} dB of crest: straight from the jack", rms_db,
                           crest_db);
    return std::nullopt;
}

}  // namespace daw::measure
