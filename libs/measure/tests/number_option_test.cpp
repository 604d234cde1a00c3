/*
 * Checks that read_number_option turns integers and floats, plain or shared, into a double, and
 * refuses everything else with an error naming the option.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "measure/number_option.hpp"

namespace {

using namespace daw;

TEST(NumberOption, TakesEveryNumberFormAndNamesTheOptionOtherwise) {
    struct Case {
        rhai::Value value;
        // Empty means that the value must be refused.
        std::optional<double> number;
    };
    // 9007199254740993 is 2^53 + 1, which no double can hold; it lies midway between two doubles
    // and rounds to the even one, 2^53. Numeric strings are not converted, even inside a shared
    // value.
    const std::vector<Case> cases{
        {rhai::Value(3), 3.0},
        {rhai::Value(-2.5), -2.5},
        {rhai::Value(std::int64_t{9007199254740993}), 9007199254740992.0},  // the nearest double
        {rhai::Value::shared(rhai::Value(4)), 4.0},
        {rhai::Value::shared(rhai::Value(0.25)), 0.25},
        {rhai::Value("12"), std::nullopt},
        {rhai::Value(true), std::nullopt},
        {rhai::Value(), std::nullopt},
        {rhai::Value::shared(rhai::Value("1.5")), std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto got = measure::read_number_option(cases[i].value, "shift");
        if (cases[i].number) {
            ASSERT_TRUE(got) << i << ": " << got.error().message();
            EXPECT_EQ(*got, *cases[i].number) << i;
        } else {
            ASSERT_FALSE(got) << i;
            EXPECT_EQ(got.error().message(), "shift is a number") << i;
        }
    }
}

}  // namespace
