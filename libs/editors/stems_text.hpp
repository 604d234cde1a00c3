#pragma once
// The texts and choices of the stems window and of its separation progress window, apart from
// the drawing so that they can be checked directly.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "separate/store.hpp"

namespace daw::editors {

// How often the open stems window reads the models folder again.
inline constexpr std::chrono::seconds kModelsListingInterval{2};

// The small line under an installed model ("      SDR, dB: … · licence: …"); empty when the
// model has neither scores nor a licence.
std::string installed_model_line(const separate::InstalledModel& model);
// "{:.0} MB · {licence}" of a catalogue row (both files together), translated.
std::string catalogue_size_line(const separate::CatalogueModel& entry);
// What failed in a download as the model store words it ("<address>: curl: (7) …"), in the
// interface language: the file and, for curl's failures, the reason in plain words.
std::string download_failure_text(std::string_view store_text);
// The window's notice for a download that did not install its model; none for a cancelled one.
std::optional<std::string> download_failure_notice(const separate::SeparationError& error);
// The catalogue rows not installed yet, in catalogue order.
std::vector<const separate::CatalogueModel*> catalogue_rows_to_offer(const std::vector<separate::CatalogueModel>& catalogue,
                                                                     const std::vector<separate::InstalledModel>& installed);
// The chosen model after a new listing: kept while it is installed, else `fallback` (the
// default model's id).
std::optional<std::string> keep_chosen_model(const std::optional<std::string>& chosen,
                                             const std::vector<separate::InstalledModel>& installed,
                                             const std::optional<std::string>& fallback);
// Whether the models folder is listed again: never listed yet, or more than 2 s ago (at exactly
// 2 s it is not due yet).
bool models_listing_due(std::optional<std::chrono::steady_clock::time_point> listed_at,
                        std::chrono::steady_clock::time_point now);
// bytes done / bytes total, with a total of 0 counted as 1, within 0..1.
float download_fraction(std::uint64_t done, std::uint64_t total);

// The model name inside "separate ({})"; empty for another text.
std::string separation_model_name(std::string_view status);
// The phase line for progress fraction f.
std::string separation_phase_text(double f);
// Seconds as "m:ss", rounded, negative counted as 0.
std::string clock_text(double seconds);
// "{} so far", with " · about {} left" while 0.02 < f < 0.999.
std::string separation_time_text(double seconds, double f);

}  // namespace daw::editors
