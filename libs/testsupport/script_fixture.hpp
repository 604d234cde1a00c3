#pragma once
// Sessions for the script tests: small projects in a fresh temporary folder.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "model/project.hpp"
#include "testsupport/temp_folder.hpp"
#include "script/session.hpp"

namespace daw::script::testing {

namespace m = daw::model;

struct TempFolder : testsupport::TempFolder {
    TempFolder() : testsupport::TempFolder("script-test") {}
};

inline m::Track track(std::uint64_t id, const std::string& name) { return m::track_new(m::TrackId{id}, name); }

// Tracks 1 "Lead" and 2 "Bass", nothing else.
inline m::Project two_tracks() {
    m::Project p = m::project_new("Song", 48000, 120.0);
    p.tracks.push_back(track(1, "Lead"));
    p.tracks.push_back(track(2, "Bass"));
    return p;
}

inline ScriptSession make_session(m::Project project, const std::filesystem::path& folder) {
    auto session = session_from_project(std::move(project), folder);
    EXPECT_TRUE(session.has_value()) << (session ? "" : session.error().message());
    return std::move(*session);
}

}  // namespace daw::script::testing
