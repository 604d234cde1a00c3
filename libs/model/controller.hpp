#pragma once
// The controller owns the current project of one editing session and is the only way it
// changes: every edit is applied to a working copy, the copy is validated (with the answer of a
// whole validation, reading only what the edit changed), and only a valid copy replaces the
// current project. Copies share every record they do not change, so each undo step holds a
// whole project at the cost of what its edit changed. It keeps whole-project undo and redo histories,
// nested batches that become one undo step, a revision counter and change notices.
//
// The controller has no lock: its owner serialises every call. Names used elsewhere:
// controller_begin_batch -> begin_batch, controller_commit_batch -> commit_batch,
// controller_rollback_batch -> rollback_batch, controller_undo -> undo, controller_redo -> redo.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "model/change_notice.hpp"
#include "model/edit.hpp"
#include "model/project.hpp"
#include "model/validate.hpp"

namespace daw::model {

inline constexpr std::size_t kDefaultHistoryLimit = 256;

class Controller;

// Validates the project first, then refuses a history limit of 0.
Result<Controller> controller_new(Project project, std::size_t history_limit);
Result<Controller> controller_new_default(Project project);

class Controller {
public:
    Controller(Controller&&) = default;
    Controller& operator=(Controller&&) = default;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    const Project& project() const { return project_; }
    std::uint64_t revision() const { return revision_; }
    bool can_undo() const { return !undo_history_.empty(); }
    bool can_redo() const { return !redo_stack_.empty(); }
    std::size_t batch_depth() const { return batch_stack_.size(); }
    // The project saved when the innermost open batch began; null when none is open.
    const Project* batch_start_project() const { return batch_stack_.empty() ? nullptr : &batch_stack_.back(); }
    std::size_t undo_steps() const { return undo_history_.size(); }
    std::size_t redo_steps() const { return redo_stack_.size(); }
    std::size_t history_limit() const { return history_limit_; }
    // What validation knows of the current project.
    const ValidationIndex& checks() const { return checks_; }
    // The same, made to describe the current project first (the first edit does it otherwise),
    // so that lookups by identifier can use it before any edit.
    const ValidationIndex& prepared_checks() {
        checks_.prepare(project_);
        return checks_;
    }

    // Applies the edit as one undo step (inside a batch: to the batch's working project).
    Result<void> apply_edit(Edit edit);
    // Like apply_edit, but folds the change into the newest undo step.
    Result<void> apply_edit_merged(Edit edit);
    // Replaces the view whole; no undo step, the redo stack is kept.
    Result<void> set_project_view(ProjectView view);

    void begin_batch();
    // True when the outermost batch changed the project and became an undo step.
    Result<bool> commit_batch();
    Result<void> rollback_batch();
    // False when there was nothing to undo or redo, or a batch is open.
    bool undo();
    bool redo();

    void add_watcher(ChangeSender sender);
    // Adds a watcher and hands back its receiving end.
    ChangeReceiver watch();

private:
    friend Result<Controller> controller_new(Project project, std::size_t history_limit);
    Controller(Project project, std::size_t history_limit);

    void push_undo(Project project);
    void notify_watchers(std::uint64_t revision, ChangeKind kind);
    void publish(ChangeKind kind);
    // The current view, carried onto a project taken from a history.
    void carry_view_onto(Project& target) const;

    Project project_;
    // What validation knows of project_, so that an edit is checked where it changed the project.
    ValidationIndex checks_;
    std::deque<Project> undo_history_;
    std::vector<Project> redo_stack_;
    std::vector<ChangeSender> watchers_;
    std::vector<Project> batch_stack_;
    std::size_t history_limit_ = kDefaultHistoryLimit;
    std::uint64_t revision_ = 0;
    bool batch_changed_ = false;
};

}  // namespace daw::model
