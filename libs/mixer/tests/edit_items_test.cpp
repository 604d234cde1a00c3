#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mixer/edit_items.hpp"

using namespace daw::mixer;

TEST(GridPicker, NamesTheStepOrSeconds) {
    EXPECT_EQ(grid_button_text(false, 12), "Bar");
    EXPECT_EQ(grid_button_text(false, 4), "1/16");
    EXPECT_EQ(grid_button_text(false, 9), "Adapt to zoom");
    // While the grid goes by seconds the stored step is not shown (nor changed).
    EXPECT_EQ(grid_button_text(true, 4), "Seconds");
    std::vector<std::string> listed;
    for (std::uint8_t step : kGridChoiceOrder) listed.emplace_back(grid_step_label(step));
    EXPECT_EQ(listed, (std::vector<std::string>{"Adapt to zoom", "Bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/4T", "1/8T",
                                                "1/16T"}));
}
