// Note analysis for the note editor and dub alignment: each publishes its result in a slot of the
// status record. The analysis stores nothing in the project; its own failure is kept in the slot,
// not shown on the status line.
#include <cmath>
#include <fmt/format.h>

#include "assist/align_takes.hpp"
#include "gui/command_bodies.hpp"
#include "script/clip_settings.hpp"
#include "script/pitch_tracks.hpp"

namespace daw::gui::detail {

namespace {

std::string alignment_line(const assist::AlignSummary& summary) {
    if (!summary.timing) return fmt::format("clip {}: aligned", summary.dub.value);
    const assist::AlignTiming& t = *summary.timing;
    return fmt::format("clip {}: start {:+.1f} ms, mean shift {:.1f} ms, largest {:.1f} ms", summary.dub.value,
                       t.start_shift_ms, t.mean_shift_ms, t.max_shift_ms);
}

}  // namespace

Reply body(Ctx& ctx, cmd::AnalyzeClipNotes& c) {
    script::ScriptSession& session = ctx.session();
    auto found = script::find_audio_clip_checked(session, c.clip);
    if (!found) return found.error().message();
    model::Clip copy = **found;
    auto notes = script::detect_notes_op(session, c.clip, analysis::NoteOptions{});
    NoteAnalysisSlot slot;
    if (notes) copy.pitch_map.notes = std::move(*notes);
    else slot.error = notes.error().message();
    slot.clip = std::move(copy);
    ctx.backend.note_analysis = std::make_shared<const NoteAnalysisSlot>(std::move(slot));
    return std::nullopt;
}

// The window's two settings: how far a dub may move, and whether it is stretched to the guide or
// only shifted.
Reply body(Ctx& ctx, cmd::AlignDubs& c) {
    assist::AlignRequest request;
    if (std::isfinite(c.options.max_shift_sec))
        request.options.max_offset_ms = std::clamp(c.options.max_shift_sec * 1000.0, 10.0, 2000.0);
    request.options.timing = c.options.stretch ? 1.0 : 0.0;
    auto aligned = assist::align_all_op(ctx.session(), c.guide, c.dubs, request);
    if (!aligned) return aligned.error().message();
    AlignmentSlot slot;
    for (const assist::AlignSummary& summary : *aligned) slot.results.push_back(alignment_line(summary));
    slot.command_number = ctx.backend.finished_commands + 1;
    slot.guide = c.guide;
    ctx.backend.alignment_result = std::make_shared<const AlignmentSlot>(std::move(slot));
    return std::nullopt;
}

}  // namespace daw::gui::detail
