#include "separate/settings.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <new>
#include <optional>
#include <cctype>
#include <sstream>
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include "core/read_file.hpp"
#include "core/utf8.hpp"

namespace daw::separate {
namespace {

// A plain scalar carries the tag "?"; a quoted one "!". Explicit tags are read through.
bool quoted(const YAML::Node& node) { return node.Tag() == "!"; }

// The YAML 1.2 core schema's integer and float forms, matched by hand: a regular expression of the
// standard library recurses once per character and overflows the stack on a long scalar.
std::size_t digits_at(std::string_view s, std::size_t at, int (*is_digit)(int)) {
    std::size_t end = at;
    while (end < s.size() && is_digit(static_cast<unsigned char>(s[end]))) ++end;
    return end - at;
}
int is_octal(int c) { return c >= '0' && c <= '7'; }

bool is_integer_text(std::string_view s) {
    if (s.starts_with("0o")) return s.size() > 2 && digits_at(s, 2, is_octal) == s.size() - 2;
    if (s.starts_with("0x")) return s.size() > 2 && digits_at(s, 2, std::isxdigit) == s.size() - 2;
    const std::size_t sign = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
    return s.size() > sign && digits_at(s, sign, std::isdigit) == s.size() - sign;
}

bool is_float_text(std::string_view s) {
    if (s == ".nan" || s == ".NaN" || s == ".NAN") return true;
    const std::size_t sign = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
    const std::string_view body = s.substr(sign);
    if (body == ".inf" || body == ".Inf" || body == ".INF") return true;
    std::size_t at = 0;
    const std::size_t whole = digits_at(body, at, std::isdigit);
    at += whole;
    std::size_t fraction = 0;
    const bool point = at < body.size() && body[at] == '.';
    if (point) {
        fraction = digits_at(body, at + 1, std::isdigit);
        at += 1 + fraction;
    }
    if (whole == 0 && fraction == 0) return false;
    if (at < body.size() && (body[at] == 'e' || body[at] == 'E')) {
        ++at;
        if (at < body.size() && (body[at] == '-' || body[at] == '+')) ++at;
        const std::size_t exponent = digits_at(body, at, std::isdigit);
        if (exponent == 0) return false;
        at += exponent;
    }
    return at == body.size();
}

bool is_null_text(const std::string& s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }
std::optional<bool> boolean_of(const std::string& s) {
    if (s == "true" || s == "True" || s == "TRUE") return true;
    if (s == "false" || s == "False" || s == "FALSE") return false;
    return std::nullopt;
}

// The value of a non-negative YAML integer, if the node is one.
std::optional<std::uint64_t> whole_number(const YAML::Node& node) {
    if (!node.IsScalar() || quoted(node)) return std::nullopt;
    const std::string& s = node.Scalar();
    if (!is_integer_text(s)) return std::nullopt;
    if (s[0] == '-') {
        if (s.find_first_not_of("-0") == std::string::npos) return 0;  // -0
        return std::nullopt;
    }
    try {
        std::size_t used = 0;
        std::uint64_t v = 0;
        if (s.starts_with("0o"))
            v = std::stoull(s.substr(2), &used, 8);
        else if (s.starts_with("0x"))
            v = std::stoull(s.substr(2), &used, 16);
        else
            v = std::stoull(s[0] == '+' ? s.substr(1) : s, &used, 10);
        return v;
    } catch (...) {
        return std::nullopt;  // beyond 64 bits
    }
}

std::optional<bool> flag(const YAML::Node& node) {
    if (!node.IsScalar() || quoted(node)) return std::nullopt;
    return boolean_of(node.Scalar());
}

// A string, not a plain scalar that reads as a number, a boolean or null.
std::optional<std::string> text(const YAML::Node& node) {
    if (!node.IsScalar()) return std::nullopt;
    const std::string& s = node.Scalar();
    if (!quoted(node) && (is_null_text(s) || boolean_of(s) || is_integer_text(s) || is_float_text(s)))
        return std::nullopt;
    return s;
}

struct Reader {
    YAML::Node root;

    std::optional<YAML::Node> find(std::string_view section, std::string_view key) const {
        if (!root.IsMap()) return std::nullopt;
        const YAML::Node s = root[std::string(section)];
        if (!s || !s.IsMap()) return std::nullopt;
        const YAML::Node v = s[std::string(key)];
        if (!v) return std::nullopt;
        return v;
    }
    static std::string path(std::string_view section, std::string_view key) {
        return std::string(section) + "." + std::string(key);
    }
    SeparationResult<std::uint64_t> number(std::string_view section, std::string_view key,
                                           std::optional<std::uint64_t> fallback) const {
        const auto node = find(section, key);
        if (!node) {
            if (fallback) return *fallback;
            return std::unexpected(SeparationError::settings(path(section, key) + " is missing"));
        }
        const auto value = whole_number(*node);
        if (!value) return std::unexpected(SeparationError::settings(path(section, key) + " is a whole number"));
        return *value;
    }
    SeparationResult<bool> boolean(std::string_view section, std::string_view key, bool fallback) const {
        const auto node = find(section, key);
        if (!node) return fallback;
        const auto value = flag(*node);
        if (!value) return std::unexpected(SeparationError::settings(path(section, key) + " is true or false"));
        return *value;
    }
};

// Events are not kept: only where each document starts matters.
struct DocumentStarts : YAML::EventHandler {
    std::vector<YAML::Mark> starts;
    void OnDocumentStart(const YAML::Mark& mark) override { starts.push_back(mark); }
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}
};

// The text's one document. Documents are read one at a time and the reading stops at the second:
// on some texts (a lone ",") the YAML reader hands out empty documents without end and without
// moving on, so reading them all never returns.
SeparationResult<YAML::Node> only_document(const std::string& text) {
    std::istringstream in(text);
    YAML::Parser parser(in);
    DocumentStarts documents;
    for (int i = 0; i < 2 && parser.HandleNextDocument(documents); ++i) {
    }
    if (documents.starts.empty()) return std::unexpected(SeparationError::settings("the settings hold no YAML document"));
    if (documents.starts.size() > 1) {
        const YAML::Mark& second = documents.starts[1];
        if (second.pos == documents.starts[0].pos)
            return std::unexpected(SeparationError::settings(
                fmt::format("error at line {}, column {}: this is not YAML", second.line + 1, second.column + 1)));
        return std::unexpected(SeparationError::settings("the settings hold more than one YAML document"));
    }
    return YAML::Load(text);
}

SeparationResult<ModelSettings> settings_of(const Reader& r);

}  // namespace

SeparationResult<ModelSettings> read_model_settings(std::string_view source) {
    Reader r;
    try {
        auto root = only_document(std::string(source));
        if (!root) return std::unexpected(root.error());
        r.root = std::move(*root);
        return settings_of(r);
    } catch (const YAML::DeepRecursion&) {
        // The reader's own text for this is "bad file", and its depth counts its own steps.
        return std::unexpected(SeparationError::settings("the YAML nests too deeply"));
    } catch (const YAML::Exception& e) {
        return std::unexpected(SeparationError::settings(e.what()));
    } catch (const std::bad_alloc&) {
        return std::unexpected(SeparationError::settings("the settings take more memory than there is"));
    }
}

SeparationResult<ModelSettings> read_model_settings_file(const std::filesystem::path& path) {
    auto text = core::read_file(path, kMaxModelSettingsBytes);
    if (!text) return std::unexpected(SeparationError::io(text.error().text));
    auto settings = read_model_settings(*text);
    if (!settings && settings.error().kind == SeparationError::Kind::Settings)
        return std::unexpected(SeparationError::settings(fmt::format("{}: {}", core::display_path(path), settings.error().text)));
    return settings;
}

namespace {

SeparationResult<ModelSettings> settings_of(const Reader& r) {
    ModelSettings s;
#define DAW_READ(target, expression)                          \
    do {                                                      \
        auto value = (expression);                            \
        if (!value) return std::unexpected(value.error());    \
        target = *value;                                      \
    } while (false)

    std::uint64_t linear = 0;
    DAW_READ(linear, r.number("model", "linear_transformer_depth", 0));
    if (linear != 0) return std::unexpected(SeparationError::unsupported("linear attention (linear_transformer_depth)"));
    bool pope = false;
    DAW_READ(pope, r.boolean("model", "use_pope", false));
    if (pope) return std::unexpected(SeparationError::unsupported("PoPE positions (use_pope)"));
    DAW_READ(s.stft_n_fft, r.number("model", "stft_n_fft", 2048));
    if (const auto list = r.find("model", "freqs_per_bands")) {
        FreqsPerBands bands;
        if (list->IsSequence())
            for (const YAML::Node& entry : *list)
                if (const auto w = whole_number(entry)) bands.widths.push_back(*w);
        std::uint64_t sum = 0;
        for (std::uint64_t w : bands.widths) sum += w;
        if (sum != s.stft_n_fft / 2 + 1)
            return std::unexpected(SeparationError::settings(
                "freqs_per_bands has to cover the " + std::to_string(s.stft_n_fft / 2 + 1) + " bins of the FFT"));
        s.bands = bands;
    } else {
        NumBands bands;
        DAW_READ(bands.count, r.number("model", "num_bands", 60));
        s.bands = bands;
    }
    DAW_READ(s.num_stems, r.number("model", "num_stems", 1));
    std::vector<std::string> instruments;
    if (const auto list = r.find("training", "instruments"); list && list->IsSequence())
        for (const YAML::Node& entry : *list)
            if (const auto name = text(entry)) instruments.push_back(*name);
    std::optional<std::string> target;
    if (const auto node = r.find("training", "target_instrument")) target = text(*node);
    if (target) {
        s.targets = {*target};
    } else {
        s.targets.assign(instruments.begin(),
                         instruments.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(
                                                   instruments.size(), s.num_stems)));
    }
    if (s.targets.size() != s.num_stems)
        return std::unexpected(SeparationError::settings("the model predicts " + std::to_string(s.num_stems) +
                                                         " stems but names " + std::to_string(s.targets.size())));
    s.stems = s.targets;
    if (target) {
        const auto rest = std::find_if(instruments.begin(), instruments.end(), [&](const std::string& name) {
            return std::find(s.targets.begin(), s.targets.end(), name) == s.targets.end();
        });
        s.stems.push_back(rest == instruments.end() ? "rest" : *rest);
    }
    if (r.find("inference", "chunk_size"))
        DAW_READ(s.chunk_size, r.number("inference", "chunk_size", std::nullopt));
    else
        DAW_READ(s.chunk_size, r.number("audio", "chunk_size", std::nullopt));
    DAW_READ(s.dim, r.number("model", "dim", std::nullopt));
    DAW_READ(s.depth, r.number("model", "depth", std::nullopt));
    DAW_READ(s.stereo, r.boolean("model", "stereo", false));
    DAW_READ(s.time_transformer_depth, r.number("model", "time_transformer_depth", 2));
    DAW_READ(s.freq_transformer_depth, r.number("model", "freq_transformer_depth", 2));
    DAW_READ(s.dim_head, r.number("model", "dim_head", 64));
    DAW_READ(s.heads, r.number("model", "heads", 8));
    std::uint64_t rate = 44100;
    DAW_READ(rate, r.number("model", "sample_rate", 44100));
    if (rate > 0xFFFFFFFFu) return std::unexpected(SeparationError::settings("model.sample_rate is a whole number"));
    s.sample_rate = static_cast<std::uint32_t>(rate);
    DAW_READ(s.stft_hop_length, r.number("model", "stft_hop_length", 512));
    DAW_READ(s.stft_win_length, r.number("model", "stft_win_length", s.stft_n_fft));
    DAW_READ(s.stft_normalized, r.boolean("model", "stft_normalized", false));
    DAW_READ(s.mask_estimator_depth, r.number("model", "mask_estimator_depth", 1));
    DAW_READ(s.mlp_expansion_factor, r.number("model", "mlp_expansion_factor", 4));
    DAW_READ(s.ff_mult, r.number("model", "ff_mult", 4));
    DAW_READ(s.skip_connection, r.boolean("model", "skip_connection", false));
    DAW_READ(s.zero_dc, r.boolean("model", "zero_dc", true));
    DAW_READ(s.num_overlap, r.number("inference", "num_overlap", 2));
    DAW_READ(s.batch_size, r.number("inference", "batch_size", 1));
#undef DAW_READ
    s.num_overlap = std::max<std::uint64_t>(s.num_overlap, 1);
    s.batch_size = std::max<std::uint64_t>(s.batch_size, 1);
    if (s.chunk_size == 0 || s.stft_hop_length == 0 || s.stft_win_length > s.stft_n_fft)
        return std::unexpected(
            SeparationError::settings("the window fits the FFT, the hop and the chunk are not empty"));
    return s;
}

}  // namespace

BandLayout bs_band_layout(const std::vector<std::uint64_t>& widths, std::uint64_t channels) {
    BandLayout layout;
    std::uint64_t bins = 0;
    for (std::uint64_t w : widths) {
        bins += w;
        layout.band_widths.push_back(w * channels * 2);
    }
    layout.indices.resize(bins * channels);
    for (std::uint64_t i = 0; i < layout.indices.size(); ++i) layout.indices[i] = i;
    layout.bin_counts.assign(bins, 1);
    return layout;
}

BandLayout mel_band_layout(std::uint32_t sample_rate, std::uint64_t n_fft, std::uint64_t num_bands,
                           std::uint64_t channels) {
    constexpr double kLinearStep = 66.66666666666667;
    constexpr double kBreakHz = 1000.0;
    constexpr double kBreakMel = 14.999999999999998;
    constexpr double kLogStep = 0.06875177742094912;
    const auto to_mel = [&](double h) { return h >= kBreakHz ? kBreakMel + std::log(h / kBreakHz) / kLogStep : h / kLinearStep; };
    const auto to_hz = [&](double m) { return m >= kBreakMel ? kBreakHz * std::exp((m - kBreakMel) * kLogStep) : m * kLinearStep; };

    const std::uint64_t bins = n_fft / 2 + 1;
    BandLayout layout;
    layout.bin_counts.assign(bins, 0);
    if (num_bands == 0) return layout;
    const double top = to_mel(sample_rate * 0.5);
    std::vector<double> edges(num_bands + 2);
    for (std::uint64_t j = 0; j <= num_bands; ++j) edges[j] = to_hz(static_cast<double>(j) * (top / (num_bands + 1)));
    edges[num_bands + 1] = to_hz(top);
    std::vector<float> weights(bins);
    for (std::uint64_t i = 0; i < num_bands; ++i) {
        for (std::uint64_t k = 0; k < bins; ++k) {
            const double f = static_cast<double>(k) * sample_rate / static_cast<double>(n_fft);
            const double lower = (f - edges[i]) / (edges[i + 1] - edges[i]);
            const double upper = (edges[i + 2] - f) / (edges[i + 2] - edges[i + 1]);
            const double w = std::isnan(upper) || lower < upper ? lower : upper;
            weights[k] = std::isnan(w) ? 0.0f : static_cast<float>(std::max(w, 0.0) * 2.0 / (edges[i + 2] - edges[i]));
        }
        if (i == 0) weights[0] = 1.0f;
        if (i == num_bands - 1) weights[n_fft / 2] = 1.0f;
        std::uint64_t held = 0;
        for (std::uint64_t k = 0; k < bins; ++k) {
            if (!(weights[k] > 0.0f)) continue;
            ++layout.bin_counts[k];
            for (std::uint64_t c = 0; c < channels; ++c) layout.indices.push_back(k * channels + c);
            ++held;
        }
        layout.band_widths.push_back(held * channels * 2);
    }
    return layout;
}

}  // namespace daw::separate
