#pragma once
// The hearing view's part of the window's accessibility tree: its floating window, the text field
// or the list's label, one selectable item per entry with the selected one focused, and the live
// status node that carries the current sentence.
#include <optional>
#include <vector>

#include "hearing/screen_reader.hpp"
#include "hearing/speech.hpp"
#include "hearing/window.hpp"

namespace daw::hearing {

std::vector<AccessibleNode> hearing_nodes(const HearingWindow& window, const std::optional<LiveNode>& live);

}  // namespace daw::hearing
