/*
 * Runs the command-line program with chosen arguments and compares its exit status, standard
 * output and standard error with the texts a user should see. Expected usage texts come from the
 * program's own functions, so a reworded usage needs no change in the error tables, while the
 * error sentences are spelled out here. Tests that need files make them in a temporary folder of
 * their own and run the program there, so that relative names in messages stay as typed. The last
 * test calls the number parsers directly, with no program run.
 */
#include "cli_support.hpp"
#include "orvo/commands.hpp"

#include <core/number_parse.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string_view>

using orvo::test::run_orvo;

namespace {

std::string usage() { return std::string(orvo::usage_text()); }

}  // namespace

TEST(Entry, HelpPrintsUsageOnStandardOutput) {
    // The first element spells out its type because a nested brace list gives the loop nothing to
    // deduce from; the other two then convert to it.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-h"}, {"--help"}}) {
        auto run = run_orvo(args);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, usage() + "\n");
        EXPECT_EQ(run.err, "");
    }
    // The program adds the final line break itself, as the comparison above shows, so thirty lines
    // hold 29 breaks.
    std::string text = usage();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 29) << "thirty lines";
    // 23 characters are 16 for the first line, one line break and 6 for "Usage:".
    EXPECT_EQ(text.substr(0, 23), "Plovatek Sonavel\nUsage:");
}

// A command line that does not fit names what is wrong and shows the one command's usage.
TEST(Entry, MalformedCommandLinesSayWhatIsWrong) {
    // Ends the errors in which no command was accepted; once a command is known, its own usage
    // text ends the message instead.
    const std::string hint = "('orvo --help' lists every command)";
    const auto usage_of = [](const char* word) { return orvo::command_usage(word); };
    // `error` leaves out the leading "Error: " and the last line break, which the loop adds.
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Suggestions cover a missing letter (rendr), another case (NEW) and a shortened word (snap),
    // while a word close to nothing gets none. Bytes that are not valid UTF-8 are not echoed. The
    // test makes none of the files named here, so a command that opened files before checking its
    // arguments would fail with another message.
    for (const Case& c : std::vector<Case>{
             {{"--help", "new"}, "--help takes nothing after it\n" + hint},
             {{"-h", "x"}, "-h takes nothing after it\n" + hint},
             {{"rendr", "a.orvo", "o.wav"}, "unknown command 'rendr'; did you mean 'render'?\n" + usage_of("render") + "\n" + hint},
             {{"NEW", "a.orvo"}, "unknown command 'NEW'; did you mean 'new'?\n" + usage_of("new") + "\n" + hint},
             {{"snap", "a.orvo"}, "unknown command 'snap'; did you mean 'snapshot'?\n" + usage_of("snapshot") + "\n" + hint},
             {{"frobnicate"}, "unknown command 'frobnicate'\n" + hint},
             {{"\xff\xfe", "a.orvo"}, "unknown command '(not text)'\n" + hint},
             {{"new"}, "orvo new: missing <project.orvo>\n" + usage_of("new")},
             {{"new", "a.orvo", "b.orvo"}, "orvo new: too many arguments from 'b.orvo' on\n" + usage_of("new")},
             {{"import", "a.orvo"}, "orvo import: missing <audio-file>\n" + usage_of("import")},
             {{"import", "a.orvo", "b.wav", "c"}, "orvo import: too many arguments from 'c' on\n" + usage_of("import")},
             {{"import", "b.wav", "a.orvo"},
              "orvo import: 'a.orvo' is the project: give it first, then the audio file\n" + usage_of("import")},
             {{"render", "mix.wav", "song.orvo"},
              "orvo render: 'song.orvo' is the project: give it first, then the output file\n" + usage_of("render")},
             {{"gui", "a", "b"}, "orvo gui: too many arguments from 'b' on\n" + usage_of("gui")},
             {{"eq", "p.orvo", "1"}, "orvo eq: missing <band 1..8> <Hz> <dB> <Q>\n" + usage_of("eq")},
             // Options misspelled, or standing before the arguments they follow.
             {{"render", "--format", "pcm24", "a.orvo", "o.wav"},
              "orvo render: '--format' stands before <project.orvo> <output.wav>; give those first, then the options\n" +
                  usage_of("render")},
             {{"render", "--fromat", "pcm24", "a.orvo", "o.wav"},
              "orvo render: unknown option '--fromat'; did you mean '--format'?\n" + usage_of("render")},
             {{"measure", "a.wav", "--trak", "1"}, "orvo measure: unknown option '--trak'; did you mean '--track'?\n" + usage_of("measure")},
             {{"collect", "a.orvo", "--remove-unusd"},
              "orvo collect: unknown option '--remove-unusd'; did you mean '--remove-unused'?\n" + usage_of("collect")},
             {{"snapshot", "a.orvo", "--midi-note"},
              "orvo snapshot: unknown option '--midi-note'; did you mean '--midi-notes'?\n" + usage_of("snapshot")},
             {{"plugins", "--resan"}, "orvo plugins: unknown option '--resan'; did you mean '--rescan'?\n" + usage_of("plugins")},
         }) {
        auto run = run_orvo(c.args);
        // Each row needs at least one argument, since the failure messages read args[0].
        EXPECT_EQ(run.exit_code, 1) << c.args[0];
        EXPECT_EQ(run.err, "Error: " + c.error + "\n") << c.args[0];
        EXPECT_EQ(run.out, "");
    }
}

// A file that is no project is named for what it seems to be, whatever its name.
TEST(Entry, AFileThatIsNoProjectSaysWhatItIs) {
    orvo::test::TempDir dir;
    // Takes the length from the view, so zero bytes inside it are written too. The unnamed stream
    // is closed at the end of the statement, so the file is complete before the program reads it.
    const auto write = [&](const char* name, std::string_view bytes) {
        std::ofstream(dir / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    using namespace std::string_view_literals;
    // The sv suffix keeps all 16 bytes. As a plain C string the text would end at the first zero
    // byte, after 5.
    write("take1.wav", "RIFF\x24\0\0\0WAVEfmt "sv);
    write("take1.flac", "fLaC\0\0\0\x22"sv);
    write("take1.ogg", "OggS\0\x02"sv);
    write("take1.mp3", "ID3\x04\0\0"sv);
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the A of AIFF would become part of \x10.
    write("take1.aiff", "FORM\0\0\0\x10" "AIFF"sv);
    write("song.dawproject", "PK\x03\x04\x14\0"sv);
    write("notes.txt", "buy strings\n");
    // One byte short of the four-letter RIFF tag, so it must be reported as text that does not
    // parse, not as audio.
    write("cut.orvo", "RIF");
    const std::string imports = ", which imports into a project (orvo import, import_clip)";
    // The name is printed as given, then what the content was taken for. For plain text that
    // includes the parser's complaint and its position.
    for (const auto& [name, kind] : std::vector<std::pair<std::string, std::string>>{
             {"take1.wav", "WAV audio" + imports},
             {"take1.flac", "FLAC audio" + imports},
             {"take1.ogg", "Ogg audio" + imports},
             {"take1.mp3", "MP3 audio" + imports},
             {"take1.aiff", "AIFF audio, which does not import (audio that imports: WAV, MP3, FLAC, Ogg Vorbis and "
                            "Matroska/WebM, mono or stereo)"},
             {"song.dawproject", "a DAWproject archive, which imports (orvo snapshot, load_project)"},
             {"notes.txt", "text (1:1: expected a record in parentheses)"},
         }) {
        auto run = run_orvo({"info", name}, dir.path);
        EXPECT_EQ(run.exit_code, 1) << name;
        EXPECT_EQ(run.err, "Error: " + name + ": not an .orvo project but " + kind + "\n");
    }
    // Named as a project, it is still said first that it is none, with the reader's word after it.
    write("notes.orvo", "buy strings\n");
    write("list.orvo", "{\"tracks\": []}\n");
    // 0xff cannot occur in UTF-8, so this one fails at decoding, before any parsing, and has its
    // own reason below.
    write("blob.orvo", "\x01\x02\x03\0\xff\xfe\x80\x81"sv);
    constexpr std::string_view kText = "1:1: expected a record in parentheses", kBytes = "stream did not contain valid UTF-8";
    for (const auto& [name, reason] : std::vector<std::pair<std::string, std::string_view>>{
             {"cut.orvo", kText}, {"notes.orvo", kText}, {"list.orvo", kText}, {"blob.orvo", kBytes}}) {
        // Four files and eight commands make 32 runs, all of which must give the same reason for
        // the same file.
        for (const char* command : {"info", "render", "measure", "snapshot", "collect", "check-audio", "versions", "play"}) {
            std::vector<std::string> args{command, name};
            // render and snapshot get an output name as well; without one, render would stop at
            // its missing argument and never look at the project.
            if (std::string_view(command) == "render") args.push_back("mix.wav");
            if (std::string_view(command) == "snapshot") args.push_back("out.json");
            const std::string err = run_orvo(args, dir.path).err;
            // Only the start and the end are compared, because some commands print the full path
            // where others print the name as typed.
            EXPECT_TRUE(err.starts_with("Error: ") &&
                        err.ends_with(name + ": not a project file (" + std::string(reason) + ")\n"))
                << command << ": " << err;
        }
    }
}

// Without a sound device, play says how to play anyway.
TEST(Entry, PlayWithoutASoundDeviceNamesTheNullHost) {
    orvo::test::TempDir dir;
    ASSERT_EQ(run_orvo({"new", "p.orvo"}, dir.path).exit_code, 0);
    // An empty configuration file defines no sound devices, so the test behaves alike on machines
    // with and without sound hardware.
    std::ofstream(dir / "no-devices.conf").flush();
    // Set in the test's own process for the program to inherit, and removed again right after the
    // run so that later tests do not see it.
    setenv("ALSA_CONFIG_PATH", (dir / "no-devices.conf").c_str(), 1);
    auto run = run_orvo({"play", "p.orvo", "--duration", "1"}, dir.path);
    unsetenv("ALSA_CONFIG_PATH");
    EXPECT_EQ(run.err, "Error: no default audio output device (`orvo devices` lists none); set DAW_AUDIO_HOST=null "
                       "to play without sound\n");
}

// The program needs nothing beside it: alone in a folder it runs a window command and every other
// command itself.
TEST(Entry, TheProgramAloneRunsEveryCommand) {
    orvo::test::TempDir dir;
    std::filesystem::copy_file(ORVO_BINARY, dir / "orvo");
    // Gives the owner full rights on the copy, whatever mode the built file had, so that it can be
    // started.
    std::filesystem::permissions(dir / "orvo", std::filesystem::perms::owner_all);
    // Without a script the command stops at its arguments, so no open window is needed to show
    // that the copy knows it.
    const auto send = orvo::test::run_program(dir / "orvo", {"send"});
    EXPECT_EQ(send.exit_code, 1);
    EXPECT_EQ(send.err, "Error: orvo send: missing the script: a file, -e <code> or - (standard input)\n" +
                            orvo::command_usage("send") + "\n");
    std::ofstream(dir / "one.rhai") << "print(1 + 1);";
    const auto run = orvo::test::run_program(dir / "orvo", {"run", (dir / "one.rhai").string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Compares just the script's own output, 1 + 1 and a line break; whatever the run prints after
    // that is left open.
    EXPECT_EQ(run.out.substr(0, 2), "2\n");
    const auto info = orvo::test::run_program(dir / "orvo", {"info", (dir / "missing.orvo").string()});
    EXPECT_EQ(info.exit_code, 1);
    EXPECT_NE(info.err.find("missing.orvo"), std::string::npos) << info.err;
}

TEST(NumberParsing, StandardTexts) {
    using daw::core::parse_f64;
    using daw::core::parse_u64;
    // A null `error` means the text must parse to `value`; otherwise `value` is not looked at.
    struct IntCase { const char* text; std::uint64_t value; const char* error; };
    // 18446744073709551615 is 2^64 - 1, the largest value that fits, and one more must be an error
    // rather than wrap to 0. A leading plus is accepted, but a minus counts as an invalid digit,
    // not as a range error.
    for (const IntCase& c : std::vector<IntCase>{
             {"42", 42, nullptr},
             {"+7", 7, nullptr},
             {"", 0, "cannot parse integer from empty string"},
             {"+", 0, "invalid digit found in string"},
             {"-1", 0, "invalid digit found in string"},
             {"1.5", 0, "invalid digit found in string"},
             {"18446744073709551615", 18446744073709551615ull, nullptr},
             {"18446744073709551616", 0, "number too large to fit in target type"},
         }) {
        auto r = parse_u64(c.text);
        if (c.error) {
            // Ends the test here if parsing succeeded, since the next line reads the error, which
            // a successful result does not hold.
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        } else {
            ASSERT_TRUE(r) << c.text;
            EXPECT_EQ(*r, c.value);
        }
    }
    struct FloatCase { const char* text; double value; const char* error; };
    // Unlike the integers, a number too large is no error: 1e999 becomes infinity. Digits may be
    // absent on one side of the point but not on both, and neither spaces nor hexadecimal are
    // accepted.
    for (const FloatCase& c : std::vector<FloatCase>{
             {"-0.3", -0.3, nullptr},
             {"1e3", 1000.0, nullptr},
             {".5", 0.5, nullptr},
             {"5.", 5.0, nullptr},
             {"+2.5E-1", 0.25, nullptr},
             {"-inf", -INFINITY, nullptr},
             {"Infinity", INFINITY, nullptr},
             {"1e999", INFINITY, nullptr},
             {"", 0, "cannot parse float from empty string"},
             {"abc", 0, "invalid float literal"},
             {" 1", 0, "invalid float literal"},
             {"1e", 0, "invalid float literal"},
             {"0x10", 0, "invalid float literal"},
             {".", 0, "invalid float literal"},
         }) {
        auto r = parse_f64(c.text);
        if (c.error) {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        } else {
            ASSERT_TRUE(r) << c.text;
            // Compares exactly, without a tolerance: the parser must reach the same double as the
            // compiler does for the literal.
            EXPECT_EQ(*r, c.value) << c.text;
        }
    }
    // NaN is unequal even to itself, so it cannot be a row in the table above.
    EXPECT_TRUE(std::isnan(*parse_f64("NaN")));
}
