#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "analysis/loudness.hpp"
#include "analysis/measurement_json.hpp"

namespace daw::analysis {
namespace {

std::string text_of(double x) { return report_json_text(rounded_3(x)); }

TEST(ReportNumbers, RoundingAndNumberText) {
    struct Case {
        double value;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{-12.3456, "-12.346"},
                                           {-0.0004, "-0.0"},  // zero from below keeps its sign
                                           {-0.0, "-0.0"},
                                           {0.0004, "0.0"},
                                           {0.0005, "0.001"},
                                           {20.0, "20.0"},
                                           {31.5, "31.5"},
                                           {-23.0004, "-23.0"},
                                           {1e17, "1e17"},
                                           {std::numeric_limits<double>::infinity(), "null"},
                                           {-std::numeric_limits<double>::infinity(), "null"},
                                           {std::numeric_limits<double>::quiet_NaN(), "null"}})
        EXPECT_EQ(text_of(c.value), c.text) << c.value;
    EXPECT_EQ(report_json_text(rounded_3(std::optional<double>{})), "null");

    for (const Case& c : std::vector<Case>{{1e-7, "1e-7"},
                                           {1.5e17, "1.5e17"},
                                           {1e16, "1e16"},
                                           {9999999999999998.0, "9999999999999998.0"},
                                           {0.00001, "0.00001"},
                                           {9.5e-6, "9.5e-6"},
                                           {0.1, "0.1"},
                                           {-0.0, "-0.0"},
                                           {0.0, "0.0"},
                                           {123.456, "123.456"},
                                           {5.208333333333333e-6, "5.208333333333333e-6"}})
        EXPECT_EQ(report_number_text(c.value), c.text) << c.value;
}

TEST(MeasurementJson, SilenceGivesACompleteDocumentOfNulls) {
    const std::vector<float> silence(3 * 48000, 0.0f);
    const nlohmann::json j = measurement_json(measure_loudness(silence, silence, 48000));
    for (const char* key : {"integrated_lufs", "momentary_max_lufs", "short_term_max_lufs", "loudness_range_lu",
                            "true_peak_dbtp", "true_peak_left_dbtp", "true_peak_right_dbtp", "sample_peak_db",
                            "rms_left_db", "rms_right_db", "crest_db", "mid_rms_db", "side_rms_db", "side_to_mid_db"})
        EXPECT_TRUE(j.at(key).is_null()) << key;
    EXPECT_EQ(j.at("correlation"), 0.0);
    EXPECT_EQ(j.at("seconds"), 3.0);
    EXPECT_EQ(j.at("sample_rate"), 48000);
    ASSERT_EQ(j.at("short_term_lufs").size(), 3u);
    for (const auto& s : j.at("short_term_lufs")) EXPECT_TRUE(s.is_null());
    ASSERT_EQ(j.at("spectrum").size(), 31u);
    EXPECT_EQ(j.at("spectrum")[2][0], 31.5);
    EXPECT_TRUE(j.at("spectrum")[2][1].is_null());
    EXPECT_EQ(j.begin().key(), "correlation");
    EXPECT_EQ((--j.end()).key(), "true_peak_right_dbtp");
    EXPECT_EQ(j.size(), 19u);
}

TEST(MeasurementJson, FieldsOfAMeasuredSignal) {
    std::vector<float> left(24000), right(24000, 0.0f);
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = static_cast<float>(std::sin(0.05 * i));
    left[100] = 1.0f;  // full scale on one channel only
    const Measurement m = measure_loudness(left, right, 32000);
    const nlohmann::json j = measurement_json(m);
    EXPECT_EQ(j.at("sample_peak_db"), 0.0);
    EXPECT_EQ(j.at("short_term_lufs"), nlohmann::json::array());  // under one second
    EXPECT_EQ(j.at("spectrum").back()[0], 12500.0);
    EXPECT_EQ(j.at("seconds"), 0.75);
    EXPECT_EQ(j.at("rms_left_db"), std::round(m.rms_left_db * 1000.0) / 1000.0);
    EXPECT_EQ(j.at("true_peak_dbtp"), j.at("true_peak_left_dbtp"));  // the silent right side is -inf
}

TEST(MeasurementJson, PrintedLayout) {
    Measurement m;
    m.frames = 48000;
    m.sample_rate = 48000;
    m.integrated_lufs = -14.0004;
    m.short_term_lufs = {std::nullopt, -13.25};
    m.spectrum = {{20.0, 17.8, 22.4, -60.1234}};
    const std::string text = report_json_text(measurement_json(m));
    EXPECT_EQ(text.substr(0, 23), "{\n  \"correlation\": 0.0,");
    EXPECT_NE(text.find("\n  \"integrated_lufs\": -14.0,\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"sample_rate\": 48000,\n  \"seconds\": 1.0,\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"short_term_lufs\": [\n    null,\n    -13.25\n  ],\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"spectrum\": [\n    [\n      20.0,\n      -60.123\n    ]\n  ],\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 33), ",\n  \"true_peak_right_dbtp\": 0.0\n}");

    nlohmann::json other = nlohmann::json::object();
    other["b"] = nlohmann::json::array();
    other["a"] = nlohmann::json::object();
    other["path"] = "C:\\mix \"final\"\x01\xc3\xa9";
    other["flag"] = true;
    EXPECT_EQ(report_json_text(other),
              "{\n  \"a\": {},\n  \"b\": [],\n  \"flag\": true,\n  \"path\": \"C:\\\\mix \\\"final\\\"\\u0001\xc3\xa9\"\n}");
}

}  // namespace
}  // namespace daw::analysis
