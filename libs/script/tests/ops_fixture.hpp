#pragma once
// A script engine over a small mixing project, for the tests of the session operations and the
// script functions built on them.
#include <memory>
#include <string>

#include "model/queries.hpp"
#include "script/script_engine.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::script::testing {

// Tracks 1 "Lead", 2 "Bass", 3 "FX" (effect bus), 4 "Folder".
inline m::Project mix_project() {
    m::Project p = two_tracks();
    m::Track fx = track(3, "FX");
    fx.bus = m::BusKind::Effect;
    p.tracks.push_back(fx);
    m::Track folder = track(4, "Folder");
    folder.folder = true;
    p.tracks.push_back(folder);
    return p;
}

struct OpsFixture {
    explicit OpsFixture(m::Project p = mix_project()) : shared(make_session(std::move(p), dir.path)) {}
    TempFolder dir;
    SharedSession shared;
    std::unique_ptr<rhai::Engine> engine = build_script_engine(shared);

    rhai::Result<rhai::Value> eval(const std::string& code) { return engine->eval(code); }
    std::string error_of(const std::string& code) {
        auto r = eval(code);
        return r ? std::string("<no error>") : r.error().to_string();
    }
    // For the session operations themselves; the lock is not held between calls.
    ScriptSession& session() { return **shared.lock(); }
    m::Project project() { return session().project(); }
    std::size_t undo_steps() { return session().controller.undo_steps(); }
    const m::Track& track(std::uint64_t id) { return *m::project_track_by_id(session().project(), m::TrackId{id}); }
};

struct ErrorCase {
    const char* code;
    const char* error;
};

// Every case fails with its text and leaves the project and its history as they were.
inline void expect_errors(const std::vector<ErrorCase>& cases, m::Project (*project)() = mix_project) {
    for (const ErrorCase& c : cases) {
        OpsFixture f(project());
        const m::Project before = f.project();
        EXPECT_EQ(f.error_of(c.code), c.error) << c.code;
        EXPECT_EQ(f.project(), before) << c.code;
        EXPECT_EQ(f.undo_steps(), 0u) << c.code;
    }
}

}  // namespace daw::script::testing
