#include "editors/stems_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "shell/translation.hpp"

namespace daw::editors {

using shell::tr;
using shell::tr_format;

std::string installed_model_line(const separate::InstalledModel& model) {
    std::vector<std::string> parts;
    const separate::ModelInfo& info = model.info;
    if (!info.stems_sdr_db.empty()) {
        std::string items;
        for (const auto& [stem, sdr] : info.stems_sdr_db) {
            if (!items.empty()) items += ", ";
            items += fmt::format("{} {:.1f}", stem, sdr);
        }
        parts.push_back(tr_format("SDR, dB: {}", items));
    } else if (info.vocals_sdr_db) {
        parts.push_back(tr_format("vocals SDR {} dB", fmt::format("{:.1f}", *info.vocals_sdr_db)));
    }
    if (!info.license.empty()) parts.push_back(tr_format("licence: {}", info.license));
    if (parts.empty()) return {};
    std::string line = "      ";
    for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? " · " : "") + parts[i];
    return line;
}

std::string catalogue_size_line(const separate::CatalogueModel& entry) {
    const double mb = double(entry.weights.size + entry.config.size) / 1e6;
    // The catalogue's own licence notes are ours to translate; a bare licence name stays as it is.
    return tr_format("{} MB", fmt::format("{:.0f}", mb)) + " · " + std::string(tr(entry.license));
}

namespace {

// curl's exit codes in plain words; empty for a code without them.
std::string_view curl_reason(int code) {
    switch (code) {
        case 5:
        case 6: return tr("the server was not found: is the computer online?");
        case 7: return tr("the server could not be reached");
        case 18:
        case 52:
        case 56: return tr("the connection broke off");
        case 22: return tr("the server did not give the file");
        case 23: return tr("the file could not be written to the models folder");
        case 28: return tr("the server took too long to answer");
        case 35:
        case 60: return tr("the secure connection to the server failed");
        default: return {};
    }
}

struct CurlFailure {
    std::string file;
    int code = 0;
};

// "<address>: curl: (N) …", as the model store words a fetch that curl gave up: the address's
// file name and curl's exit code.
std::optional<CurlFailure> curl_failure(std::string_view text) {
    constexpr std::string_view marker = ": curl: (";
    const auto at = text.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view digits = text.substr(at + marker.size());
    int code = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), code).ec != std::errc{}) return std::nullopt;
    const std::string_view address = text.substr(0, at);
    return CurlFailure{std::string(address.substr(address.rfind('/') + 1)), code};
}

}  // namespace

std::string download_failure_text(std::string_view text) {
    if (const auto curl = curl_failure(text)) {
        const std::string_view reason = curl_reason(curl->code);
        if (reason.empty()) return tr_format("{}: curl ended with error {}", curl->file, curl->code);
        return curl->file + ": " + std::string(reason);
    }
    constexpr std::string_view not_started = "curl did not start: ";
    if (text == "curl did not start: curl is not on the search path")
        return std::string(tr("the download program curl is not installed"));
    if (text.starts_with(not_started))
        return tr_format("the download program curl did not start: {}", text.substr(not_started.size()));
    if (const auto at = text.find(" came with SHA-256 "); at != std::string_view::npos)
        return tr_format("{} arrived damaged; try again", text.substr(0, at));
    if (text == "the files did not land") return std::string(tr("the downloaded files do not make a model"));
    return std::string(text);
}

std::optional<std::string> download_failure_notice(const separate::SeparationError& error) {
    using Kind = separate::SeparationError::Kind;
    if (error.kind == Kind::Cancelled) return std::nullopt;  // the row going back to Download says it
    return tr_format("Download failed: {}", error.kind == Kind::Download ? download_failure_text(error.text)
                                                                          : error.message());
}

std::vector<const separate::CatalogueModel*> catalogue_rows_to_offer(const std::vector<separate::CatalogueModel>& catalogue,
                                                                     const std::vector<separate::InstalledModel>& installed) {
    std::vector<const separate::CatalogueModel*> rows;
    for (const auto& entry : catalogue)
        if (std::none_of(installed.begin(), installed.end(), [&](const auto& m) { return m.id == entry.id; }))
            rows.push_back(&entry);
    return rows;
}

std::optional<std::string> keep_chosen_model(const std::optional<std::string>& chosen,
                                             const std::vector<separate::InstalledModel>& installed,
                                             const std::optional<std::string>& fallback) {
    if (chosen && std::any_of(installed.begin(), installed.end(), [&](const auto& m) { return m.id == *chosen; }))
        return chosen;
    return fallback;
}

bool models_listing_due(std::optional<std::chrono::steady_clock::time_point> listed_at,
                        std::chrono::steady_clock::time_point now) {
    return !listed_at || now - *listed_at > kModelsListingInterval;
}

float download_fraction(std::uint64_t done, std::uint64_t total) {
    return std::clamp(float(double(done) / double(std::max<std::uint64_t>(total, 1))), 0.0f, 1.0f);
}

std::string separation_model_name(std::string_view status) {
    constexpr std::string_view open = "separate (";
    if (status.size() < 11 || !status.starts_with(open) || !status.ends_with(")")) return {};
    return std::string(status.substr(open.size(), status.size() - open.size() - 1));
}

std::string separation_phase_text(double f) {
    if (f <= 0) return std::string(tr("Loading the model and reading the audio…"));
    if (f < 0.999) return tr_format("Separating: {}%", int(std::floor(100 * f)));
    return std::string(tr("Writing the stems and placing them on tracks…"));
}

std::string clock_text(double seconds) {
    const long long s = seconds > 0 ? std::llround(seconds) : 0;
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

std::string separation_time_text(double seconds, double f) {
    std::string text = tr_format("{} so far", clock_text(seconds));
    if (f > 0.02 && f < 0.999) text += tr_format(" · about {} left", clock_text(seconds / f - seconds));
    return text;
}

}  // namespace daw::editors
