// Golden scripts: each file under golden/ holds cases of one feature, written as
//
//   --- case name
//   script text
//   ===
//   expected output
//
// The output is every printed line, then "=> " and the debug text of the script's value when it
// is not unit, or "error: " and the error's text when the run fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "rhai/engine.hpp"

namespace {

// Turns the cases in the golden directory into one parameterized test each. The files are read
// when the suite is registered, before any test runs; each script then plays in a fresh engine
// whose prints, debug lines and outcome are gathered into one string. That string must equal the
// expected text exactly, newlines included.
struct Case {
    std::string file;
    std::string name;
    std::string script;
    std::string expected;
};

std::filesystem::path golden_dir() { return std::filesystem::path(DAW_TEST_DATA_DIR).parent_path() / "golden"; }

std::vector<Case> load_cases() {
    std::vector<Case> out;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(golden_dir()))
        if (entry.path().extension() == ".rhai") files.push_back(entry.path());
    // Directory iteration has no fixed order; sorting keeps the order of tests the same between
    // machines.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::ifstream in(path);
        std::string line;
        // Null until the first header, so lines before it are dropped. It points into `out`, where
        // push_back may move the elements, so it is set again right after each push.
        Case* cur = nullptr;
        bool in_expected = false;
        while (std::getline(in, line)) {
            if (line.rfind("--- ", 0) == 0) {
                out.push_back({path.stem().string(), line.substr(4), "", ""});
                cur = &out.back();
                in_expected = false;
            } else if (cur && line == "===") {
                // A separator line is not stored, so expected output cannot contain a bare "===".
                // Other lines are kept with a newline, and a blank line before the next header
                // counts as expected output.
                in_expected = true;
            } else if (cur) {
                (in_expected ? cur->expected : cur->script) += line + "\n";
            }
        }
    }
    return out;
}

std::string run_case(const std::string& script) {
    rhai::Engine engine;
    std::string out;
    engine.on_print([&](std::string_view text) {
        out += text;
        out += '\n';
    });
    engine.on_debug([&](std::string_view text, std::string_view source, rhai::Position pos) {
        out += rhai::debug_line(text, source, pos);
        out += '\n';
    });
    // Lets a script raise a host error with a text of its choice.
    engine.register_fn("native_fail", {rhai::Kind::String},
                       [](rhai::CallContext&, std::span<rhai::Value> a) -> rhai::Result<rhai::Value> {
                           return std::unexpected(rhai::Error::runtime(a[0].as_string()));
                       });
    // The hooks append to `out` while this runs, so the outcome has to be added afterwards to come
    // last.
    auto r = engine.eval(script);
    if (!r) out += "error: " + r.error().to_string() + "\n";
    else if (!r->is_unit()) out += "=> " + r->to_debug() + "\n";
    return out;
}

// GoogleTest finds this by argument lookup, so it must stay in the namespace of Case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.file << ": " << c.name; }

class Golden : public testing::TestWithParam<Case> {};

TEST_P(Golden, ProducesExpectedOutput) {
    const Case& c = GetParam();
    EXPECT_EQ(run_case(c.script), c.expected) << "script:\n" << c.script;
}

// GoogleTest needs unique names of letters, digits and underscores. Cases in one file that differ
// only in punctuation collide: "a-b" and "a b" both end in a_b.
std::string case_name(const testing::TestParamInfo<Case>& info) {
    std::string n = info.param.file + "_" + info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Scripts, Golden, testing::ValuesIn(load_cases()), case_name);

}  // namespace
