// Any text must read as a project file or fail with one error, never crash, hang or exhaust the
// stack. A project that reads must write, and its text must read back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/project_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace model = daw::model;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto project = model::read_project_file(text);
    if (!project) {
        (void)project.error().message();
        return 0;
    }
    auto written = model::write_project_file(*project);
    if (!written) std::abort();
    auto again = model::read_project_file(*written);
    if (!again) std::abort();
    auto rewritten = model::write_project_file(*again);
    if (!rewritten || *rewritten != *written) std::abort();
    return 0;
}
