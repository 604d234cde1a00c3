#include "script/session_window.hpp"

#include "script/session_edits.hpp"

namespace daw::script {

AppResult<AddedFiles> add_files_as_clips(ScriptSession& session, const std::vector<FileToAdd>& files, double start_sec,
                                         ImportProgress& import_progress) {
    return import_files(session, files, start_sec, &import_progress.done, ImportReading::Blocks);
}

AppResult<void> set_track_prep_if_changed(ScriptSession& session, model::TrackId track, const model::SignalPrep& prep) {
    return session_update_prep(session, track, [&](model::SignalPrep& current) { current = prep; });
}

}  // namespace daw::script
