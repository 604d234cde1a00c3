// The window-request runner on a real session: lines, the outcome line, the window functions and
// the console history.
#include <fstream>
#include <gtest/gtest.h>

#include "gui/tests/bridge_fixture.hpp"
#include "gui/window_runner.hpp"
#include "model/project_file.hpp"
#include "script/session_save.hpp"

namespace daw::gui {
namespace {

using namespace testing;
namespace m = daw::model;

// A window backend without its worker thread: a script runs on the test's own thread, and its
// effects can be read as soon as run() returns.
struct Runner {
    Runner() : backend(backend_on(two_tracks(), folder.path)) {}
    WindowRequestResult run(std::string_view script) { return run_window_request(backend, script); }
    std::size_t tracks() { return backend.snapshot->tracks.size(); }
    // Must stay declared before backend. Members are built in this order and the constructor reads
    // folder.path; on destruction the backend goes first, while its folder still exists.
    TempFolder folder;
    GuiBackend backend;
};

// A script without a value ends in the line "OK", one with a value ends in that value. An error
// appears twice: as a line with the prefix "Error: " and, without it, in result.error. Positions
// count from 1, so in print("x"); throw "boom" the throw stands at 13.
TEST(WindowRunner, LinesAndTheOutcome) {
    struct Case {
        std::string script;
        std::vector<std::string> lines;
        std::optional<std::string> error;
    };
    for (const Case& c : std::vector<Case>{
             {"", {"OK"}, std::nullopt},
             {"2", {"2"}, std::nullopt},
             {"print(\"a\"); say(\"b\"); 5", {"a", "b", "5"}, std::nullopt},
             {"print(\"x\"); throw \"boom\"", {"x", "Error: boom (line 1, position 13)"}, "boom (line 1, position 13)"},
             {"wait_for_sync(10)", {"Error: Wait functions are unavailable in the GUI console"},
              "Wait functions are unavailable in the GUI console"},
             {"save_project()", {"Error: The project has no file yet: save_project(path) chooses one"},
              "The project has no file yet: save_project(path) chooses one"},
         }) {
        // A fresh session for each case, so that no console line or edit carries over to the next.
        Runner r;
        WindowRequestResult result = r.run(c.script);
        EXPECT_EQ(result.lines, c.lines) << c.script;
        EXPECT_EQ(result.error, c.error) << c.script;
    }
}

TEST(WindowRunner, ScriptsOverOneMebibyteAreRefusedUnrun) {
    Runner r;
    // Two slashes and 1,048,574 letters make 1,048,576 bytes, exactly 1 MiB, which is still
    // accepted. As the script is one long comment, it does nothing and answers "OK".
    const std::string largest = "//" + std::string(1'048'574, 'x');
    EXPECT_EQ(r.run(largest).lines, std::vector<std::string>{"OK"});
    WindowRequestResult refused = r.run(largest + "x");
    EXPECT_EQ(refused.lines, std::vector<std::string>{"Error: script exceeds 1 MiB"});
    EXPECT_EQ(refused.error, "Script exceeds 1 MiB");
    EXPECT_EQ(r.backend.console_lines->size(), 1u);  // the refused run leaves no console lines
}

TEST(WindowRunner, ABatchLeftOpenIsRolledBack) {
    Runner r;
    // The script itself runs to its end without an error; the failure comes from the batch that is
    // still open then.
    WindowRequestResult result = r.run("begin_batch(); add_track(\"Drums\");");
    EXPECT_EQ(result.error, "a batch was not committed: its edits were rolled back");
    // Looks at the session's own project instead of the published snapshot, to prove that the
    // added track is gone from the source.
    auto guard = r.backend.session.lock();
    EXPECT_EQ((*guard)->project().tracks.size(), 2u);
}

TEST(WindowRunner, ConsoleHistoryKeepsTheLast200Lines) {
    Runner r;
    // The range leaves out its end, so this prints 0 to 249. With "OK" that makes 251 lines, of
    // which the oldest 51, the numbers 0 to 50, drop out.
    r.run("for i in 0..250 { print(i); }");
    ASSERT_EQ(r.backend.console_lines->size(), kConsoleHistoryLines);
    EXPECT_EQ(r.backend.console_lines->front(), "51");  // 250 lines and "OK": the last 200
    EXPECT_EQ(r.backend.console_lines->back(), "OK");
}

TEST(WindowRunner, OpenProjectRunsAfterTheScriptAndTheLastOneWins) {
    Runner r;
    write_project(r.folder.path / "one.orvo", "One", 1);
    write_project(r.folder.path / "two.orvo", "Two", 3);
    // project_path() is evaluated while both opens are still waiting, hence the empty string. Its
    // line nevertheless comes last, after the two "Opened" lines.
    WindowRequestResult result = r.run("open_project(\"one.orvo\"); open_project(\"two.orvo\"); project_path()");
    ASSERT_FALSE(result.error) << *result.error;
    // The script still saw the window without a file; the opens ran afterwards, in order.
    EXPECT_EQ(result.lines, (std::vector<std::string>{"Opened " + (r.folder.path / "one.orvo").string(),
                                                      "Opened " + (r.folder.path / "two.orvo").string(), ""}));
    EXPECT_EQ(r.backend.snapshot->name, "Two");
    EXPECT_EQ(r.backend.project_path, r.folder.path / "two.orvo");
    // A project just opened counts as saved, although opening it replaced the whole session
    // content.
    EXPECT_EQ(r.run("session_info().unsaved").lines.back(), "false");

    // The relative name is joined to the folder of two.orvo, and the error shows the full path
    // that was tried.
    WindowRequestResult missing = r.run("open_project(\"nothing.orvo\")");
    EXPECT_EQ(missing.error, "No project file " + (r.folder.path / "nothing.orvo").string());
}

TEST(WindowRunner, SaveProjectJoinsRelativePathsToTheProjectFolder) {
    Runner r;
    std::filesystem::create_directories(r.folder.path / "songs" / "sub");
    write_project(r.folder.path / "songs" / "a.orvo", "A", 1);
    // No project file is open yet, so the path is taken from the backend's own folder.
    ASSERT_FALSE(r.run("open_project(\"songs/a.orvo\")").error);
    r.run("add_track(\"New\")");
    EXPECT_EQ(r.run("session_info().unsaved").lines.back(), "true");
    // Now the base is the folder of the open a.orvo, so sub/x.orvo means songs/sub/x.orvo. Unlike
    // an open, the save takes effect at once: project_path() in the same script already gives the
    // new file.
    WindowRequestResult saved = r.run("save_project(\"sub/x.orvo\"); project_path()");
    ASSERT_FALSE(saved.error) << *saved.error;
    const std::filesystem::path x = r.folder.path / "songs" / "sub" / "x.orvo";
    EXPECT_EQ(saved.lines.back(), x.string());
    EXPECT_TRUE(std::filesystem::exists(x));
    EXPECT_EQ(r.backend.project_path, x);
    EXPECT_EQ(r.run("session_info().unsaved").lines.back(), "false");
    EXPECT_FALSE(r.run("session_info()").error);
}

std::vector<std::filesystem::path> g_pictures_asked;
std::optional<std::string> g_picture_answer;
// Notes the path first and then gives the prepared answer: std::nullopt for a picture taken, a
// text for a failure. A failed request is therefore recorded too.
std::optional<std::string> take_picture(const std::filesystem::path& path) {
    g_pictures_asked.push_back(path);
    return g_picture_answer;
}

TEST(WindowRunner, ScreenshotAsksTheWindowForAPictureAtTheJoinedPath) {
    Runner r;
    // Relies on no sink being set at this point, which is why the test removes its own at the end.
    EXPECT_EQ(r.run("screenshot(\"a.png\")").error, "Screenshots are taken only in the window");
    set_picture_sink(&take_picture);
    g_pictures_asked.clear();
    g_picture_answer.reset();
    // The second path is absolute, so it is passed on unchanged instead of being joined to the
    // project folder.
    EXPECT_EQ(r.run("screenshot(\"a.png\"); screenshot(\"/elsewhere/b.png\")").lines.back(), "OK");
    g_picture_answer = "disk full";
    // The sink's text becomes a script error that stops the script before the print.
    EXPECT_EQ(r.run("screenshot(\"c.png\"); print(\"not reached\")").lines,
              std::vector<std::string>{"Error: disk full"});
    // The sink outlives the Runner, so it has to be taken out before another test runs.
    set_picture_sink(nullptr);
    EXPECT_EQ(g_pictures_asked, (std::vector<std::filesystem::path>{r.folder.path / "a.png", "/elsewhere/b.png",
                                                                     r.folder.path / "c.png"}));
}

}  // namespace
}  // namespace daw::gui
