#pragma once
// Equality of file paths as the model compares them: component by component, a backslash and a
// slash separating alike, doubled or trailing separators and "." components inside the path not
// counting (a leading "." of a relative path counts), and the letter case of names counting.
#include <filesystem>
#include <optional>

namespace daw::model {

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);
bool paths_equal(const std::optional<std::filesystem::path>& a, const std::optional<std::filesystem::path>& b);

}  // namespace daw::model
