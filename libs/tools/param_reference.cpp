/*
 * Builds a tab-separated table of a running plug-in's parameters and writes it to a file. The
 * parameter list is refreshed first, then the plug-in is asked for its display texts one parameter
 * at a time, and each parameter becomes one row. The target path is worked out only after the text
 * is complete, so a plug-in that fails midway leaves no folder or file behind.
 */
#include "tools/param_reference.hpp"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tools/plugin_params.hpp"
#include "core/atomic_file.hpp"
#include "core/number_text.hpp"
#include "core/white_space.hpp"
#include "script/errors.hpp"
#include "script/plugin_lookup.hpp"
#include "script/script_results.hpp"

namespace daw::tools {

namespace {

namespace fs = std::filesystem;
using script::AppError;
using script::AppResult;

// A variable set to an empty string counts as unset, so the search goes on to the next one.
std::optional<fs::path> variable_folder(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return fs::path(value);
}

// A missing text gives an empty column, so the columns after it keep their places.
std::string cell(const std::optional<std::string>& text) { return text ? script::one_line_text(text) : std::string(); }

// Flags are joined with commas; a visible, writable, automatable parameter gives an empty text.
std::string flags_text(const plugin::ParamInfo& p) {
    std::vector<std::string> flags;
    if (p.hidden) flags.emplace_back("hidden");
    if (p.read_only) flags.emplace_back("read-only");
    if (!p.automatable) flags.emplace_back("not automatable");
    return fmt::format("{}", fmt::join(flags, ", "));
}

}  // namespace

std::optional<fs::path> parameters_folder() {
    if (auto named = variable_folder("PLOVATEK_PARAMETERS")) return named;
    std::optional<fs::path> base = variable_folder("LOCALAPPDATA");
    // Each later variable is looked at only while base is still empty, so the first one set wins.
    if (!base) base = variable_folder("XDG_DATA_HOME");
    if (!base)
        if (auto home = variable_folder("HOME")) base = *home / ".local" / "share";
    if (!base) return std::nullopt;
    return *base / "Plovatek Sonavel" / "Parameters";
}

// "EQ: A/B" with format "VST3" becomes "EQ_ A_B (VST3).tsv". Only the name is cleaned; format goes
// in as it is given.
std::string param_reference_file_name(std::string_view plugin_name, std::string_view format) {
    std::string name(plugin_name);
    for (char& c : name)
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
    return fmt::format("{} ({}).tsv", core::trim_white_space(name), format);
}

AppResult<std::pair<fs::path, std::size_t>> write_param_reference(script::ScriptSession& session,
                                                                  model::InsertId insert,
                                                                  const std::optional<fs::path>& path) {
    auto found = script::find_plugin_insert(session.project(), insert);
    if (!found) return std::unexpected(found.error());
    // Copied, so the name, format and ID stay usable through the session calls that follow.
    const model::PluginRef plugin = found->insert->plugin;
    auto running = running_plugin_insert(session, insert);
    if (!running) return std::unexpected(running.error());
    plugin::PluginHostClient& client = **running;
    auto params = client.refresh_params();
    if (!params) return std::unexpected(AppError::invalid(params.error().message()));

    const std::string_view format = plugin.format == model::PluginFormat::Vst3 ? "VST3" : "CLAP";
    std::string text = fmt::format("# {} ({}, {})\n", plugin.name, format, plugin.id);
    text += "# Values in set_plugin_param are DAW values (range below) or text in the plugin's own units, as in the "
            "shown columns.\n";
    text += "id\tname\tmin\tmax\tdefault\tsteps\tflags\tshown at min\tshown at default\tshown at max\tchoices\n";
    for (const plugin::ParamInfo& p : *params) {
        auto shown = client.param_texts(p.id, {p.min, p.default_value, p.max});
        if (!shown) return std::unexpected(AppError::invalid(shown.error().message()));
        // Padded to three entries, so the indexing below holds even if the plug-in returns fewer
        // texts; the added ones are empty.
        shown->resize(3);
        const double span = p.max - p.min;
        std::string steps, choices;
        // The step count is one less than the number of choices: a range of 0 to 3 has 3 steps and
        // 4 choices. The column stays empty for a continuous parameter.
        if (p.stepped) steps = core::shortest_text(std::round(span));
        // Keeps the choices column to a readable length: a span of 63 still lists its 64 values, a
        // span of 64 lists none.
        if (p.stepped && span < 64.0) {
            std::vector<double> values;
            // Choices lie one apart starting from the minimum, so a range of 1 to 4 asks for 1, 2,
            // 3 and 4.
            for (double k = 0; k <= std::round(span); ++k) values.push_back(p.min + k);
            auto named = client.param_texts(p.id, values);
            if (!named) return std::unexpected(AppError::invalid(named.error().message()));
            // Keeps one cell per value asked for, so a choice's position still tells its value
            // when texts are missing at the end.
            named->resize(values.size());
            std::vector<std::string> cells;
            for (const auto& t : *named) cells.push_back(script::one_line_text(t));
            choices = fmt::format("{}", fmt::join(cells, " | "));
        }
        text += fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", p.id, cell(p.name), core::shortest_text(p.min),
                            core::shortest_text(p.max), core::shortest_text(p.default_value), steps, flags_text(p),
                            cell((*shown)[0]), cell((*shown)[1]), cell((*shown)[2]), choices);
    }

    fs::path target;
    if (path) {
        // Joining with an absolute path gives that path alone, so the base folder matters only for
        // relative ones.
        target = session.base_folder / *path;
    } else {
        auto folder = parameters_folder();
        if (!folder) return std::unexpected(AppError::invalid("no folder for parameter references (LOCALAPPDATA)"));
        target = *folder / param_reference_file_name(plugin.name, format);
    }
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(script::io_error(target.parent_path(), ec));
    if (auto written = core::write_file_atomic(target, text); !written)
        return std::unexpected(AppError::io(written.error().text, written.error().error_number));
    return std::pair{target, params->size()};
}

}  // namespace daw::tools
