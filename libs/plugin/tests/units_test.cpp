/*
 * Exercises the reading of typed parameter values without a running plug-in. FakeParam stands in
 * for one: its two functions answer the host questions, and each test passes its info and
 * queries() to parse_param_value or value_table. The first test covers the text and quantity
 * helpers that the later ones rely on; the others cover stepped tables, the search of a continuous
 * range, and readings that are kept, limited or refused. Expected error texts are compared word
 * for word or by their beginning or end, so rewording a message in the reader breaks them.
 */
#include "plugin/units.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

namespace daw::plugin {
namespace {

// A plug-in as the two host questions see it: display texts from a function, and optionally a
// reader of its own texts. Counts the questions.
struct FakeParam {
    ParamInfo info;
    // Display text for a value; nullopt plays a plug-in that has no text for it.
    std::function<std::optional<std::string>(double)> show;
    // By default no text is read, which forces the code under test to work from display texts
    // alone.
    std::function<std::optional<double>(const std::string&)> read = [](const std::string&) { return std::nullopt; };
    // Counts batches, not values: a call asking for 257 texts adds one.
    int text_queries = 0;

    // Both lambdas hold this object's address, so the FakeParam must stay alive and in place while
    // the returned queries are used.
    HostQueries queries() {
        HostQueries q;
        q.value_from_text = [this](const std::string& t) -> std::expected<std::optional<double>, std::string> {
            return read(t);
        };
        q.texts_of_values = [this](const std::vector<double>& values)
            -> std::expected<std::vector<std::optional<std::string>>, std::string> {
            ++text_queries;
            std::vector<std::optional<std::string>> out;
            for (double v : values) out.push_back(show(v));
            return out;
        };
        return q;
    }
};

ParamInfo param(std::string name, double min, double max, bool stepped) {
    ParamInfo p;
    p.name = std::move(name);
    p.min = min;
    p.max = max;
    p.stepped = stepped;
    return p;
}

TEST(ValueUnits, NormalisesAndReadsQuantities) {
    EXPECT_EQ(normalize_value_text("  -6   dB "), "-6 dB");
    EXPECT_EQ(normalize_value_text("\u22126 dB"), "-6 dB");
    EXPECT_EQ(normalize_value_text("\u20136\tdB"), "-6 dB");
    EXPECT_EQ(parse_number_prefix("1."), (NumberPrefix{1.0, 1, 0}));
    EXPECT_EQ(parse_number_prefix("+2,50x"), (NumberPrefix{2.5, 5, 2}));
    EXPECT_EQ(parse_number_prefix("dB"), std::nullopt);

    struct Case {
        const char* text;
        std::optional<Quantity> quantity;
    };
    // The tolerance is half a unit of the last typed digit, scaled with the unit: "1,5 kHz" has
    // one decimal, so 0.5 * 0.1 * 1000 = 50 Hz. "2k" gets a factor but keeps an empty unit, and an
    // unknown word such as "bars" becomes its own unit.
    for (const Case& c : std::vector<Case>{
             {"1,5 kHz", Quantity{"hz", 1500, 50}},
             {"1.5khz", Quantity{"hz", 1500, 50}},
             {"2k", Quantity{"", 2000, 500}},
             {"3:1", Quantity{"ratio", 3, 0.5}},
             {"250ms", Quantity{"s", 0.25, 0.0005}},
             {"30 L", Quantity{"pan", -30, 0.5}},
             {"-6 dB", Quantity{"db", -6, 0.5}},
             {"12 Bars.", Quantity{"bars", 12, 0.5}},
             {"1:0", std::nullopt},
             {"a:b", std::nullopt},
             {"Low", std::nullopt},
         }) {
        SCOPED_TRACE(c.text);
        // Values are compared field by field because scaled doubles may differ from the literal in
        // the last bits.
        auto q = parse_quantity(normalize_value_text(c.text));
        ASSERT_EQ(q.has_value(), c.quantity.has_value());
        if (!q) continue;
        EXPECT_EQ(q->unit, c.quantity->unit);
        EXPECT_DOUBLE_EQ(q->value, c.quantity->value);
        EXPECT_DOUBLE_EQ(q->tolerance, c.quantity->tolerance);
    }
    // Both texts reduce to 0.25 in seconds, so they match although they were typed in different
    // units.
    const auto ms250 = *parse_quantity("250 ms");
    EXPECT_TRUE(quantities_match(ms250, *parse_quantity("0.25 s")));
    EXPECT_FALSE(quantities_match(ms250, *parse_quantity("250 Hz")));
    // A missing unit is compatible with seconds, so the amounts decide: 250 and 0.25 lie much
    // further apart than the allowed 0.5.
    EXPECT_FALSE(quantities_match(*parse_quantity("250"), *parse_quantity("0.25 s")));
    EXPECT_TRUE(text_matches("Low Pass", " lowpass"));
}

TEST(ValueUnits, NamesTheValuesOfASteppedParameter) {
    const char* names[] = {"Low Pass", "High Pass", "Band Pass"};
    // Its reader takes any text for a number, as C's atof does: a word that names no value is 0.
    FakeParam filter{param("Filter", 0, 2, true), [&](double v) -> std::optional<std::string> { return names[int(v)]; },
                     [](const std::string& t) { return std::optional<double>(std::atof(t.c_str())); }};
    struct Case {
        const char* typed;
        std::expected<double, std::string> result;
    };
    // Each row ends at a different stage: "lowpass" equals a text once folded, "high" is a unique
    // beginning, and "2" matches no name and goes to the reader. "pass" begins no text but occurs
    // in three. "notch" must fail before the reader is asked, since atof would turn it into 0 and
    // select Low Pass.
    for (const Case& c : std::vector<Case>{
             {"lowpass", 0.0},
             {"high", 1.0},
             {"2", 2.0},
             {"pass", std::unexpected("\"pass\" is ambiguous for Filter: Low Pass, High Pass, Band Pass")},
             {"notch", std::unexpected("Filter has no value \"notch\"; it offers: Low Pass, High Pass, Band Pass")},
             {"  ", std::unexpected("no value given for Filter")},
         }) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(parse_param_value(filter.info, c.typed, filter.queries()), c.result);
    }

    // Missing texts show the value; a long table's offer ends with an ellipsis.
    FakeParam steps{param("Steps", 1, 40, true), [](double v) -> std::optional<std::string> {
                        if (v == 2) return std::nullopt;
                        return fmt::format("Step {}", v);
                    }};
    auto table = value_table(steps.info, steps.queries());
    ASSERT_TRUE(table && *table);
    EXPECT_EQ((**table)[1], (std::pair<double, std::string>{2.0, "2"}));
    // The 40 texts must come from one question, as each question is a round trip to the plug-in.
    EXPECT_EQ(steps.text_queries, 1);
    // The offer stops after 24 of the 40 entries, hence the ending at Step 24.
    const auto refused = parse_param_value(steps.info, "Nothing", steps.queries()).error();
    EXPECT_TRUE(refused.ends_with("Step 23, Step 24, \u2026")) << refused;

    // A span of 2000 steps exceeds the 1024 limit, so there is no table; that is an empty result,
    // not an error.
    FakeParam wide{param("Wide", 0, 2000, true), [](double v) { return std::optional<std::string>(fmt::format("{}", v)); }};
    EXPECT_EQ(*value_table(wide.info, wide.queries()), std::nullopt);
}

TEST(ValueUnits, SearchesAContinuousRangeByItsDisplayTexts) {
    // Frequency 20 Hz .. 20 kHz on a logarithmic normalised scale, shown as the plug-in would.
    const auto hz = [](double v) { return 20.0 * std::pow(1000.0, v); };
    FakeParam freq{param("Frequency", 0, 1, false), [&](double v) -> std::optional<std::string> {
                       const double f = hz(v);
                       return f >= 1000 ? fmt::format("{:.2f} kHz", f / 1000) : fmt::format("{:.1f} Hz", f);
                   }};
    auto v = parse_param_value(freq.info, "1.5 kHz", freq.queries());
    ASSERT_TRUE(v) << v.error();
    // The display rounds to 10 Hz, so many neighbouring samples show 1.50 kHz; taking the middle
    // of that run brings the result within 1 Hz.
    EXPECT_NEAR(hz(*v), 1500.0, 1.0);
    // One question samples the whole range and at most four narrow it.
    EXPECT_LE(freq.text_queries, 5);
    // The amount is past the last text, so no pair of samples encloses it and the message quotes
    // the two ends of the range.
    EXPECT_EQ(parse_param_value(freq.info, "50 kHz", freq.queries()).error(),
              "Frequency cannot be \"50 kHz\" (it shows 20.0 Hz \u2026 20.00 kHz)");
    EXPECT_EQ(parse_param_value(freq.info, "loud", freq.queries()).error(),
              "Frequency cannot be \"loud\" (it shows 20.0 Hz \u2026 20.00 kHz)");

    // The plug-in reads the number itself; its own text confirms the unit.
    FakeParam gain{param("Gain", -60, 12, false), [](double v) { return std::optional<std::string>(fmt::format("{:.1f} dB", v)); }};
    // Accepts a bare number only. "-6 dB" is therefore refused at first, and the second question,
    // with "-6", gets the answer.
    gain.read = [](const std::string& t) -> std::optional<double> {
        const auto n = parse_number_prefix(t);
        if (!n || n->length != t.size()) return std::nullopt;
        return n->number;
    };
    EXPECT_EQ(parse_param_value(gain.info, "-6 dB", gain.queries()), -6.0);
    // The reading -600 is limited to -60, whose text does not match. It is kept because the value
    // sits at the minimum and the typed amount lies below it.
    EXPECT_EQ(parse_param_value(gain.info, "-600", gain.queries()), -60.0) << "clamped to the range";

    // A failing host must surface its own message unchanged, not a "cannot be" refusal.
    HostQueries broken;
    broken.value_from_text = [](const std::string&) -> std::expected<std::optional<double>, std::string> {
        return std::unexpected("plugin host stopped");
    };
    broken.texts_of_values = [](const std::vector<double>&) -> std::expected<std::vector<std::optional<std::string>>, std::string> {
        return std::unexpected("plugin host stopped");
    };
    EXPECT_EQ(parse_param_value(gain.info, "1 dB", broken).error(), "plugin host stopped");
}

TEST(ValueUnits, ATextInAnotherUnitOrAWordAfterTheNumberNamesNoValue) {
    // A cutoff that reads any text beginning with a number, as a careless plug-in would: the
    // host does not take the number for the value when the text names another unit or no unit.
    FakeParam cutoff{param("Cutoff", 20, 20000, false), [](double v) {
                         return std::optional<std::string>(v >= 1000 ? fmt::format("{:.2f} kHz", v / 1000)
                                                                      : fmt::format("{:.1f} Hz", v));
                     }};
    cutoff.read = [](const std::string& t) -> std::optional<double> {
        const auto n = parse_number_prefix(t);
        if (!n) return std::nullopt;
        return n->number;
    };
    struct Case {
        std::string typed;
        std::optional<double> value;
    };
    // "1.5 kHz" is read as 1.5 and limited to 20, which shows 20.0 Hz; that mismatch sends the
    // text to the search, which finds 1500. "12 apples" is also limited to 20, but its unit
    // differs from Hz, so neither the reading nor the search accepts it.
    for (const Case& c : std::vector<Case>{{"1500 Hz", 1500.0}, {"1.5 kHz", 1500.0}, {"1500", 1500.0},
                                           {"12 apples", std::nullopt}, {"3000 apples", std::nullopt},
                                           {"1500 dB", std::nullopt}, {"2 s", std::nullopt}, {"abc", std::nullopt}}) {
        const auto v = parse_param_value(cutoff.info, c.typed, cutoff.queries());
        if (c.value) {
            ASSERT_TRUE(v) << c.typed << ": " << v.error();
            EXPECT_NEAR(*v, *c.value, *c.value * 0.01) << c.typed;  // within what was typed
        } else {
            ASSERT_FALSE(v) << c.typed << " gave " << *v;
            EXPECT_TRUE(v.error().starts_with("Cutoff cannot be \"" + c.typed + "\"")) << v.error();
        }
    }
    // A plug-in that reads only bare numbers, in seconds or as a fraction shown in percent: a
    // scale word or a scaled unit changes the amount, and an amount past the range is limited.
    const auto seconds = [](double v) {
        if (v < 0.1) return std::optional<std::string>(fmt::format("{:.1f} ms", v * 1000));
        if (v < 1) return std::optional<std::string>(fmt::format("{:.0f} ms", v * 1000));
        return std::optional<std::string>(fmt::format("{:.2f} s", v));
    };
    // The inner lambda copies scale, so it stays valid after this call returns. The resonance uses
    // 0.01 to turn typed percent into a fraction.
    const auto bare = [](double scale) {
        return [scale](const std::string& t) -> std::optional<double> {
            const auto n = parse_number_prefix(t);
            if (!n || n->length != t.size()) return std::nullopt;
            return n->number * scale;
        };
    };
    FakeParam attack{param("Amp Attack", 0, 10, false), seconds, bare(1)};
    FakeParam resonance{param("Resonance", 0, 1, false),
                        [](double v) { return std::optional<std::string>(fmt::format("{:.0f}%", v * 100)); }, bare(0.01)};
    struct Scaled {
        FakeParam* param;
        std::string typed;
        std::optional<double> value;
    };
    // "0.002k" is asked again as "2" and gives 2 s. "2k" becomes 2000, is limited to 10 and stays
    // there, as does "1 min" with 60 s. "2 Hz" reads as 2, but the text shows seconds, so it is
    // refused.
    for (const Scaled& c : std::vector<Scaled>{
             {&attack, "2", 2.0},       {&attack, "2 s", 2.0},        {&attack, "250 ms", 0.25},
             {&attack, "0.002k", 2.0},  {&attack, "2k", 10.0},        {&attack, "0.5k", 10.0},
             {&attack, "1 min", 10.0},  {&attack, "0.1 min", 6.0},    {&attack, "12 apples", std::nullopt},
             {&attack, "2 Hz", std::nullopt}, {&resonance, "50", 0.5}, {&resonance, "50%", 0.5},
             {&resonance, "50k", 1.0},  {&resonance, "50 Hz", std::nullopt},
         }) {
        const auto v = parse_param_value(c.param->info, c.typed, c.param->queries());
        const std::string& name = c.param->info.name;
        if (c.value) {
            ASSERT_TRUE(v) << name << " " << c.typed << ": " << v.error();
            EXPECT_NEAR(*v, *c.value, *c.value * 0.01) << name << " " << c.typed;
        } else {
            ASSERT_FALSE(v) << name << " " << c.typed << " gave " << *v;
            EXPECT_TRUE(v.error().starts_with(name + " cannot be \"" + c.typed + "\"")) << v.error();
        }
    }

    // A plug-in whose texts carry no unit still takes a typed unit's number.
    FakeParam plain{param("Amount", 0, 100, false), [](double v) { return std::optional<std::string>(fmt::format("{:.0f}", v)); }};
    // This reader stops at the number and ignores what follows. With no unit in the display text
    // there is nothing to contradict "dB", so 40 stands.
    plain.read = cutoff.read;
    EXPECT_EQ(parse_param_value(plain.info, "40 dB", plain.queries()), 40.0);
}

}  // namespace
}  // namespace daw::plugin
