#include <gtest/gtest.h>

#include "diagnose/report_presence.hpp"

namespace {

using namespace daw;

TEST(PartPresenceRange, TakesTheClipSpanOnlyWhenTheScriptGaveNoRange) {
    struct Case {
        std::optional<double> start, end;
        diagnose::PresenceRange range;
    } cases[] = {
        {std::nullopt, std::nullopt, {2.0, 5.0}},
        {0.0, std::nullopt, {0.0, std::nullopt}},  // an explicit 0 is a start like any other
        {std::nullopt, 4.0, {0.0, 4.0}},
        {1.5, 3.0, {1.5, 3.0}},
    };
    for (const Case& c : cases) {
        measure::RenderOptions options;
        options.start = c.start.value_or(0.0);
        options.end = c.end;
        EXPECT_EQ(diagnose::presence_range(options, c.start.has_value(), 2.0, 3.0), c.range);
    }
}

}  // namespace
