// Note analysis for the note editor and dub alignment: each publishes its result in a slot of the
// status record. The analysis stores nothing in the project; its own failure is kept in the slot,
// not shown on the status line.
#include <cmath>
#include <fmt/format.h>

#include "tools/align_takes.hpp"
#include "gui/command_bodies.hpp"
#include "script/clip_settings.hpp"
#include "script/pitch_tracks.hpp"

namespace daw::gui::detail {

namespace {

DubAlignment alignment_entry(const tools::AlignSummary& summary) {
    DubAlignment entry;
    entry.clip = summary.dub;
    if (summary.timing)
        entry.timing = DubAlignment::Timing{summary.timing->points.size(), summary.timing->mean_shift_ms,
                                            summary.timing->start_shift_ms};
    if (summary.match)
        entry.notes = DubAlignment::Notes{summary.match->matched, summary.match->skipped, summary.match->mean_shift_cents};
    entry.curve = summary.curve;
    entry.level = summary.level;
    return entry;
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

// The analysis fails into the slot (the editor says why); only a missing clip is the command's error.
Reply body(Ctx& ctx, cmd::AnalyseClipPitch& c) {
    script::ScriptSession& session = ctx.session();
    auto found = script::find_audio_clip_checked(session, c.clip);
    if (!found) return found.error().message();
    const model::Clip& clip = **found;
    PitchAnalysisSlot slot;
    slot.clip = clip.id;
    slot.source = clip.source_id;
    slot.source_offset = clip.source_offset_sec;
    slot.warp_end = clip_key(clip).warp_end;
    auto track = script::clip_pitch_track(session, c.clip);
    if (track) slot.track = track->track;
    else slot.error = track.error().message();
    ctx.backend.pitch_analysis = std::make_shared<const PitchAnalysisSlot>(std::move(slot));
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::AlignDubs& c) {
    const cmd::DubAlignOptions& o = c.options;
    tools::AlignRequest request;
    request.timing = o.timing;
    request.options = o.align;
    request.curve = o.curve;
    request.level = o.level;
    if (o.notes_strength)
        request.pitch = script::PitchMatchOptions{*o.notes_strength, o.notes_max_cents, o.notes_min_coverage, true};
    auto aligned = tools::align_all_op(ctx.session(), c.guide, c.dubs, request);
    if (!aligned) return aligned.error().message();
    AlignmentSlot slot;
    for (const tools::AlignSummary& summary : *aligned) slot.results.push_back(alignment_entry(summary));
    slot.command_number = ctx.backend.finished_commands + 1;
    slot.guide = c.guide;
    ctx.backend.alignment_result = std::make_shared<const AlignmentSlot>(std::move(slot));
    return std::nullopt;
}

}  // namespace daw::gui::detail
