// Work folders in the shared temporary folder: what a killed process left goes with the next one
// made, and a user's folder that only has such a name stays with all it holds.
#include "measure/work_folder.hpp"
#include "testsupport/ended_process.hpp"
#include "testsupport/scoped_env.hpp"
#include "testsupport/temp_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fmt/format.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(WorkFolders, OnlyWhatAKilledProcessMadeIsSwept) {
    daw::testsupport::TempFolder temp{"work-folder-test"};
    daw::testsupport::ScopedEnv env;
    env.set("TMPDIR", temp.path.string());
    const pid_t dead = daw::testsupport::ended_process();

    // A process killed while its folder held a half-written mix.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        auto made = daw::measure::make_work_folder("sonavel-mix");
        if (!made) ::_exit(2);
        std::ofstream(*made / "mix.wav") << "half";
        fs::create_directory(*made / "stems");
        ::_exit(0);  // gone without removing it, as when killed
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const std::vector<std::string> users = {fmt::format("sonavel-mix-{}-summer", dead),
                                            fmt::format("sonavel-mix-{}-Ab12Cd", dead), "sonavel-mix-2-Ab12Cd"};
    for (const std::string& name : users) {
        fs::create_directories(temp.path / name / "album");
        std::ofstream(temp.path / name / "album" / "beach.jpg") << "the user's own";
    }
    ASSERT_EQ(std::distance(fs::directory_iterator(temp.path), fs::directory_iterator()), 4);

    auto made = daw::measure::make_work_folder("sonavel-mix");
    ASSERT_TRUE(made);
    {
        const daw::measure::WorkFolder folder(*made);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(temp.path))
            if (entry.path() != *made) left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        std::vector<std::string> sorted = users;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(left, sorted);
    }
    EXPECT_FALSE(fs::exists(*made));
    for (const std::string& name : users) EXPECT_TRUE(fs::exists(temp.path / name / "album" / "beach.jpg")) << name;
}

}  // namespace
