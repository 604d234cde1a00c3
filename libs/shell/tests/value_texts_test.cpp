#include "shell/value_texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "language_scope.hpp"

namespace daw::shell {
namespace {

TEST(ValueTexts, NoteParametersReadWithTheirUnits) {
    struct Case {
        std::uint8_t kind;
        double value;
        std::string_view label, text;
    };
    for (const Case& c : {
             Case{0, 0.4, "Flat.", "40 %"},
             Case{1, 1.0, "Vib.", "100 %"},
             Case{2, 12.0, "Form.", "+12 ¢"},
             Case{2, -7.0, "Form.", "-7 ¢"},
             Case{3, 1.25, "Tilt.", "+1.25 st"},
             Case{4, -3.5, "Vol.", "-3.5 dB"},
             Case{5, 0.25, "Quant.", "25 %"},
             Case{9, 0.5, "Quant.", "50 %"},
         }) {
        EXPECT_EQ(note_param_label(c.kind), c.label);
        EXPECT_EQ(note_param_value_text(c.kind, c.value), c.text);
    }
}

TEST(ValueTexts, ParameterLinePrefersThePluginsText) {
    struct Case {
        std::string name;
        double value;
        bool stepped;
        std::optional<std::string> text;
        std::string_view line;
    };
    for (const Case& c : {
             Case{"Gain", 0.5, false, std::nullopt, "Gain: 0.50"},
             Case{"Gain", 0.5, false, "−6 dB", "Gain: −6 dB"},
             Case{"Gain", 0.5, false, "   ", "Gain: 0.50"},
             Case{"Gain", 0.5, false, " on ", "Gain:  on "},  // used as given
             Case{"Mode", 2.6, true, std::nullopt, "Mode: 3"},
             Case{"Mode", 2.5, true, std::nullopt, "Mode: 3"},
             Case{"Mode", -2.5, true, std::nullopt, "Mode: -3"},
             Case{"Mode", -0.4, true, std::nullopt, "Mode: 0"},
         }) {
        plugin::ParamInfo parameter;
        parameter.name = c.name;
        parameter.value = c.value;
        parameter.stepped = c.stepped;
        parameter.text = c.text;
        EXPECT_EQ(parameter_line(parameter), c.line);
    }
}

TEST(ValueTexts, VideoJobTimeLine) {
    struct Case {
        double fraction, elapsed;
        std::string_view text;
    };
    for (const Case& c : {
             Case{0.5, 125.4, "2:05 so far · about 2:05 left"},
             Case{0.01, 30, "0:30 so far"},
             Case{1.0, 30, "0:30 so far"},
             Case{0.5, 3725, "62:05 so far · about 62:05 left"},
             Case{0.25, -4, "0:00 so far · about 0:00 left"},
             Case{0.5, NAN, "0:00 so far · about 0:00 left"},
         }) {
        EXPECT_EQ(video_job_time_text(c.fraction, c.elapsed), c.text) << c.fraction << " " << c.elapsed;
    }
}

TEST(ValueTexts, PluginsSortByLowerCaseName) {
    std::vector<std::string> names{"zeta", "Ärger", "alpha", "Alpha Two", "ALPHA", "Équilibre", "Beta"};
    std::stable_sort(names.begin(), names.end(), plugin_name_less);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "ALPHA", "Alpha Two", "Beta", "zeta", "Ärger", "Équilibre"}));
}

}  // namespace
}  // namespace daw::shell
