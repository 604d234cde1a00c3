// Scripts with the answers of the language's own interpreter written in: each file under
// oracle_cases/ holds records separated by a line "=====", each with the fields
//
//   --- script
//   the script's lines
//   --- out
//   every line the run prints (print and debug), absent or empty when it prints nothing
//   --- error ErrorKind [InnerKind]
//
// The error field is there when the run fails: the language's error kind and, for a failure
// inside a function call, the kind of the error inside it. Closures' generated names
// ("anon$...") are masked on both sides. tools/make_cases.py writes such records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "rhai/engine.hpp"

namespace {

struct Case {
    std::string script;
    std::string out;
    std::string error;  // "" when the run succeeds
    int line = 0;       // where the record starts in its file
};

std::filesystem::path cases_dir() { return std::filesystem::path(DAW_TEST_DATA_DIR).parent_path() / "oracle_cases"; }

std::vector<Case> load_cases(const std::filesystem::path& path) {
    std::vector<Case> out;
    std::ifstream in(path);
    std::string line;
    std::string* field = nullptr;
    int number = 0;
    auto start = [&] {
        out.push_back({});
        out.back().line = number;
        field = nullptr;
    };
    start();
    while (std::getline(in, line)) {
        ++number;
        if (line == "=====") {
            start();
        } else if (line == "--- script") {
            field = &out.back().script;
        } else if (line == "--- out") {
            field = &out.back().out;
        } else if (line.rfind("--- error ", 0) == 0) {
            out.back().error = line.substr(10);
            field = nullptr;
        } else if (field) {
            *field += line + "\n";
        }
    }
    std::erase_if(out, [](const Case& c) { return c.script.empty(); });
    return out;
}

std::string masked(const std::string& text) {
    static const std::regex anon(R"(anon\$[0-9A-Za-z_]+)");
    return std::regex_replace(text, anon, "anon$");
}

// The run's printed lines and error kinds, under the limits scripts run with.
std::pair<std::string, std::string> run(const std::string& script) {
    rhai::Engine engine;
    rhai::Limits limits;
    limits.max_operations = 1'000'000;
    limits.max_call_depth = 64;
    limits.max_string_size = 1'048'576;
    limits.max_array_size = 100'000;
    limits.max_map_size = 100'000;
    engine.set_limits(limits);
    std::string out;
    engine.on_print([&](std::string_view text) {
        out += text;
        out += '\n';
    });
    engine.on_debug([&](std::string_view text, std::string_view source, rhai::Position pos) {
        out += rhai::debug_line(text, source, pos);
        out += '\n';
    });
    auto result = engine.eval(script);
    std::string error;
    if (!result) {
        const rhai::Error& e = result.error();
        error = std::string(rhai::error_kind_name(e.kind)) + " " + std::string(rhai::error_kind_name(e.innermost().kind));
    }
    return {masked(out), error};
}

// "Kind" alone compares the outer kind only.
bool same_error(const std::string& expected, const std::string& got) {
    if (expected.find(' ') != std::string::npos) return expected == got;
    return got.substr(0, got.find(' ')) == expected;
}

class OracleTable : public testing::TestWithParam<std::string> {};

TEST_P(OracleTable, PrintsAndFailsAsTheLanguage) {
    const std::filesystem::path path = cases_dir() / GetParam();
    const std::vector<Case> cases = load_cases(path);
    ASSERT_FALSE(cases.empty()) << path;
    for (const Case& c : cases) {
        auto [out, error] = run(c.script);
        EXPECT_EQ(out, masked(c.out)) << GetParam() << ":" << c.line << "\n" << c.script;
        if (c.error.empty()) EXPECT_EQ(error, "") << GetParam() << ":" << c.line << "\n" << c.script;
        else EXPECT_PRED2(same_error, c.error, error) << GetParam() << ":" << c.line << "\n" << c.script;
    }
}

std::vector<std::string> case_files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(cases_dir()))
        if (entry.path().extension() == ".txt") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string file_case_name(const testing::TestParamInfo<std::string>& info) {
    std::string n = std::filesystem::path(info.param).stem().string();
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, OracleTable, testing::ValuesIn(case_files()), file_case_name);

}  // namespace
