/*
 * Checks how file names are claimed in a temporary folder. Each successful call creates the file
 * it names, so the order of the calls decides the numbers expected.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "measure/diag_files.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;

TEST(FreeNames, ClaimTheFirstFreeNameOfTheSeries) {
    script::testing::TempFolder dir;
    auto first = measure::free_recording_path(dir.path, "Lead / Vox");
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->filename(), "Lead _ Vox 01.wav");
    // The claimed name exists now, so the next take cannot take it as well.
    EXPECT_TRUE(std::filesystem::exists(*first));
    EXPECT_EQ(measure::free_recording_path(dir.path, "Lead / Vox")->filename(), "Lead _ Vox 02.wav");
    EXPECT_EQ(measure::free_recording_path(dir.path, "   ")->filename(), "Audio 01.wav");
    // Characters unfit for a file name each become an underscore, while a name of blanks alone
    // falls back to Audio.
    EXPECT_EQ(measure::free_recording_path(dir.path, "?!")->filename(), "__ 01.wav");

    std::ofstream(dir.path / "Take 2.wav") << "x";
    // This series starts with the bare name, which is free although number 2 exists. The next call
    // then finds both taken and gives 3.
    EXPECT_EQ(measure::free_numbered_name(dir.path, "Take", ".wav")->filename(), "Take.wav");
    EXPECT_EQ(measure::free_numbered_name(dir.path, "Take", ".wav")->filename(), "Take 3.wav");
    std::filesystem::create_directory(dir.path / "Take 4.wav");  // a folder counts as taken
    EXPECT_EQ(measure::free_numbered_name(dir.path, "Take", ".wav")->filename(), "Take 5.wav");
}

TEST(FreeNames, AFailureOtherThanExistingIsAnErrorNotAFreeName) {
    script::testing::TempFolder dir;
    std::ofstream(dir.path / "file") << "x";
    // The parent is a regular file, so creation fails for a reason no higher number could cure.
    auto r = measure::free_numbered_name(dir.path / "file", "Take", ".wav");  // not a folder
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find("Not a directory"), std::string::npos) << r.error().message();
}

}  // namespace
