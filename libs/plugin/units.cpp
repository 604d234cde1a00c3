/*
 * Turns typed text into a parameter value by trying the cheapest and surest evidence first. The
 * text is normalised and, where possible, parsed into a quantity in a base unit. A stepped
 * parameter is then matched against the table of its texts; any other is read by the plug-in, and
 * the reading is checked against the text the plug-in shows for it. If that check fails, the range
 * is sampled and narrowed by display text. Host errors travel back as the error string, apart from
 * a search failure when an earlier reading can stand in. No state is kept between calls.
 */
#include "plugin/units.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "plugin/client.hpp"

namespace daw::plugin {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view text) { return core::trim_white_space(text); }

// One row of the unit table: an amount typed with word becomes amount * factor in unit.
struct Unit {
    std::string_view word;
    std::string_view unit;
    double factor;
};

// Words must be lower case, because the lookup compares them with lowered text. Both the micro
// sign and the Greek mu are listed, since they look alike but are different code points. "l" has
// factor -1, which puts left on the negative side of the same "pan" unit as "r".
constexpr Unit kUnits[] = {
    {"", "", 1},          {"k", "", 1000},      {"%", "%", 1},           {"l", "pan", -1},       {"r", "pan", 1},
    {"s", "s", 1},        {"sec", "s", 1},      {"secs", "s", 1},        {"second", "s", 1},     {"seconds", "s", 1},
    {"ms", "s", 0.001},   {"msec", "s", 0.001}, {"us", "s", 0.000001},   {"\u00B5s", "s", 0.000001},
    {"\u03BCs", "s", 0.000001}, {"min", "s", 60}, {"hz", "hz", 1},       {"khz", "hz", 1000},    {"db", "db", 1},
    {"st", "st", 1},      {"semi", "st", 1},    {"semitone", "st", 1},   {"semitones", "st", 1}, {"ct", "ct", 1},
    {"cent", "ct", 1},    {"cents", "ct", 1},   {"smp", "smp", 1},       {"spl", "smp", 1},      {"sample", "smp", 1},
    {"samples", "smp", 1}, {"deg", "deg", 1},   {"\u00B0", "deg", 1},
};

// Starts at 0, so the result is never negative and an all-NaN list gives 0; a plain std::max could
// let a NaN through, depending on argument order.
double max_ignoring_nan(std::initializer_list<double> values) {
    double best = 0.0;
    for (double v : values)
        if (!std::isnan(v)) best = std::max(best, v);
    return best;
}

}  // namespace

// Works in two passes over code points, first the dashes, then the white space; the second reads a
// view into dashed, which must stay alive until the end.
std::string normalize_value_text(std::string_view text) {
    std::string dashed;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const char32_t c = core::next_code_point(text, pos);
        // Number parsing knows only the ASCII hyphen as a minus sign.
        if (c == 0x2013 || c == 0x2212)
            dashed += '-';
        else
            dashed.append(text.substr(at, pos - at));
    }
    // Without the trim, leading white space would set in_space and put a space before the first
    // character.
    const std::string_view trimmed = trim(dashed);
    std::string out;
    bool in_space = false;
    pos = 0;
    while (pos < trimmed.size()) {
        const std::size_t at = pos;
        const char32_t c = core::next_code_point(trimmed, pos);
        if (core::is_unicode_white_space(c)) {
            in_space = true;
            continue;
        }
        // The space is written when the next visible character arrives, so a run of any length
        // gives one.
        if (in_space) out += ' ';
        in_space = false;
        out.append(trimmed.substr(at, pos - at));
    }
    return out;
}

std::optional<NumberPrefix> parse_number_prefix(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t int_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    std::size_t digits = i - int_start;
    std::size_t decimals = 0;
    // A separator counts only with a digit behind it: "1." uses one byte and leaves the dot, while
    // ".5" is accepted with no leading digits. A comma is a decimal separator, so "1,234" is
    // 1.234.
    if (i + 1 < text.size() && (text[i] == '.' || text[i] == ',') && is_digit(text[i + 1])) {
        std::size_t j = i + 1;
        while (j < text.size() && is_digit(text[j])) ++j;
        decimals = j - i - 1;
        i = j;
    }
    // Reached for a word, an empty text or a sign alone.
    if (digits + decimals == 0) return std::nullopt;
    std::string used(text.substr(0, i));
    // std::from_chars reads "." whatever the locale, and takes no leading plus sign, which is why
    // one is skipped below.
    std::ranges::replace(used, ',', '.');
    const char* first = used.data();
    if (*first == '+') ++first;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(first, used.data() + used.size(), value, std::chars_format::fixed);
    // An out-of-range number also ends here, so callers get no value instead of an unset one.
    if (ec != std::errc() || end != used.data() + used.size()) return std::nullopt;
    // The length is in bytes of the original text, sign included: "+2,50x" gives 5, and the rest
    // starts at "x".
    return NumberPrefix{value, i, decimals};
}

std::optional<Quantity> parse_quantity(std::string_view text) {
    // A colon commits the text to being a ratio: both sides must be numbers to their last byte and
    // the right one not zero, otherwise there is no quantity. "4:2" gives 2 with a tolerance of
    // 0.5 / 2 = 0.25.
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        const std::string_view left = trim(text.substr(0, colon)), right = trim(text.substr(colon + 1));
        const auto l = parse_number_prefix(left), r = parse_number_prefix(right);
        if (!l || !r || l->length != left.size() || r->length != right.size() || r->number == 0.0) return std::nullopt;
        return Quantity{"ratio", l->number / r->number,
                        0.5 * std::pow(10.0, -static_cast<double>(l->decimals)) / std::abs(r->number)};
    }
    const auto n = parse_number_prefix(text);
    if (!n) return std::nullopt;
    std::string_view rest = trim(text.substr(n->length));
    while (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
    // A word missing from the table remains as the unit with factor 1, so two unknown units still
    // compare by name.
    const std::string word = core::to_lower(rest);
    std::string unit = word;
    double factor = 1.0;
    for (const Unit& u : kUnits) {
        if (u.word == word) {
            unit = std::string(u.unit);
            factor = u.factor;
            break;
        }
    }
    // The absolute factor keeps the tolerance positive for left pan. "2.5 ms" gives 0.0025 s with
    // a tolerance of 0.5 * 0.1 * 0.001 = 0.00005.
    return Quantity{std::move(unit), n->number * factor,
                    0.5 * std::pow(10.0, -static_cast<double>(n->decimals)) * std::abs(factor)};
}

// An empty unit on either side is compatible with any unit; units are compared in base form, so
// "ms" and "min" both count as "s".
bool quantities_match(const Quantity& typed, const Quantity& other) {
    if (!typed.unit.empty() && !other.unit.empty() && typed.unit != other.unit) return false;
    // The widest allowance wins. Typed "1500 Hz" has tolerance 0.5, but 0.1 % of it is 1.5, so a
    // shown 1501 Hz still matches. The tiny addition absorbs floating-point rounding.
    const double allowed = max_ignoring_nan({typed.tolerance, other.tolerance, std::abs(typed.value) * 0.001});
    return std::abs(typed.value - other.value) <= allowed + 1e-12;
}

// The result is a comparison key, not a text to show: "Low Pass" and " lowpass" both give
// "lowpass".
std::string fold_text(std::string_view text) {
    const std::string lower = core::to_lower(text);
    std::string out;
    std::size_t pos = 0;
    while (pos < lower.size()) {
        const std::size_t at = pos;
        if (!core::is_unicode_white_space(core::next_code_point(lower, pos))) out.append(lower, at, pos - at);
    }
    return out;
}

bool text_matches(std::string_view a, std::string_view b) { return fold_text(a) == fold_text(b); }

namespace {

// Limits first and rounds second; with whole-number ends the rounding cannot leave the range.
double bounded(const ParamInfo& p, double v) {
    v = clamp_to_range(v, p.min, p.max);
    return p.stepped ? std::round(v) : v;
}

// The pointers are borrowed, so the strings behind them must outlive the call.
std::string joined_texts(const std::vector<const std::string*>& texts, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < texts.size() && i < limit; ++i) out += (i ? ", " : "") + *texts[i];
    return out;
}

// Values from `from` to `to` inclusive in `count - 1` equal steps, rounded for a stepped
// parameter, consecutive repeats dropped.
std::vector<double> sample_values(const ParamInfo& p, double from, double to, int count) {
    std::vector<double> values;
    for (int i = 0; i < count; ++i) {
        // count must be at least 2, since count - 1 is the divisor. For a stepped range 0 to 4
        // with count 65 the spacing is 0.0625, and rounding with repeats dropped leaves 0, 1, 2,
        // 3, 4.
        double v = from + static_cast<double>(i) * (to - from) / static_cast<double>(count - 1);
        if (p.stepped) v = std::round(v);
        if (values.empty() || values.back() != v) values.push_back(v);
    }
    return values;
}

struct Sample {
    double value;
    std::optional<std::string> text;
};

// Asks for all texts at once and pairs them by position. If the answer is shorter than the
// question, the remaining samples have no text, so the result has one entry per value.
std::expected<std::vector<Sample>, std::string> ask_samples(const HostQueries& host, std::vector<double> values) {
    auto texts = host.texts_of_values(values);
    if (!texts) return std::unexpected(texts.error());
    std::vector<Sample> out;
    for (std::size_t i = 0; i < values.size(); ++i)
        out.push_back({values[i], i < texts->size() ? (*texts)[i] : std::nullopt});
    return out;
}

// Step 5 of reading a typed value: the range searched through the plug-in's display texts.
std::expected<double, std::string> search_by_texts(const ParamInfo& p, const std::string& t,
                                                   const std::optional<Quantity>& g, const HostQueries& host) {
    // 257 points split the range into 256 equal intervals, both ends included.
    auto samples = ask_samples(host, sample_values(p, p.min, p.max, 257));
    if (!samples) return std::unexpected(samples.error());
    // Comparing whole texts before amounts lets a word without a number, such as "Off", be found
    // on a continuous parameter.
    for (const auto& s : *samples)
        if (s.text && text_matches(*s.text, t)) return bounded(p, s.value);
    // Copied now because later rounds replace samples with a narrower stretch, and the message is
    // to show the whole range.
    const std::string first_text = samples->empty() ? "" : samples->front().text.value_or("");
    const std::string last_text = samples->empty() ? "" : samples->back().text.value_or("");
    const auto cannot = [&] {
        return std::unexpected(fmt::format("{} cannot be \"{}\" (it shows {} \u2026 {})", p.name, t, first_text, last_text));
    };
    if (!g) return cannot();
    const double target = g->value;
    const double eps = std::max(std::abs(target), 1.0) * 1e-12;
    for (int round = 0;; ++round) {
        // Samples without text, without a number or in a conflicting unit are dropped, so
        // neighbours in pairs need not have been neighbouring samples.
        std::vector<std::pair<double, double>> pairs;
        for (const auto& s : *samples) {
            if (!s.text) continue;
            auto q = parse_quantity(normalize_value_text(*s.text));
            if (q && (g->unit.empty() || q->unit.empty() || q->unit == g->unit)) pairs.emplace_back(s.value, q->value);
        }
        // A rounded display shows the same amount for several values. The middle of the run is
        // taken: if 0.50, 0.51 and 0.52 all show the target, the result is 0.51.
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (std::abs(pairs[i].second - target) > eps) continue;
            std::size_t last = i;
            while (last + 1 < pairs.size() && std::abs(pairs[last + 1].second - target) <= eps) ++last;
            return bounded(p, (pairs[i].first + pairs[last].first) / 2.0);
        }
        std::optional<std::size_t> at;
        for (std::size_t i = 0; i + 1 < pairs.size(); ++i) {
            // A product of zero or less means the target lies between the two amounts, whether the
            // display rises or falls. The first such interval is used.
            if ((pairs[i].second - target) * (pairs[i + 1].second - target) <= 0.0) {
                at = i;
                break;
            }
        }
        if (!at) return cannot();
        const auto [u, f] = pairs[*at];
        const auto [v, e] = pairs[*at + 1];
        const auto nearer = [&] { return std::abs(f - target) <= std::abs(e - target) ? u : v; };
        // The narrowing ends after four finer samplings, which bounds the number of questions. The
        // last interval is interpolated: from 0.2 showing 100 to 0.4 showing 200, a target of 150
        // gives 0.3. Equal ends would divide by zero, so they give the midpoint.
        if (round == 4) {
            if (p.stepped) return bounded(p, nearer());
            return bounded(p, f == e ? (u + v) / 2.0 : u + (v - u) * (target - f) / (e - f));
        }
        // Between adjacent steps there is nothing left to sample, so the closer one is the answer;
        // on a tie it is the lower one.
        if (p.stepped && std::abs(v - u) <= 1.0) return bounded(p, nearer());
        samples = ask_samples(host, sample_values(p, u, v, 65));
        if (!samples) return std::unexpected(samples.error());
    }
}

// Whether the plug-in's reading of a typed text stands although its own display text does not
// show the typed amount. A value shown in another unit than the one typed ("2 s" read as 2 Hz,
// "12 apples" as 12) is no reading of the text; a value shown in the typed unit stands only as
// the end of the range the typed amount lies beyond ("2k" seconds limited to the longest time).
bool reading_stands(const ParamInfo& p, double value, const Quantity& typed, const std::optional<Quantity>& shown) {
    // With no unit on display, nothing contradicts the reading.
    if (!shown || shown->unit.empty()) return true;
    if (!typed.unit.empty() && typed.unit != shown->unit) return false;
    // value has already been limited, so equality with an end is how limiting shows. For "2k" on a
    // 10 s maximum, 2000 > 10 holds and the reading stands.
    return (value >= p.max && typed.value > shown->value) || (value <= p.min && typed.value < shown->value);
}

}  // namespace

std::expected<std::optional<ValueTable>, std::string> value_table(const ParamInfo& p, const HostQueries& host) {
    const double x = std::round(p.max - p.min);
    // Written as a negated range test so that a NaN span is turned away as well, and the cast to
    // int below gets a small number. An empty optional means there is no table; an error means the
    // host failed.
    if (!p.stepped || !(x >= 0.0 && x <= 1024.0)) return std::optional<ValueTable>{};
    std::vector<double> values;
    for (int i = 0; i <= static_cast<int>(x); ++i) values.push_back(p.min + i);
    auto texts = host.texts_of_values(values);
    if (!texts) return std::unexpected(texts.error());
    ValueTable table;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::optional<std::string> text = i < texts->size() ? (*texts)[i] : std::nullopt;
        table.emplace_back(values[i], text ? *text : core::shortest_text(values[i]));
    }
    return std::optional<ValueTable>(std::move(table));
}

// The stages run from strict to loose, and the order matters: a complete name or matching amount
// must win before partial names are considered, and the plug-in's own reading comes after both for
// a stepped parameter.
std::expected<double, std::string> parse_param_value(const ParamInfo& p, std::string_view typed, const HostQueries& host) {
    const std::string t = normalize_value_text(typed);
    if (t.empty()) return std::unexpected(fmt::format("no value given for {}", p.name));
    const std::optional<Quantity> g = parse_quantity(t);
    auto table = value_table(p, host);
    if (!table) return std::unexpected(table.error());

    if (*table) {
        const ValueTable& pairs = **table;
        for (const auto& [value, text] : pairs)
            if (text_matches(text, t)) return value;
        if (g) {
            for (const auto& [value, text] : pairs) {
                auto q = parse_quantity(normalize_value_text(text));
                if (q && quantities_match(*g, *q)) return value;
            }
        }
        // Inner spaces still count here, unlike in text_matches. Beginnings are tried before
        // occurrences anywhere, so a text that starts with the typed word beats one that merely
        // contains it. The candidates point into table, which lives until the function returns.
        const std::string lower_t = core::to_lower(t);
        std::vector<std::pair<double, const std::string*>> candidates;
        for (const auto& [value, text] : pairs)
            if (core::to_lower(text).starts_with(lower_t)) candidates.emplace_back(value, &text);
        if (candidates.empty())
            for (const auto& [value, text] : pairs)
                if (core::to_lower(text).find(lower_t) != std::string::npos) candidates.emplace_back(value, &text);
        if (candidates.size() == 1) return candidates.front().first;
        if (candidates.size() > 1) {
            std::vector<const std::string*> texts;
            for (const auto& c : candidates) texts.push_back(c.second);
            return std::unexpected(fmt::format("\"{}\" is ambiguous for {}: {}", t, p.name, joined_texts(texts, 24)));
        }
        // Only names are offered and a word names none: a plug-in that reads any text as a number
        // would take it for its first value.
        const auto named = [](const auto& pair) { return !parse_quantity(normalize_value_text(pair.second)); };
        std::optional<double> read;
        if (g || !std::ranges::all_of(pairs, named)) {
            auto v = host.value_from_text(t);
            if (!v) return std::unexpected(v.error());
            read = *v;
        }
        if (read) return bounded(p, *read);
        std::vector<const std::string*> texts;
        for (const auto& pair : pairs) texts.push_back(&pair.second);
        // Quotes the text as typed, before normalising. Since 24 texts are listed, the ellipsis
        // appears from the 25th entry on.
        return std::unexpected(fmt::format("{} has no value \"{}\"; it offers: {}{}", p.name, typed,
                                           joined_texts(texts, 24), pairs.size() >= 25 ? ", \u2026" : ""));
    }

    std::optional<double> fallback;
    // The plug-in gets the whole text first, so one that understands units or words can answer
    // directly.
    auto v = host.value_from_text(t);
    if (!v) return std::unexpected(v.error());
    std::optional<double> found = *v;
    if (!found) {
        // Asked again only when something follows the number; otherwise the same text would be
        // sent twice.
        if (const auto n = parse_number_prefix(t); n && n->length < t.size()) {
            // A scale word or a scaled unit ("2k", "1 min") changes the amount: the bare number
            // would stand for a thousandth or a sixtieth of what was typed.
            const bool scaled = g && g->unit != "ratio" && g->value != n->number;
            auto again = host.value_from_text(scaled ? core::shortest_text(g->value) : t.substr(0, n->length));
            if (!again) return std::unexpected(again.error());
            found = *again;
        }
    }
    if (found) {
        const double value = bounded(p, *found);
        // With no quantity to compare, the plug-in's reading is taken as it is.
        if (!g) return value;
        // Asks for the text of the limited value to see whether the plug-in shows what was typed;
        // this catches one that ignores the unit.
        auto texts = host.texts_of_values({value});
        if (!texts) return std::unexpected(texts.error());
        std::optional<Quantity> q;
        if (!texts->empty() && texts->front()) {
            q = parse_quantity(normalize_value_text(*texts->front()));
            if (q && quantities_match(*g, *q)) return value;
        }
        // Held back instead of returned, since the search may still find a value whose text does
        // match.
        if (reading_stands(p, value, *g, q)) fallback = value;
    }
    auto searched = search_by_texts(p, t, g, host);
    // The fallback covers every failure of the search, including a host error during it.
    if (!searched && fallback) return *fallback;
    return searched;
}

}  // namespace daw::plugin
