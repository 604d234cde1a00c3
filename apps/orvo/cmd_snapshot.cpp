// snapshot: the project snapshot JSON of a project file, printed or written to a file.
#include "orvo/commands.hpp"

#include "core/atomic_file.hpp"
#include "script/snapshot.hpp"

#include <cstdio>
#include <filesystem>

namespace orvo {

CommandResult cmd_snapshot(const Args& args) {
    daw::script::SnapshotOptions options;
    std::vector<std::string> positional;
    for (const std::string& arg : args) {
        if (arg == "--midi-notes")
            options.midi_notes = true;
        else if (arg == "--plugin-params")
            options.plugin_params = true;
        else
            positional.push_back(arg);
    }
    if (positional.empty() || positional.size() > 2) return std::unexpected(std::string(usage_text()));

    std::string extension = std::filesystem::path(positional[0]).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".dawproject" || extension == ".cpr")
        return std::unexpected("importing " + extension + " projects is not available in this build");

    // The output replaces what it names: never the project being read, however it is reached.
    if (positional.size() == 2 && daw::core::same_file(positional[0], positional[1]))
        return std::unexpected("output " + positional[1] + " is the same file as the input");

    auto session = daw::script::open_project_session(positional[0]);
    if (!session) return std::unexpected(session.error().message());
    auto text = daw::script::project_snapshot_json(*session, options);
    if (!text) return std::unexpected(text.error().message());
    if (positional.size() == 2) {
        auto written = daw::core::write_file_atomic(positional[1], *text);
        if (!written) return std::unexpected(written.error().message());
        return {};
    }
    *text += '\n';
    std::fwrite(text->data(), 1, text->size(), stdout);
    return {};
}

}  // namespace orvo
