#pragma once
// Session batches: any number of edits as one all-or-nothing unit with one undo step. The
// controller keeps the stack of projects saved by the open batches; the session keeps beside it
// the analyses that were current when each batch opened, so that commit and rollback move the
// analysis history in step. Change lists describe the difference of two project states as paths
// into the project snapshot with the values before and after.
#include <optional>
#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "script/session.hpp"

namespace daw::script {

void begin_session_batch(ScriptSession& session);
// Whether the commit made an undo step; "no batch is open" with nothing open.
AppResult<bool> commit_batch_in_session(ScriptSession& session);
AppResult<void> rollback_batch_in_session(ScriptSession& session);

struct ChangeEntry {
    std::string path;               // e.g. tracks[#3 Lead].volume_db
    std::optional<core::Json> before;  // absent for an addition
    std::optional<core::Json> after;   // absent for a removal
};

// Appends the differences of two values (objects key-ordered) under `path`.
void walk_changes(const std::string& path, const core::Json* before, const core::Json* after,
                  std::vector<ChangeEntry>& out);
// The changes from one project state to another; empty, without any snapshot, for equal projects.
AppResult<std::vector<ChangeEntry>> change_list(const ScriptSession& session, const model::Project& earlier,
                                                const model::Project& later);
// The change list of the innermost open batch: from the project saved at its begin to now.
AppResult<std::vector<ChangeEntry>> batch_change_list(const ScriptSession& session);

// The text of one side of a change ("—" when absent), at most 100 characters and "…".
std::string change_value_text(const core::Json* value);
// "{path}: {before} → {after}".
std::string change_line(const ChangeEntry& entry);

// The outcome a script runner reports after rolling back every batch a script left open:
// nothing (success) or an error text.
using BatchOutcome = std::optional<std::string>;
BatchOutcome rollback_open_batches(const SharedSession& shared, BatchOutcome outcome);

}  // namespace daw::script
