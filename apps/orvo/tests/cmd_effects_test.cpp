/*
 * Runs the eq and compress commands on a freshly written demo project and reads the saved file
 * back to see what they stored. The fixture holds a temporary project, and its reads go through
 * the project loader, so the checks cover what reached the disk and not only the printed text. The
 * first two tests follow settings through being set and switched off. The last feeds bad arguments
 * and compares the file's bytes before and after each run.
 */
#include "cli_support.hpp"
#include "orvo/commands.hpp"
#include "orvo/project_io.hpp"

#include "model/queries.hpp"

#include <gtest/gtest.h>

#include <fstream>

using orvo::test::run_orvo;
using orvo::test::TempDir;
namespace model = daw::model;

namespace {

// Building one runs the demo command, so a test starts with a project on disk. The folder belongs
// to the object, and two fixtures share nothing.
struct DemoProject {
    DemoProject() {
        EXPECT_EQ(run_orvo({"demo", path.string()}).exit_code, 0);
    }
    // Loads the file anew on each call and returns a copy, so a result taken before a command
    // keeps its old values; call again after each run. The ID must exist, because the lookup is
    // dereferenced unchecked.
    model::Track track(std::uint64_t id) const {
        auto p = orvo::load_project_file(path);
        EXPECT_TRUE(p);
        return *model::project_track_by_id(*p, model::TrackId{id});
    }
    // Must stay above path: members are initialised in declaration order, and path is built from
    // dir before the constructor body uses it.
    TempDir dir;
    std::filesystem::path path = dir / "demo.orvo";
};

}  // namespace

TEST(EffectsCommands, EqFillsGapsAndOffKeepsBands) {
    DemoProject demo;
    // Start from three bands, the third a shelf, so the gap rule and the Peak reset both show.
    {
        auto p = orvo::load_project_file(demo.path);
        ASSERT_TRUE(p);
        model::Track& t = p->tracks[0];
        t.effects.equalizer.bands = {{100, 1, 1, model::BandShape::Peak}, {200, 2, 1, model::BandShape::Peak},
                                     {300, 3, 1, model::BandShape::HighShelf}};
        ASSERT_TRUE(orvo::save_project_to(*p, demo.path));
    }
    // Band numbers count from 1, so 5 is bands[4]. With three bands present, band 4 has to be made
    // up: a peak at 1000 Hz with 0 dB gain, which changes nothing audible.
    auto run = run_orvo({"eq", demo.path.string(), "1", "5", "2500", "-3.5", "0.7"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Saved EQ settings for track 1\n");
    auto eq = demo.track(1).effects.equalizer;
    ASSERT_EQ(eq.bands.size(), 5u);
    EXPECT_TRUE(eq.enabled);
    EXPECT_EQ(eq.bands[3], (model::EqBand{1000, 0, 1, model::BandShape::Peak}));
    EXPECT_EQ(eq.bands[4], (model::EqBand{2500, -3.5, 0.7, model::BandShape::Peak}));

    // Band 3 was saved as a high shelf; setting it through the command turns it into a peak.
    ASSERT_EQ(run_orvo({"eq", demo.path.string(), "1", "3", "300", "3", "1"}).exit_code, 0);
    EXPECT_EQ(demo.track(1).effects.equalizer.bands[2].shape, model::BandShape::Peak);

    ASSERT_EQ(run_orvo({"eq", demo.path.string(), "1", "off"}).exit_code, 0);
    eq = demo.track(1).effects.equalizer;
    EXPECT_FALSE(eq.enabled);
    EXPECT_EQ(eq.bands.size(), 5u);
}

TEST(EffectsCommands, CompressorOnAndOff) {
    DemoProject demo;
    auto run = run_orvo({"compress", demo.path.string(), "2", "-20", "3", "5", "80", "2"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Saved compressor settings for track 2\n");
    auto c = demo.track(2).effects.compressor;
    EXPECT_EQ(c, (model::CompressorSettings{true, -20, 3, 5, 80, 2}));
    // Off clears the enabled flag alone; the five numbers stay stored.
    ASSERT_EQ(run_orvo({"compress", demo.path.string(), "2", "off"}).exit_code, 0);
    EXPECT_EQ(demo.track(2).effects.compressor, (model::CompressorSettings{false, -20, 3, 5, 80, 2}));
}

TEST(EffectsCommands, RefusalsLeaveTheFileAlone) {
    DemoProject demo;
    const std::string p = demo.path.string();
    const std::string eq_usage = orvo::command_usage("eq");
    const std::string compress_usage = orvo::command_usage("compress");
    struct Case { std::vector<std::string> args; std::string error; };
    // Where two arguments are bad, the row fixes which is reported: 'x' for Hz wins over 'inf' for
    // Q. "Off" with a capital is no switch, so the command goes on to ask for the missing values.
    for (const Case& c : std::vector<Case>{
             {{"eq", p, "1", "0", "100", "0", "1"}, "<band 1..8> '0' must be 1 to 8"},
             {{"eq", p, "1", "9", "100", "0", "1"}, "<band 1..8> '9' must be 1 to 8"},
             {{"eq", p, "1", "-1", "100", "0", "1"}, "<band 1..8> '-1': invalid digit found in string; it must be a whole number from 0"},
             {{"eq", p, "1.5", "2", "100", "0", "1"}, "<track-id> '1.5': invalid digit found in string; it must be a whole number from 0"},
             {{"eq", p, "1", "2", "100", "0", "inf"}, "effect parameters must be finite: <Q> 'inf'"},
             {{"eq", p, "1", "2", "3000", "-3db", "1.4"},
              "<dB> '-3db' is not a number: invalid float literal; give the number alone, without its unit"},
             {{"eq", p, "1", "2", "3000", "-2,5", "1.4"},
              "<dB> '-2,5' is not a number: invalid float literal; decimals take a point: -2.5"},
             {{"compress", p, "1", "-18", "4:1", "10", "100", "2"},
              "<ratio> '4:1' is not a number: invalid float literal; give the first number alone: 4:1 is 4"},
             {{"compress", p, "1", "-18", "4", "1:30", "100", "2"}, "<attack-ms> '1:30' is not a number: invalid float literal"},
             {{"eq", p, "1", "2", "100", "0", "x"}, "<Q> 'x' is not a number: invalid float literal"},
             {{"eq", p, "1", "2", "x", "0", "inf"}, "<Hz> 'x' is not a number: invalid float literal"},
             {{"eq", p, "7", "2", "100", "0", "1"}, "track ID not found: 7; the project's tracks: 1 (Lead), 2 (Backing), 3 (Music)"},
             {{"eq", p, "1", "2", "100", "0", "1", "8"}, "orvo eq: too many arguments from '8' on\n" + eq_usage},
             {{"eq", p, "1", "Off"}, "orvo eq: missing <Hz> <dB> <Q>\n" + eq_usage},
             {{"compress", p, "1", "-20", "3", "5", "80"}, "orvo compress: missing <makeup-dB>\n" + compress_usage},
             // The model's range check, which is no fault of the file.
             {{"compress", p, "1", "-90", "3", "5", "80", "0"},
              "compressor threshold must be between -60 and 0 dB (" + p + " is left as it was)"},
             {{"eq", p, "1", "2", "3000", "0", "0"}, "EQ Q must be between 0.1 and 18 (" + p + " is left as it was)"},
         }) {
        // Taken anew for each row, so a row is judged only by its own run.
        const std::string before = [&] {
            std::ifstream in(demo.path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        auto run = run_orvo(c.args);
        // Index 3 is there in each row, the shortest having four arguments.
        EXPECT_EQ(run.exit_code, 1) << c.args[3];
        if (!c.error.empty()) {
            EXPECT_EQ(run.err, "Error: " + c.error + "\n");
        }
        std::ifstream in(demo.path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    }
}
