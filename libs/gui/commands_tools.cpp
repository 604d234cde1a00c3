/*
 * Separates the given audio clips into stems one after another and reports them in a single
 * notice, one line for each clip.
 */
#include <fmt/format.h>

#include "tools/separation_ops.hpp"
#include "gui/command_bodies.hpp"
#include "gui/text.hpp"
#include "script/clip_settings.hpp"

namespace daw::gui::detail {

Reply body(Ctx& ctx, cmd::SeparateClips& c) {
    std::vector<std::string> lines;
    for (const model::ClipId clip : c.clips) {
        auto found = script::find_audio_clip_checked(ctx.session(), clip);
        if (!found) return found.error().message();
        // Copied before the separation, which works on the same session, so the report does not
        // depend on the clip afterwards.
        const std::string name = (*found)->name;
        auto result = tools::separate_clip_op(ctx.session(), clip, c.model, c.keep);
        // Stops at the first failure; clips already separated stay so, and no notice is set.
        if (!result) return unless_cancelled(result.error());
        std::string stems;
        for (const tools::StemEntry& entry : result->stems) stems += (stems.empty() ? "" : ", ") + entry.stem;
        lines.push_back(tr_format("{} → {} ({}, {}, {} s)", name, stems, result->model, result->device,
                                  fmt::format("{:.0f}", result->seconds)));
    }
    std::string notice;
    for (const std::string& line : lines) notice += line + "\n";
    ctx.backend.notice_text = notice + tr("Stems are in the project's Stems folder. Ctrl+Z undoes each clip.");
    return std::nullopt;
}

}  // namespace daw::gui::detail
