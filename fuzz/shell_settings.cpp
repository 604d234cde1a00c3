// Any bytes as a settings file must read without a crash or hang, every value within its range,
// and the file the record writes must read back to the same file.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/settings.hpp"

namespace shell = daw::shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const shell::Settings read = shell::apply_settings_text(shell::Settings{}, text);
    if (read.track_list < 150 || read.track_list > 640 || read.wave_zoom < 1 || read.wave_zoom > 64) std::abort();
    if (read.grid >= shell::kGridCount || read.quantize.grid >= shell::kGridCount || read.theme > 4) std::abort();
    if (read.metronome.division < 1 || read.metronome.division > 4 || read.inspector.size() != 9) std::abort();
    const std::string written = shell::settings_text(read);
    const std::string again = shell::settings_text(shell::apply_settings_text(shell::Settings{}, written));
    if (again != written) std::abort();
    return 0;
}
