/*
 * Checks the list of recent projects from text to disk: parsing its tab-separated lines, moving a
 * project to the front, saving and loading, the rows made from it, and the folders found through
 * the environment. The optional path in a list decides whether an addition reaches the disk or
 * stays in memory. Tests that look up folders set the environment through UserEnv before they call
 * the lookups.
 */
#include "shell/recent.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/read_file.hpp"
#include "shell/user_folders.hpp"
#include "testsupport/temp_folder.hpp"
#include "user_env.hpp"

namespace daw::shell {
namespace {

namespace fs = std::filesystem;

// Both ends are included: numbered(1, 20) gives twenty paths, and a from above to gives none.
std::vector<fs::path> numbered(int from, int to) {
    std::vector<fs::path> out;
    for (int i = from; i <= to; ++i) out.push_back(fmt::format("/p/{}.orvo", i));
    return out;
}

TEST(RecentProjects, ReadsTheFirstTwentyDistinctProjectsAndTheLastFolder) {
    // The later folder line wins, so /b replaces /a. The first line ends in a carriage return as
    // well, which must not become part of a path.
    std::string text = "folder\t/a\r\nfolder\t/b\n";
    for (int i = 1; i <= 25; ++i) text += fmt::format("project\t/p/{}.orvo\n", i);
    // None of these lines may change the result: a repeated project, a project and a folder
    // without a value, an unknown key that merely starts with a known one, and a line without a
    // tab. The bare folder line must not clear /b.
    text += "project\t/p/1.orvo\nproject\t\nfolder\nprojects\t/x\nnoise\n";
    RecentProjects list = parse_recent_projects(text);
    EXPECT_EQ(list.folder, fs::path("/b"));
    EXPECT_EQ(list.projects, numbered(1, 20));

    list = parse_recent_projects("project\t/p/1.orvo\nproject\t/p//1.orvo\nproject\t/p/2.orvo\n");
    EXPECT_EQ(list.projects, (std::vector<fs::path>{"/p/1.orvo", "/p/2.orvo"})) << "equal as paths: first one kept";
    EXPECT_FALSE(list.folder);
}

TEST(RecentProjects, AddingMovesToTheFrontAndSavesOnlyOnChange) {
    testsupport::TempFolder folder;
    RecentProjects list;
    list.path = folder / "recent-projects.txt";
    list.projects = numbered(1, 20);
    add_recent_project(list, "/p/1.orvo");
    EXPECT_FALSE(fs::exists(*list.path)) << "already first: nothing written";

    add_recent_project(list, "/p/3.orvo");
    std::vector<fs::path> expected = numbered(1, 20);
    // Index 2 holds /p/3.orvo. It is erased before the insertion, which would shift the indexes;
    // the order becomes 3, 1, 2, 4 to 20, still twenty entries.
    expected.erase(expected.begin() + 2);
    expected.insert(expected.begin(), "/p/3.orvo");
    EXPECT_EQ(list.projects, expected);
    EXPECT_EQ(load_recent_projects_from(list.path), list);

    add_recent_project(list, "/p/new.orvo");
    EXPECT_EQ(list.projects.size(), 20u);
    EXPECT_EQ(list.projects.front(), "/p/new.orvo");
    // The list was full, so the new entry pushes out /p/20.orvo and leaves /p/19.orvo last.
    EXPECT_EQ(list.projects.back(), "/p/19.orvo");

    for (auto [given, stored] : std::vector<std::pair<std::string, std::string>>{
             {R"(\\?\C:\x.orvo)", R"(C:\x.orvo)"}, {R"(\\?\UNC\server\x.orvo)", R"(\\server\x.orvo)"}}) {
        add_recent_project(list, given);
        // native() compares the exact characters, so the prefix must be gone from the stored text
        // itself.
        EXPECT_EQ(list.projects.front().native(), stored);
    }
}

TEST(RecentProjects, OddPathsSurviveAndLineBreaksCannotAddLines) {
    RecentProjects list;
    list.folder = "/home/u/Проекты";
    list.projects = {"/p/\xff\xfe-not-text.orvo", "/p/evil\nproject\t/etc/passwd", "/p/tab\tin name.orvo"};
    const RecentProjects back = parse_recent_projects(recent_projects_text(list));
    EXPECT_EQ(back.folder, list.folder);
    // The path with a line break is dropped whole, so neither half appears as a project. The tab
    // inside a name survives because only the first tab of a line parts key from value.
    EXPECT_EQ(back.projects, (std::vector<fs::path>{"/p/\xff\xfe-not-text.orvo", "/p/tab\tin name.orvo"}));
}

TEST(RecentProjects, RowsShowTheTimeOfFilesThatExist) {
    testsupport::TempFolder folder;
    ASSERT_TRUE(core::write_file_atomic(folder / "a.orvo", "x"));
    RecentProjects list;
    list.projects = {folder / "a.orvo", folder / "deleted.orvo"};
    const auto rows = recent_entries(list);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].path, folder / "a.orvo");
    ASSERT_TRUE(rows[0].modified);
    // The absolute difference accepts a file time slightly before or after the clock reading.
    EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - *rows[0].modified), std::chrono::hours(1));
    EXPECT_EQ(rows[1].path, folder / "deleted.orvo");
    EXPECT_FALSE(rows[1].modified);
}

TEST(RecentProjects, FolderForNewProjects) {
    testsupport::TempFolder home;
    {
        UserEnv env({{"HOME", home.path.string()}});
        EXPECT_EQ(projects_folder(), home / "Plovatek Sonavel") << "no Documents folder";
        fs::create_directories(home / "Documents");
        EXPECT_EQ(projects_folder(), home / "Documents" / "Plovatek Sonavel");
        RecentProjects list;
        EXPECT_EQ(new_projects_folder(list), home / "Documents" / "Plovatek Sonavel");
        list.folder = "/music";
        EXPECT_EQ(new_projects_folder(list), "/music");
    }
    // USERPROFILE takes precedence over HOME. The profile folder has no Documents inside, so the
    // projects folder sits directly beneath it.
    UserEnv env({{"USERPROFILE", (home / "profile").string()}, {"HOME", home.path.string()}});
    EXPECT_EQ(projects_folder(), home / "profile" / "Plovatek Sonavel");
}

TEST(RecentProjects, ListLivesBesideTheSettings) {
    testsupport::TempFolder home;
    {
        UserEnv env({{"HOME", home.path.string()}});
        RecentProjects list = load_recent_projects();
        EXPECT_EQ(list.path, home / ".config" / "Plovatek Sonavel" / "recent-projects.txt");
        EXPECT_TRUE(list.projects.empty());
        add_recent_project(list, "/p/a.orvo");
        // A list without a folder writes no folder line.
        EXPECT_EQ(core::read_file(*list.path).value(), "project\t/p/a.orvo\n");
        EXPECT_EQ(load_recent_projects().projects, list.projects);
    }
    UserEnv none({});
    RecentProjects list = load_recent_projects();
    EXPECT_FALSE(list.path);
    add_recent_project(list, "/p/a.orvo");  // kept in memory only
    EXPECT_EQ(list.projects.size(), 1u);
}

}  // namespace
}  // namespace daw::shell
