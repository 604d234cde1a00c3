#include "tools/sound_description.hpp"

#include <cmath>
#include <fmt/format.h>

#include "measure/assistant_lists.hpp"

namespace daw::tools {

namespace {

using nlohmann::json;

json number(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }
json optional_number(const std::optional<double>& value) { return value ? number(*value) : json(nullptr); }

json hits_object(const analysis::BandHits& hits) {
    return {{"band", hits.band},
            {"rate", number(hits.rate)},
            {"regularity", number(hits.regularity)},
            {"period_sec", optional_number(hits.period_sec)}};
}

}  // namespace

json description_to_json(std::string_view name, const analysis::MixDescription& d) {
    json o = json::object();
    o["name"] = std::string(name);
    const analysis::PartGuess best = d.guesses.empty() ? analysis::PartGuess{"silent", 0.0} : d.guesses.front();
    o["part"] = best.part;
    o["confidence"] = number(best.confidence);
    json guesses = json::array();
    for (const analysis::PartGuess& guess : d.guesses)
        guesses.push_back({{"part", guess.part}, {"confidence", number(guess.confidence)}});
    o["guesses"] = std::move(guesses);
    o["tonal"] = d.tonal;
    o["rhythmic"] = d.rhythmic;
    o["reasons"] = d.reasons;
    json active = json::array();
    for (const auto& [start, end] : d.active) active.push_back(json::array({number(start), number(end)}));
    o["active"] = std::move(active);
    o["active_sec"] = number(d.active_sec);
    o["level_db"] = number(d.level_db);
    o["side_to_mid_db"] = number(d.side_to_mid_db);
    o["centroid_hz"] = number(d.centroid_hz);
    o["tonality"] = number(d.tonality);
    o["tonality_upper"] = number(d.tonality_upper);
    o["steadiness"] = number(d.steadiness);
    o["beat_strength"] = number(d.beat_strength);
    json bands = json::array();
    for (const auto& [band, share] : d.band_share) bands.push_back({{"band", band}, {"share", number(share)}});
    o["band_share"] = std::move(bands);
    json notes = json::array();
    for (const auto& [note, share] : d.notes) notes.push_back({{"note", note}, {"share", number(share)}});
    o["notes"] = std::move(notes);
    o["pitch_range_hz"] = d.pitch_range_hz
                              ? json::array({number(d.pitch_range_hz->first), number(d.pitch_range_hz->second)})
                              : json(nullptr);
    o["hits"] = hits_object(d.hits);
    json band_hits = json::array();
    for (const analysis::BandHits& hits : d.band_hits) band_hits.push_back(hits_object(hits));
    o["band_hits"] = std::move(band_hits);
    o["decay_db"] = optional_number(d.decay_db);
    o["beat_period_sec"] = optional_number(d.beat_period_sec);
    o["text"] = description_sentence(name, d);
    return o;
}

std::string description_sentence(std::string_view name, const analysis::MixDescription& d) {
    if (d.guesses.empty() || d.guesses.front().part == "silent") return fmt::format("{}: silent", name);
    const analysis::PartGuess& best = d.guesses.front();
    std::string alternatives;
    for (std::size_t i = 1; i < d.guesses.size() && i < 3; ++i)
        alternatives += fmt::format("{}{} {:.2f}", i == 1 ? "" : ", ", d.guesses[i].part, d.guesses[i].confidence);
    if (!alternatives.empty()) alternatives = fmt::format(" (or {})", alternatives);
    const std::string character =
        fmt::format("{}, {}", d.tonal ? "tonal" : "atonal", d.rhythmic ? "rhythmic" : "held/free");
    const std::string upper = std::abs(d.tonality - d.tonality_upper) > 0.15
                                  ? fmt::format(", above 150 Hz {:.2f}", d.tonality_upper)
                                  : std::string();
    std::string notes;
    for (const std::string& word : measure::description_words(d.notes)) notes += (notes.empty() ? "" : " ") + word;
    if (!notes.empty()) notes = fmt::format(" ({})", notes);
    const std::string period = d.hits.period_sec && d.hits.regularity >= 0.2
                                   ? fmt::format(" every {:.2f} s", *d.hits.period_sec)
                                   : std::string();
    const std::string decay = !d.decay_db        ? std::string("-")
                              : d.decay_to_silence ? std::string("to silence")
                                                   : fmt::format("{:.0f} dB", *d.decay_db);
    const std::string width =
        d.side_to_mid_db < -25.0 ? std::string("mono") : fmt::format("side {:.0f} dB", d.side_to_mid_db);
    const std::string span = d.active.empty()
                                 ? std::string("silent")
                                 : fmt::format("{:.0f}\u2013{:.0f} s", d.active.front().first, d.active.back().second);
    return fmt::format("{}: {} {:.2f}{} \u2014 {}; tonality {:.2f}{}{}; hits {:.1f}/s{}; decay {}; {}; {}", name,
                       best.part, best.confidence, alternatives, character, d.tonality, upper, notes, d.hits.rate,
                       period, decay, width, span);
}

}  // namespace daw::tools
