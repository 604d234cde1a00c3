/*
 * Runs small scripts through the orvo program and checks what they print about song parts, part
 * levels, notes and roles. Each test writes a script into its own temporary folder, runs it as a
 * separate command and compares the printed text, cut just before the closing project line, with
 * an exact transcript. Refusals take a second path: a shared setup is put in front of one bad call
 * at a time, and the error output must hold the expected message. The scripts depend on their
 * order, since undo and redo act on the steps made just before them.
 */
#include <fstream>
#include <gtest/gtest.h>

#include "cli_support.hpp"

namespace {

using namespace orvo::test;

// Reuses the one name s.rhai, so a second call with the same folder replaces the earlier script.
Run run_script(const TempDir& dir, const std::string& script) {
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before the program opens it. A named stream would still be open, with the
    // text possibly unwritten, during the run.
    std::ofstream(dir / "s.rhai", std::ios::binary) << script;
    return run_orvo({"run", "s.rhai"}, dir.path);
}

// What the script said, without the closing line about the project.
std::string said(const Run& r) { return r.out.substr(0, r.out.rfind("Executed ")); }

// One bad call, written without its closing semicolon, and a piece of the error it must give.
struct Case {
    std::string call, message;
};

// The setup runs again ahead of every call, so no case sees what another one did, and a case can
// be added or moved freely.
void expect_errors(const std::string& setup, const std::vector<Case>& cases) {
    TempDir dir;
    for (const Case& c : cases) {
        auto r = run_script(dir, setup + c.call + ";\n");
        // A setup that fails could end with the same exit code, so the message check below is what
        // ties the failure to the call under test.
        EXPECT_EQ(r.exit_code, 1) << c.call;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.call << ": " << r.err;
    }
}

// Parts come back by start time, not in the order they were added, and renaming, removing or
// undoing a part takes its levels and roles along.
TEST(SongParts, KeepTheirOrderAndCarryTheTracksLevelsAndRolesWithThem) {
    TempDir dir;
    // The second chorus replaces the first, because " chorus " is stored trimmed and so has the
    // same name. Setting b's verse level to 3 twice makes one undo step, so the single undo brings
    // that level back to 0 while a's chorus stays at -6.
    auto r = run_script(dir,
                        "let a = add_track(\"a\");\nlet b = add_track(\"b\");\n"
                        "add_part(\" chorus \", 30, 45.5);\nadd_part(\"intro\", 0.0, 10);\nadd_part(\"verse\", 10, 40);\n"
                        "add_part(\"chorus\", 30, 50);\n"
                        "for p in parts() { say(`${p.name} ${p.start}-${p.end}`); }\n"
                        "say(`${part_at(35)} ${part_at(10)} ${part_at(50)} ${part_at(60)}`);\n"
                        "set_part_level(a, \"chorus\", -6.0004);\nset_part_level(b, \"verse\", 3);\n"
                        "set_part_level(b, \"verse\", 3);\n"
                        "say(`${part_level(a, \"chorus\")} ${part_level(a, \"verse\")} ${part_level(a, \"nothing\")}`);\n"
                        "say(`${part_levels()}`);\n"
                        "undo();\nsay(`${part_level(b, \"verse\")} ${part_level(a, \"chorus\")}`);\nredo();\n"
                        "set_role(b, \"Lead_Vocal\", \"verse\");\n"
                        "rename_part(\"verse\", \"Verse 1\");\n"
                        "say(`${part_levels(b)} ${roles(b)}`);\n"
                        "remove_part(\"Verse 1\");\n"
                        "say(`${part_levels(b)} ${roles(b)}`);\n"
                        "undo();\nsay(`${part_levels(b)} ${roles(b).len()}`);\n"
                        "set_part_level(a, \"chorus\", 0);\nclear_part_levels(a);\n"
                        "say(`${part_levels(a)} ${part_levels().keys()}`);\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // At 35 s verse (10-40) and chorus (30-50) overlap and the later start wins. At 10 s the
    // answer is verse, not intro, as a part includes its start but not its end; 50 and 60
    // therefore print nothing. The level -6.0004 reads back as -6.0, and a track whose levels are
    // cleared drops out of the part_levels() keys, which leaves "2".
    EXPECT_EQ(said(r),
              "intro 0.0-10.0\nverse 10.0-40.0\nchorus 30.0-50.0\n"
              "chorus verse  \n"
              "-6.0 0.0 0.0\n"
              "#{\"1\": #{\"chorus\": -6.0}, \"2\": #{\"verse\": 3.0}}\n"
              "0.0 -6.0\n"
              "#{\"Verse 1\": 3.0} [#{\"part\": \"Verse 1\", \"role\": \"lead_vocal\"}]\n"
              "#{} []\n"
              "#{\"Verse 1\": 3.0} 1\n"
              "#{} [\"2\"]\n");
}

// The two calls on track -1 fix the order of checks: with the level "loud" the complaint is about
// the level, and with a valid level it is about the ID. Part names are case-sensitive here, so
// Verse does not find verse, and a part from 5 to 5 is refused as empty.
TEST(SongParts, RefuseBadArgumentsBeforeTheTrack) {
    expect_errors("let a = add_track(\"a\");\nlet f = add_folder_track(\"f\");\nadd_part(\"verse\", 0, 10);\n",
                  {{"add_part(\"x\", \"0\", 1)", "times are seconds"},
                   {"add_part(\"x\", 5, 5)", "invalid project: a song part needs 0 <= start < end"},
                   {"part_at(true)", "times are seconds"},
                   {"set_part_level(-1, \"verse\", \"loud\")", "a part level is a number of dB"},
                   {"set_part_level(-1, \"verse\", 1)", "IDs cannot be negative"},
                   {"set_part_level(a, \"verse\", 24.5)", "a part level is within ±24 dB"},
                   {"set_part_level(a, \"Verse\", 1)", "there is no song part Verse (add_part first)"},
                   {"set_part_level(f, \"verse\", 1)", "a folder has no level of its own; give it to the tracks inside"},
                   {"part_level(9, \"verse\")", "track 9 not found"},
                   {"remove_part(\"chorus\")", "there is no song part chorus"}});
}

// Trailing white space is cut from a note but leading spaces stay, so "  too bright \n" and "  too
// bright" are the same note. The track named plain has neither kind of note and is not listed,
// while keys appears with an empty note because its instrument slot has one.
TEST(TrackNotes, ListTracksWithANoteOrANotedPluginSlot) {
    TempDir dir;
    auto r = run_script(dir,
                        "let a = add_track(\"vox\");\nlet k = add_track(\"keys\");\nadd_track(\"plain\");\n"
                        "let synth = set_instrument(k, \"builtin:synth\");\n"
                        "set_note(a, \"  too bright \\n\");\nset_plugin_note(synth, \"warm patch\");\n"
                        "set_note(a, \"  too bright\");\nundo();\n"
                        "say(`[${note(a)}] [${plugin_note(synth)}]`);\nredo();\n"
                        "for n in notes() { say(`${n.track == a || n.track == k} ${n.name} [${n.note}] ${n.plugins.len()}`); }\n"
                        "say(`${notes()[1].plugins[0].insert == synth} ${notes()[1].plugins[0].note}`);\n"
                        "set_note(a, \"\");\nsay(`${notes().len()}`);\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The repeated note made no step of its own: the undo took back the plug-in note.
    EXPECT_EQ(said(r),
              "[  too bright] []\n"
              "true vox [  too bright] 0\n"
              "true keys [] 1\n"
              "true warm patch\n"
              "1\n");
    // The setup makes a single track, so 7 and 55 name nothing, while negative numbers are refused
    // as IDs before any lookup result is reported.
    expect_errors("add_track(\"a\");\n", {{"note(-1)", "IDs cannot be negative"},
                                            {"note(7)", "track 7 not found"},
                                            {"plugin_note(55)", "plugin insert 55 not found"},
                                            {"set_plugin_note(-2, \"x\")", "IDs cannot be negative"}});
}

// One set_role call on a list is one undo step, so a single undo leaves both tracks without roles.
// "Lead Vocal" and "LEAD" both become lead_vocal, which makes the second call a repeat with no
// step of its own.
TEST(TrackRoles, AreSetForSeveralTracksInOneStepAndReadPerPart) {
    TempDir dir;
    auto r = run_script(dir,
                        "let a = add_track(\"a\");\nlet b = add_track(\"b\");\nadd_part(\"chorus\", 10, 20);\n"
                        "set_role([a, b], \"Lead Vocal\");\nset_role([a, b], \"LEAD\");\n"
                        "undo();\nsay(`${roles(a).len() + roles(b).len()}`);\nredo();\n"
                        "set_role(b, \"harmony\", \"chorus\");\nset_role(b, \"lead\", \"chorus\");\n"
                        "set_role(a, \"Strings \");\n"
                        "say(`${roles_at(b, 15)} ${roles_at(b, 20)} ${roles(a)}`);\n"
                        "say(`${tracks_with_role(\"strings\")} ${tracks_with_role(\"Strings\")} "
                        "${tracks_with_role(\"harmony\")} ${tracks_with_role(\"harmony\", \"chorus\")}`);\n"
                        "remove_role(b, \"lead_vocal\", \"chorus\");\nsay(`${roles_at(b, 15)}`);\n"
                        "remove_role(b, \"lead_vocal\");\nclear_roles(a);\nsay(`${roles(a)} ${roles(b).len()}`);\n"
                        "say(`${clip_roles(99)} ${role_names()}`);\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Roles for the whole song come first, then those of the part at that time, so b at 15 s shows
    // lead_vocal twice. At 20 s the chorus has ended and one is left. A role outside the known
    // names keeps its capitals: "strings" finds no track and "Strings" finds track 1. Without a
    // part, harmony finds nothing, because b has it in the chorus alone.
    EXPECT_EQ(said(r),
              "0\n"
              "[\"lead_vocal\", \"harmony\", \"lead_vocal\"] [\"lead_vocal\"] "
              "[#{\"part\": (), \"role\": \"lead_vocal\"}, #{\"part\": (), \"role\": \"Strings\"}]\n"
              "[] [1] [] [2]\n"
              "[\"lead_vocal\", \"harmony\"]\n"
              "[] 1\n"
              "[] [\"lead_vocal\", \"double\", \"harmony\", \"backing_vocal\", \"adlib\", \"di\", \"mic\", \"reference\"]\n");
    // A list is refused when one of its entries is bad, even if the first is valid. Setting a role
    // on the absent clip 99 is an error, although reading the roles of such a clip above gives an
    // empty list.
    expect_errors("let a = add_track(\"a\");\nadd_part(\"chorus\", 0, 10);\n",
                  {{"set_role([a, 9], \"lead\")", "track 9 not found"},
                   {"set_role([a, \"b\"], \"lead\")", "track IDs are numbers"},
                   {"set_role(-1, \"lead\")", "IDs cannot be negative"},
                   {"set_role(\"a\", \"lead\")", "a track is an ID or a list of IDs"},
                   {"set_role(a, \"lead\", \"Chorus\")", "there is no song part Chorus (add_part first)"},
                   {"set_clip_role(-4, \"lead\")", "a clip is an ID or a list of IDs"},
                   {"set_clip_role(\"x\", \"lead\")", "a clip is an ID or a list of IDs"},
                   {"set_clip_role(99, \"lead\")", "clip 99 was not found"},
                   {"roles_at(a, \"now\")", "times are seconds"}});
}

}  // namespace
