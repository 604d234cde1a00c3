/*
 * Runs up to three edits on a clip's pitch notes inside one session batch, so that they undo
 * together. batch_detect_voices opens the batch, edit_steps does the work and stops at the first
 * error, and the result decides between commit and rollback.
 */
#include "tools/note_edit_batch.hpp"

#include "model/edit.hpp"
#include "script/batch.hpp"
#include "script/errors.hpp"
#include "script/pitch_notes.hpp"
#include "script/pitch_tracks.hpp"
#include "script/session_edits.hpp"

namespace daw::tools {

namespace m = model;

namespace {

// The order matters: detect_voices_op is given no notes, only the clip, so the edited notes must
// be stored before it runs.
script::AppResult<void> edit_steps(script::ScriptSession& session, m::ClipId clip, std::vector<m::PitchNote> notes,
                                   bool switch_to_voice, bool detect_voices) {
    if (switch_to_voice)
        if (auto set = script::apply_session_edit(session, m::edits::SetClipAlgorithm{clip, m::ClipAlgorithm::Voice}); !set)
            return set;
    if (auto stored = script::set_clip_pitch_notes(session, clip, std::move(notes)); !stored) return stored;
    if (detect_voices)
        if (auto split = script::detect_voices_op(session, clip, kVoiceMinSeconds); !split)
            return std::unexpected(split.error());
    return {};
}

}  // namespace

script::AppResult<void> batch_detect_voices(script::ScriptSession& session, m::ClipId clip,
                                            std::vector<m::PitchNote> notes, bool switch_to_voice,
                                            bool detect_voices) {
    script::begin_session_batch(session);
    if (auto done = edit_steps(session, clip, std::move(notes), switch_to_voice, detect_voices); !done) {
        // The caller gets the failed step's error, unless the rollback fails too; then the
        // rollback's error is returned instead.
        if (auto rolled = script::rollback_batch_in_session(session); !rolled) return rolled;
        return done;
    }
    if (auto committed = script::commit_batch_in_session(session); !committed)
        return std::unexpected(committed.error());
    return {};
}

}  // namespace daw::tools
