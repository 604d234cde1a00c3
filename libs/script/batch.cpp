/*
 * Opens, commits and rolls back session batches, and lists what changed between two project
 * states. The controller's batches and session.analysis_batch_stack grow and shrink together, so a
 * batch begun here should also be ended here. Change lists compare two snapshots as JSON:
 * walk_changes descends through objects, walk_arrays pairs array items by key, and each difference
 * becomes a ChangeEntry that change_line turns into text.
 */
#include "script/batch.hpp"

#include <algorithm>
#include <cstdint>
#include <fmt/format.h>
#include <cmath>
#include <limits>
#include <map>

#include "core/number_text.hpp"
#include "core/utf8.hpp"
#include "script/errors.hpp"
#include "script/snapshot.hpp"

namespace daw::script {

using core::Json;

// ---------------------------------------------------------------- session batches

void begin_session_batch(ScriptSession& session) {
    session.controller.begin_batch();
    // Saved for both ways out: a rollback puts these analyses back, and a commit moves them to the
    // undo history.
    session.analysis_batch_stack.push_back(session.analyses);
}

AppResult<bool> commit_batch_in_session(ScriptSession& session) {
    if (session.analysis_batch_stack.empty()) return invalid("no batch is open");
    AnalysisRef saved = std::move(session.analysis_batch_stack.back());
    session.analysis_batch_stack.pop_back();
    auto stepped = session.controller.commit_batch();
    if (!stepped) return std::unexpected(model_error(stepped.error()));
    // A commit that made no undo step must not add to the analysis history, or the analyses would
    // no longer line up with the project's steps.
    if (*stepped) {
        // An undo has to bring back the analyses from before the batch, so the saved ones are
        // stored rather than the current ones. The oldest entries go once the history passes its
        // limit.
        session.analysis_undo.push_back(std::move(saved));
        while (session.analysis_undo.size() > kSessionHistoryLimit) session.analysis_undo.pop_front();
        // A new step ends the redo line, so its analyses go too.
        session.analysis_redo.clear();
    }
    return *stepped;
}

AppResult<void> rollback_batch_in_session(ScriptSession& session) {
    if (session.analysis_batch_stack.empty()) return invalid("no batch is open");
    AnalysisRef saved = std::move(session.analysis_batch_stack.back());
    session.analysis_batch_stack.pop_back();
    if (auto rolled = session.controller.rollback_batch(); !rolled) return std::unexpected(model_error(rolled.error()));
    // The analyses are put back only after the controller has rolled the project back, so a
    // failure leaves the current ones in place.
    session.analyses = std::move(saved);
    return {};
}

BatchOutcome rollback_open_batches(const SharedSession& shared, BatchOutcome outcome) {
    std::size_t open = 0;
    {
        auto guard = shared.lock();
        // Without a session to lock, the script's own outcome is passed on unchanged.
        if (!guard) return outcome;
        ScriptSession& session = **guard;
        // The depth is read once, before the loop, because each rollback lowers it.
        open = session.controller.batch_depth();
        for (std::size_t i = 0; i < open; ++i) {
            // The session's rollback refuses when no analyses are saved. The controller is then
            // rolled back directly, so that a batch opened without begin_session_batch is closed
            // as well.
            if (!rollback_batch_in_session(session)) (void)session.controller.rollback_batch();
        }
    }
    if (open == 0) return outcome;
    // A script that succeeded but left a batch open is reported as an error, since its edits are
    // gone. An existing error keeps its text and gains a note.
    if (!outcome) return std::string("a batch was not committed: its edits were rolled back");
    return fmt::format("{} (the open batch was rolled back)", *outcome);
}

// ---------------------------------------------------------------- change lists

namespace {

// Every item is an object holding the key, and no two items hold equal values under it.
bool has_unique_key(const Json::Array& items, std::string_view key, std::vector<std::string>& key_texts) {
    key_texts.clear();
    key_texts.reserve(items.size());
    std::vector<std::string> sorted;
    for (const Json& item : items) {
        const Json* value = item.is_object() ? item.find(key) : nullptr;
        if (!value) return false;
        // Compact JSON text makes keys of different types distinct: the number 3 and the string
        // "3" do not match.
        key_texts.push_back(core::json_compact(*value));
    }
    // A copy is sorted to bring duplicates side by side, because key_texts must stay aligned with
    // the items for the caller. An empty array passes, so it can be compared with a keyed one.
    sorted = key_texts;
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

std::string item_label(const Json& item, const std::string& key_text) {
    const Json* name = item.find("name");
    if (name && name->is_string()) return fmt::format("#{} {}", key_text, name->as_string());
    return fmt::format("#{}", key_text);
}

void walk_arrays(const std::string& path, const Json& before, const Json& after, std::vector<ChangeEntry>& out) {
    const Json::Array& a = before.as_array();
    const Json::Array& b = after.as_array();
    if (a.size() == b.size() && a == b) return;
    std::vector<std::string> keys_a, keys_b;
    // Both arrays must be uniquely keyed by the same name, with "id" tried before "bus". If
    // neither fits, the whole array becomes one change.
    for (std::string_view key : {"id", "bus"}) {
        if (!has_unique_key(a, key, keys_a) || !has_unique_key(b, key, keys_b)) continue;
        // The maps hold views into keys_a and keys_b, which therefore must not change while the
        // maps are in use.
        std::map<std::string_view, std::size_t> index_b;
        for (std::size_t i = 0; i < b.size(); ++i) index_b.emplace(keys_b[i], i);
        std::map<std::string_view, std::size_t> index_a;
        for (std::size_t i = 0; i < a.size(); ++i) index_a.emplace(keys_a[i], i);
        for (std::size_t i = 0; i < a.size(); ++i) {
            // Items pair by key and not by position, so inserting one at the front does not make
            // the items after it look changed.
            auto found = index_b.find(keys_a[i]);
            const Json* match = found == index_b.end() ? nullptr : &b[found->second];
            // The label comes from the later item where there is one, so a renamed track appears
            // under its new name.
            const std::string label = item_label(match ? *match : a[i], keys_a[i]);
            walk_changes(fmt::format("{}[{}]", path, label), &a[i], match, out);
        }
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (index_a.contains(keys_b[i])) continue;
            walk_changes(fmt::format("{}[{}]", path, item_label(b[i], keys_b[i])), nullptr, &b[i], out);
        }
        return;
    }
    out.push_back(ChangeEntry{path, before, after});
}

}  // namespace

// A null side means the value is absent there, which makes the entry an addition or a removal
// holding the whole value.
void walk_changes(const std::string& path, const Json* before, const Json* after, std::vector<ChangeEntry>& out) {
    if (!before && !after) return;
    if (!before) {
        out.push_back(ChangeEntry{path, std::nullopt, *after});
        return;
    }
    if (!after) {
        out.push_back(ChangeEntry{path, *before, std::nullopt});
        return;
    }
    if (before->is_object() && after->is_object()) {
        const Json::Object& a = before->as_object();
        const Json::Object& b = after->as_object();
        auto less = [](const Json::Member& m, std::string_view key) { return m.first < key; };
        for (const Json::Member& member : a) {
            // The binary search relies on both objects being ordered by key.
            auto it = std::lower_bound(b.begin(), b.end(), std::string_view(member.first), less);
            const Json* other = it != b.end() && it->first == member.first ? &it->second : nullptr;
            walk_changes(fmt::format("{}.{}", path, member.first), &member.second, other, out);
        }
        // The first loop covered changed and removed members, so this one adds only those missing
        // before. Additions therefore follow the other changes of the same object.
        for (const Json::Member& member : b) {
            auto it = std::lower_bound(a.begin(), a.end(), std::string_view(member.first), less);
            if (it != a.end() && it->first == member.first) continue;
            walk_changes(fmt::format("{}.{}", path, member.first), nullptr, &member.second, out);
        }
        return;
    }
    if (before->is_array() && after->is_array()) {
        walk_arrays(path, *before, *after, out);
        return;
    }
    // Also reached when the types differ, such as an object replaced by a number: one entry then
    // holds both values whole.
    if (!(*before == *after)) out.push_back(ChangeEntry{path, *before, *after});
}

AppResult<std::vector<ChangeEntry>> change_list(const ScriptSession& session, const model::Project& earlier,
                                                const model::Project& later) {
    std::vector<ChangeEntry> out;
    if (earlier == later) return out;
    auto a = snapshot_value(session, earlier);
    if (!a) return std::unexpected(a.error());
    auto b = snapshot_value(session, later);
    if (!b) return std::unexpected(b.error());
    if (!a->is_object() || !b->is_object()) return out;
    for (const Json::Member& member : a->as_object()) {
        // Skipped at the top level only; a nested member with one of these names is still
        // compared.
        if (member.first == "format" || member.first == "units") continue;
        walk_changes(member.first, &member.second, b->find(member.first), out);
    }
    return out;
}

AppResult<std::vector<ChangeEntry>> batch_change_list(const ScriptSession& session) {
    const model::Project* start = session.controller.batch_start_project();
    if (!start) return invalid("no batch is open");
    return change_list(session, *start, session.project());
}

std::string change_value_text(const Json* value) {
    if (!value) return "\u2014";
    std::string text;
    bool done = false;
    const Json::Type type = value->type();
    // Unsigned values from 2^63 up take the same route as floats. Smaller integers go straight to
    // compact JSON.
    if (type == Json::Type::Float || (type == Json::Type::Unsigned && value->as_unsigned() >= (std::uint64_t{1} << 63))) {
        const double wide = type == Json::Type::Float ? value->as_float() : static_cast<double>(value->as_unsigned());
        // The range is tested before the cast, because converting a double beyond float's range is
        // undefined. NaN and infinity fail the test and fall through to compact JSON.
        const bool fits = std::abs(wide) <= static_cast<double>(std::numeric_limits<float>::max());
        const float narrow = fits ? static_cast<float>(wide) : 0.0f;
        // A double that is exactly a float is printed with the digits a float needs:
        // 0.10000000149011612 shows as 0.1.
        if (fits && static_cast<double>(narrow) == wide) {
            text = core::shortest_text(narrow);
            done = true;
        }
    }
    if (!done) text = core::json_compact(*value);
    // Cut at 100 characters (Unicode scalar values).
    std::size_t chars = 0, pos = 0;
    while (pos < text.size()) {
        // Tested with text still left, so exactly 100 characters come back whole and a 101st
        // brings the ellipsis. Since pos moves by whole code points, the cut never splits one.
        if (chars == 100) return text.substr(0, pos) + "\u2026";
        core::next_code_point(text, pos);
        ++chars;
    }
    return text;
}

std::string change_line(const ChangeEntry& entry) {
    return fmt::format("{}: {} \u2192 {}", entry.path, change_value_text(entry.before ? &*entry.before : nullptr),
                       change_value_text(entry.after ? &*entry.after : nullptr));
}

}  // namespace daw::script
