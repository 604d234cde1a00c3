/*
 * Works out what a plug-in window shows without drawing anything or keeping any state. The window
 * code passes in the reported parameters, the run status and the insert, and gets back lists,
 * texts and ranges to draw. The parameter list and the text for an empty area share one filter, so
 * they agree on when there is nothing to show. Only the library search touches the disk.
 */
#include "mixer/plugin_window.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "dsp/state_blob.hpp"
#include "mixer/pan_text.hpp"
#include "shell/translation.hpp"

namespace daw::mixer {

namespace fs = std::filesystem;

// The result points into params, so that vector must outlive it and stay unchanged.
std::vector<const plugin::ParamInfo*> shown_plugin_params(const std::vector<plugin::ParamInfo>& params,
                                                          bool nexus_loaded) {
    std::vector<const plugin::ParamInfo*> out;
    for (const plugin::ParamInfo& p : params)
        if (!p.hidden && !(nexus_loaded && p.name == "Volume")) out.push_back(&p);
    return out;
}

std::string plugin_param_area_text(const std::optional<std::vector<plugin::ParamInfo>>& params,
                                   const std::optional<SlotRunStatus>& status, bool nexus_loaded) {
    if (!params) {
        const bool running = status && status->running && !status->failure;
        return std::string(shell::tr(running ? "Reading parameters…" : "Parameters appear while the plugin runs."));
    }
    if (shown_plugin_params(*params, nexus_loaded).empty()) return std::string(shell::tr("The plugin exposes no parameters."));
    return {};
}

// With 10 rows of 22 and spacing 4 the pitch is 26 and the list is 256 high; a view from 52 to 152
// gives rows 2 to 6, one spare row included.
RowRange visible_row_range(std::size_t count, float row_height, float spacing, float top, float bottom) {
    RowRange r;
    const float pitch = row_height + spacing;
    r.content_height = std::max(static_cast<float>(count) * pitch - spacing, 0.0f);
    if (count == 0 || !(pitch > 0.0f)) return r;
    const auto row_at = [&](double y) { return static_cast<std::size_t>(std::max(y, 0.0)); };
    std::size_t first = row_at(std::floor(top / pitch));
    std::size_t end = row_at(std::ceil(bottom / pitch)) + 1;
    // A view past the end moves back by the excess, so a shortened list still shows rows: 5 to 13
    // of 10 becomes 2 to 10.
    if (end > count) {
        const std::size_t over = end - count;
        end = count;
        first = first > over ? first - over : 0;
    }
    r.first = std::min(first, end);
    r.end = end;
    return r;
}

ParamControl param_control(const plugin::ParamInfo& p) {
    ParamControl c;
    c.is_switch = p.min == 0.0 && p.max == 1.0 && p.stepped;
    c.min = p.min;
    c.max = std::isnan(p.min) ? p.max : std::max(p.max, p.min);
    c.decimals = p.stepped ? 0 : 2;
    return c;
}

std::optional<std::string> param_value_text(const plugin::ParamInfo& p, double shown) {
    // The text describes p.value alone, so a value being dragged gets none.
    if (p.text && shown == p.value) return p.text;
    return std::nullopt;
}

std::string param_name_text(std::string_view name) { return truncate_with_ellipsis(name, 16); }

std::optional<std::string> nexus_preset_name(const model::PluginInsert& insert) {
    if (insert.plugin.id != kBuiltinSynthId || !insert.state) return std::nullopt;
    const auto& bytes = insert.state->vec();
    const auto state = dsp::read_instrument_state(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    if (!state || !state->nexus) return std::nullopt;
    return fs::path(state->nexus->file).filename().string();
}

std::optional<fs::path> find_nexus_library(const fs::path& preset) {
    std::error_code ec;
    for (fs::path folder = preset.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        // With the error code an unreadable folder counts as missing and does not throw.
        if (fs::is_directory(folder / "Presets", ec) && fs::is_directory(folder / "Samples", ec)) return folder;
        // The root is its own parent, so without this the loop would never end.
        if (folder == folder.parent_path()) break;
    }
    return std::nullopt;
}

}  // namespace daw::mixer
