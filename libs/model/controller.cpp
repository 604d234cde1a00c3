/*
 * Holds the current project and changes it in whole steps: an edit is applied to a copy,
 * validated, and only then swapped in, so a failed edit leaves no trace in the project. Undo and
 * redo keep whole earlier projects. Batches save a project per nesting level and make at most one
 * undo step when the outermost one commits. Each published change raises the revision and tells
 * the watchers.
 */
#include "model/controller.hpp"

#include <algorithm>
#include <unordered_set>

#include "model/project_diff.hpp"
#include "model/validate.hpp"

namespace daw::model {

Result<Controller> controller_new(Project project, std::size_t history_limit) {
    if (auto r = validate_project(project); !r) return std::unexpected(r.error());
    // With a limit of 0, push_undo would drop every step as soon as it was added.
    if (history_limit == 0) return fail("history limit must be positive");
    return Controller(std::move(project), history_limit);
}

Result<Controller> controller_new_default(Project project) {
    return controller_new(std::move(project), kDefaultHistoryLimit);
}

Controller::Controller(Project project, std::size_t history_limit)
    : project_(std::move(project)), history_limit_(history_limit) {}

Result<void> Controller::apply_edit(Edit edit) {
    // Copying the project is cheap: its large parts stay shared until the edit changes them.
    Project work = project_;
    checks_.prepare(project_);
    if (auto r = apply_edit_command(work, std::move(edit), checks_); !r) return r;
    if (auto r = checks_.validate(work, project_); !r) return r;
    // Inside a batch the edit is still validated, but the undo step and the notice wait for the
    // batch's end.
    if (!batch_stack_.empty()) {
        project_ = std::move(work);
        batch_changed_ = true;
        return {};
    }
    Project previous = std::exchange(project_, std::move(work));
    push_undo(std::move(previous));
    publish(ChangeKind::Edited);
    return {};
}

// Applies an edit without a step of its own, so it joins the latest one: after a step from 1 to 2
// and a merged edit to 3, one undo returns to 1. With no step to join, or inside a batch, it is an
// ordinary edit.
Result<void> Controller::apply_edit_merged(Edit edit) {
    if (undo_history_.empty() || !batch_stack_.empty()) return apply_edit(std::move(edit));
    Project work = project_;
    checks_.prepare(project_);
    if (auto r = apply_edit_command(work, std::move(edit), checks_); !r) return r;
    if (auto r = checks_.validate(work, project_); !r) return r;
    project_ = std::move(work);
    redo_stack_.clear();
    publish(ChangeKind::Edited);
    return {};
}

// View changes make no undo step and leave the redo stack alone.
Result<void> Controller::set_project_view(ProjectView view) {
    Project work = project_;
    work.view = std::move(view);
    if (auto r = checks_.validate(work, project_); !r) return r;
    project_ = std::move(work);
    publish(ChangeKind::Edited);
    return {};
}

void Controller::begin_batch() {
    if (batch_stack_.empty()) batch_changed_ = false;
    batch_stack_.push_back(project_);
}

Result<bool> Controller::commit_batch() {
    if (batch_stack_.empty()) return fail("no transaction is open");
    Project saved = std::move(batch_stack_.back());
    batch_stack_.pop_back();
    // An inner commit only drops its saved project; its edits now belong to the enclosing batch.
    if (!batch_stack_.empty()) return false;
    bool stepped = false;
    // Compared where the two differ: a long batch of edits to a large project costs what it changed.
    if (!same_project(saved, project_)) {
        push_undo(std::move(saved));
        stepped = true;
    }
    // Edits that cancel out make no undo step and keep the redo stack, yet watchers still hear of
    // them.
    if (batch_changed_) {
        batch_changed_ = false;
        publish(ChangeKind::Edited);
    }
    return stepped;
}

Result<void> Controller::rollback_batch() {
    if (batch_stack_.empty()) return fail("no transaction is open");
    checks_.moved(batch_stack_.back(), project_);
    project_ = std::move(batch_stack_.back());
    batch_stack_.pop_back();
    // After an inner rollback the flag stays set, so the outermost commit or rollback sends the
    // notice.
    if (batch_stack_.empty() && batch_changed_) {
        batch_changed_ = false;
        publish(ChangeKind::Edited);
    }
    return {};
}

bool Controller::undo() {
    if (!batch_stack_.empty() || undo_history_.empty()) return false;
    Project taken = std::move(undo_history_.back());
    undo_history_.pop_back();
    // Must run before the exchange below, since it reads the view from project_. Undo thus leaves
    // the current view in place.
    carry_view_onto(taken);
    checks_.moved(taken, project_);
    redo_stack_.push_back(std::exchange(project_, std::move(taken)));
    publish(ChangeKind::Undone);
    return true;
}

bool Controller::redo() {
    if (!batch_stack_.empty() || redo_stack_.empty()) return false;
    Project taken = std::move(redo_stack_.back());
    redo_stack_.pop_back();
    carry_view_onto(taken);
    checks_.moved(taken, project_);
    // An undo made room for this step, so the history is not trimmed here.
    undo_history_.push_back(std::exchange(project_, std::move(taken)));
    publish(ChangeKind::Redone);
    return true;
}

void Controller::add_watcher(ChangeSender sender) { watchers_.push_back(std::move(sender)); }

ChangeReceiver Controller::watch() {
    auto [sender, receiver] = change_channel();
    add_watcher(std::move(sender));
    // The explicit move is needed: a structured binding is not moved implicitly, and the receiver
    // cannot be copied.
    return std::move(receiver);
}

void Controller::push_undo(Project project) {
    undo_history_.push_back(std::move(project));
    // With a limit of 2, a third step drops the oldest.
    if (undo_history_.size() > history_limit_) undo_history_.pop_front();
    redo_stack_.clear();
}

void Controller::notify_watchers(std::uint64_t revision, ChangeKind kind) {
    // The predicate does the sending, once per watcher, and removes those whose receiver is gone.
    std::erase_if(watchers_, [&](const ChangeSender& w) { return !w.send(ChangeNotice{revision, kind}); });
}

void Controller::publish(ChangeKind kind) {
    // Raised before sending, and by undo as well, so a revision number never comes back.
    ++revision_;
    notify_watchers(revision_, kind);
}

void Controller::carry_view_onto(Project& target) const {
    const ProjectView& now = project_.view;
    // With no track lists to filter, the locators are all there is to carry.
    if (now.pinned.empty() && now.automation_off.empty() && now.automation_write.empty()) {
        target.view = ProjectView{now.locators, {}, {}, {}};
        return;
    }
    std::unordered_set<std::uint64_t> existing;
    existing.reserve(target.tracks.size());
    for (const Track& t : target.tracks) existing.insert(t.id.value);
    // Drops tracks the target lacks and keeps the order: pinned 1, 2 with target tracks 1, 3
    // leaves 1.
    auto kept = [&](const std::vector<TrackId>& ids) {
        std::vector<TrackId> out;
        for (TrackId id : ids)
            if (existing.contains(id.value)) out.push_back(id);
        return out;
    };
    ProjectView view;
    view.locators = project_.view.locators;
    view.pinned = kept(project_.view.pinned);
    view.automation_off = kept(project_.view.automation_off);
    view.automation_write = kept(project_.view.automation_write);
    target.view = std::move(view);
}

}  // namespace daw::model
