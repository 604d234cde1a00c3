// A project whose audio files went missing, were replaced by other files or were damaged (no audio
// left, or cut short under a header that still promises the whole): every command that reads the
// audio refuses naming each such file with what is wrong and what to do, info names them, and
// collect does not copy another file in as if it were the song's.
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "cli_support.hpp"
#include "graph/missing_source.hpp"
#include "graph/wav_writer.hpp"

namespace {

using daw::graph::SourceTrouble;
using orvo::test::run_orvo;
using orvo::test::run_orvo_within;
using orvo::test::TempDir;
namespace fs = std::filesystem;

// A tone of 0.1 s, its pitch telling one take from another.
void write_tone(const fs::path& path, float level) {
    fs::create_directories(path.parent_path());
    auto w = daw::graph::WavWriter::create(path, ".tmp-", 1, 48000, daw::graph::RenderFormat::Pcm16);
    ASSERT_TRUE(w);
    std::vector<float> s(4800, level);
    for (std::size_t i = 0; i < s.size(); i += 2) s[i] = -level;
    ASSERT_TRUE(w->write_interleaved(s.data(), 4800));
    ASSERT_TRUE(w->finish());
}

void put_in_place(const fs::path& path, const std::string& bytes) {
    std::ofstream(path.string() + ".new", std::ios::binary) << bytes;
    fs::rename(path.string() + ".new", path);
}

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Spoil {
    const char* name;
    void (*spoil)(const fs::path&);
    SourceTrouble trouble;
};

const std::vector<Spoil>& spoils() {
    static const std::vector<Spoil> list{
        {"missing", [](const fs::path& f) { fs::remove(f); }, SourceTrouble::Missing},
        {"replaced", [](const fs::path& f) {
             write_tone(f.string() + ".other.wav", 0.4f);
             fs::rename(f.string() + ".other.wav", f);
         }, SourceTrouble::Changed},
        {"damaged", [](const fs::path& f) { put_in_place(f, "RIFF junk, no audio"); }, SourceTrouble::Unreadable},
        {"cut short", [](const fs::path& f) { put_in_place(f, bytes_of(f).substr(0, 4000)); }, SourceTrouble::Unreadable},
    };
    return list;
}

// p.orvo in `dir` with one track per name, each playing its own file of that name.
void project_of(const TempDir& dir, const std::vector<std::string>& names) {
    ASSERT_EQ(run_orvo({"new", "p.orvo"}, dir.path).exit_code, 0);
    float level = 0.1f;
    for (const std::string& name : names) {
        write_tone(dir / name, level += 0.05f);
        auto imported = run_orvo({"import", "p.orvo", name}, dir.path);
        ASSERT_EQ(imported.exit_code, 0) << imported.err;
    }
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace

TEST(BadSources, EveryCommandThatReadsTheAudioRefusesSayingWhatIsWrongAndWhatToDo) {
    for (const Spoil& spoil : spoils()) {
        SCOPED_TRACE(spoil.name);
        TempDir dir;
        project_of(dir, {"kept.wav", "bad.wav"});
        spoil.spoil(dir / "bad.wav");
        std::ofstream(dir / "render.rhai") << "load_project(\"p.orvo\");\nrender_wav(\"s.wav\");\n";
        std::ofstream(dir / "export.rhai") << "load_project(\"p.orvo\");\nexport_mix(\"s.flac\");\n";
        std::ofstream(dir / "archive.rhai") << "load_project(\"p.orvo\");\nexport_dawproject(\"s.dawproject\");\n";
        const std::string advice = daw::graph::trouble_advice(spoil.trouble);
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"render", "p.orvo", "o.wav"}, {"check-audio", "p.orvo"}, {"check-graph", "p.orvo"},
                 {"measure", "p.orvo"}, {"run", "render.rhai"}, {"run", "export.rhai"}, {"run", "archive.rhai"}}) {
            SCOPED_TRACE(args[0] + " " + args[1]);
            auto run = run_orvo_within(args, dir.path);
            EXPECT_EQ(run.exit_code, 1);
            // The file as the project stores it, then what is wrong and what to do, once.
            EXPECT_NE(run.err.find("source 2"), std::string::npos) << run.err;
            EXPECT_EQ(count_of(run.err, "bad.wav"), 1u) << run.err;
            EXPECT_EQ(count_of(run.err, advice), 1u) << run.err;
        }
        EXPECT_FALSE(fs::exists(dir / "o.wav"));
        EXPECT_FALSE(fs::exists(dir / "s.flac"));
        EXPECT_FALSE(fs::exists(dir / "s.dawproject"));
    }
}

// With every kind of bad file at once: check-audio names each of them, info names each under its
// source (and the good one under none), and the record of each source stays as it was.
TEST(BadSources, CheckAudioAndInfoNameEveryBadFile) {
    TempDir dir;
    std::vector<std::string> names{"good.wav"};
    for (const Spoil& spoil : spoils()) names.push_back(std::string(spoil.name) == "cut short" ? "cut.wav" : std::string(spoil.name) + ".wav");
    project_of(dir, names);
    const std::string before = bytes_of(dir / "p.orvo");
    for (std::size_t i = 0; i < spoils().size(); ++i) spoils()[i].spoil(dir / names[i + 1]);

    auto checked = run_orvo_within({"check-audio", "p.orvo"}, dir.path);
    EXPECT_EQ(checked.exit_code, 1);
    EXPECT_TRUE(checked.err.starts_with("Error: 4 of 5 audio sources cannot be used:\n")) << checked.err;
    for (std::size_t i = 0; i < spoils().size(); ++i) {
        SCOPED_TRACE(spoils()[i].name);
        const std::string line = "\n  source " + std::to_string(i + 2);
        const auto at = checked.err.find(line);
        ASSERT_NE(at, std::string::npos) << checked.err;
        const std::string rest = checked.err.substr(at + 1, checked.err.find('\n', at + 1) - at - 1);
        EXPECT_NE(rest.find(names[i + 1]), std::string::npos) << rest;
        EXPECT_TRUE(rest.ends_with(daw::graph::trouble_advice(spoils()[i].trouble))) << rest;
    }
    EXPECT_EQ(checked.err.find("good.wav"), std::string::npos) << checked.err;

    auto info = run_orvo({"info", "p.orvo"}, dir.path);
    EXPECT_EQ(info.exit_code, 0) << info.err;
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const std::string source_line = "  source [" + std::to_string(i + 1) + "] " + names[i] + " |";
        const auto at = info.out.find(source_line);
        ASSERT_NE(at, std::string::npos) << info.out;
        const auto next = info.out.find('\n', at) + 1;
        const std::string under = info.out.substr(next, info.out.find('\n', next) - next);
        if (i == 0) {
            EXPECT_FALSE(under.starts_with("    ")) << under;
            continue;
        }
        EXPECT_TRUE(under.starts_with("    source " + std::to_string(i + 1))) << under;
        EXPECT_TRUE(under.ends_with(daw::graph::trouble_advice(spoils()[i - 1].trouble))) << under;
    }
    EXPECT_EQ(bytes_of(dir / "p.orvo"), before);
}

// Collect copies the song's own files only: a replaced or damaged one outside the folder is named
// with what is wrong and its source keeps pointing at it; a missing one is listed as before.
TEST(BadSources, CollectCopiesNoFileThatIsNotTheSongs) {
    for (const Spoil& spoil : spoils()) {
        SCOPED_TRACE(spoil.name);
        TempDir dir, outside;
        const fs::path project = dir / "p.orvo";
        ASSERT_EQ(run_orvo({"new", project.string()}, dir.path).exit_code, 0);
        for (const char* name : {"good.wav", "bad.wav"}) {
            write_tone(outside / name, name[0] == 'g' ? 0.2f : 0.3f);
            ASSERT_EQ(run_orvo({"import", project.string(), (outside / name).string()}, dir.path).exit_code, 0);
        }
        spoil.spoil(outside / "bad.wav");
        auto r = run_orvo({"collect", project.string()}, dir.path);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("Copied " + (outside / "good.wav").string() + " -> "), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(dir / "Audio" / "bad.wav"));
        const std::string bad = (outside / "bad.wav").string();
        if (spoil.trouble == SourceTrouble::Missing) {
            EXPECT_NE(r.out.find("Missing (not copied): " + bad + "\n"), std::string::npos) << r.out;
        } else {
            const auto at = r.out.find("Not copied: source 2");
            ASSERT_NE(at, std::string::npos) << r.out;
            const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
            EXPECT_NE(line.find(bad), std::string::npos) << line;
            EXPECT_TRUE(line.ends_with(daw::graph::trouble_advice(spoil.trouble))) << line;
        }
        EXPECT_NE(bytes_of(project).find(bad), std::string::npos);
        EXPECT_NE(r.out.find("Collected 1 file(s)"), std::string::npos) << r.out;

        // The script function says the same of it, beside the files it copied.
        std::ofstream(dir / "collect.rhai") << "load_project(\"" << project.string()
                                            << "\");\nlet r = collect_files();\nprint(r.missing.len());\n"
                                               "for n in r.not_copied { print(n[0]); print(n[1]); }\n";
        auto script = run_orvo({"run", "collect.rhai"}, dir.path);
        ASSERT_EQ(script.exit_code, 0) << script.err;
        if (spoil.trouble == SourceTrouble::Missing) {
            EXPECT_TRUE(script.out.starts_with("1\n")) << script.out;
        } else {
            EXPECT_TRUE(script.out.starts_with("0\n" + bad + "\nsource 2")) << script.out;
            EXPECT_NE(script.out.find(daw::graph::trouble_advice(spoil.trouble) + "\n"), std::string::npos) << script.out;
        }
    }
}

// An export whose destination cannot be made names it once, as every other refusal does.
TEST(BadSources, AnExportThatCannotBeWrittenNamesItsFileOnce) {
    TempDir dir;
    project_of(dir, {"kept.wav"});
    for (const char* destination : {"/nonexistent/m.flac", "/nonexistent/m.wav", "/nonexistent/m.mp3"}) {
        SCOPED_TRACE(destination);
        std::ofstream(dir / "export.rhai", std::ios::trunc)
            << "load_project(\"p.orvo\");\nexport_mix(\"" << destination << "\");\n";
        auto run = run_orvo({"run", "export.rhai"}, dir.path);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find("cannot create file"), std::string::npos) << run.err;
        EXPECT_EQ(count_of(run.err, destination), 1u) << run.err;
    }
}
