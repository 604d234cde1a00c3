// snapshot: the project snapshot JSON of a project file, a DAWproject archive or a Cubase project,
// printed or written to a file.
#include "orvo/commands.hpp"

#include <fmt/format.h>

#include "interchange/interchange_import.hpp"
#include "core/atomic_file.hpp"
#include "core/utf8.hpp"
#include "orvo/project_io.hpp"
#include "script/snapshot.hpp"

#include <cstdio>
#include <filesystem>

namespace orvo {
namespace {

// The output replaces only a snapshot written before, or an empty file; a pipe or a terminal is
// written into. Any other file is the user's, which a mistyped command line must not destroy.
std::optional<std::string> refuse_foreign_output(const std::string& output) {
    // Whatever its spacing and format version.
    const auto head = regular_file_head(output, 256);
    if (!head || head->empty() || without_spaces(*head).starts_with(R"({"format":"plovatek.snapshot/)"))
        return std::nullopt;
    return fmt::format("{} already exists and is no snapshot, so it is left as it is; give a name that is not taken",
                       daw::core::display_path(output));
}

}  // namespace

CommandResult cmd_snapshot(const Args& args) {
    daw::script::SnapshotOptions options;
    std::vector<std::string> positional;
    for (const std::string& arg : args) {
        if (arg == "--midi-notes")
            options.midi_notes = true;
        else if (arg == "--plugin-params")
            options.plugin_params = true;
        else if (looks_like_option(arg))
            return std::unexpected(unknown_option_error("snapshot", arg));
        else
            positional.push_back(arg);
    }
    if (positional.empty()) return std::unexpected(missing_arguments("snapshot", 0));
    if (positional.size() > 2)
        return std::unexpected(usage_error("snapshot", fmt::format("too many arguments from '{}' on", positional[2])));

    // The output replaces what it names: never the project being read, however it is reached.
    if (positional.size() == 2 && daw::core::same_file(positional[0], positional[1]))
        return std::unexpected("output " + positional[1] + " is the same file as the input");
    if (positional.size() == 2)
        if (auto refused = refuse_foreign_output(positional[1])) return std::unexpected(*refused);

    auto session = daw::interchange::open_or_import_project(positional[0]);
    if (!session) return std::unexpected(session.error().message());
    for (const std::string& warning : session->warnings) fmt::print(stderr, "Warning: {}\n", warning);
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
