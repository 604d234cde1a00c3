#pragma once
// A sound's description as scripts receive it: a JSON object with every measured field and one
// line in words.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "analysis/mix_description.hpp"

namespace daw::tools {

// Keys in byte order; a non-finite number is null; nothing is rounded.
nlohmann::json description_to_json(std::string_view name, const analysis::MixDescription& description);

// "Bass: bass 0.82 (or keys 0.40) — tonal, rhythmic; tonality 0.61 (A E); hits 2.0/s every 0.50 s;
// decay 12 dB; side -31 dB; 0–12 s", or "Bass: silent".
std::string description_sentence(std::string_view name, const analysis::MixDescription& description);

}  // namespace daw::tools
