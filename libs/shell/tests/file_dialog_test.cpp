// The in-window file dialogs: their settings, the folder listing and the path rules.
#include <gtest/gtest.h>

#include <fstream>

#include "shell/file_dialog.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::shell {
namespace {

namespace fs = std::filesystem;
using testsupport::TempFolder;

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

TEST(FileDialog, DialogSettings) {
    const FileDialogSpec open = open_project_dialog_spec();
    EXPECT_EQ(open.title, "Open Sonavel project");
    ASSERT_EQ(open.filters.size(), 4u);
    EXPECT_EQ(open.filters[0].extensions, (std::vector<std::string>{"orvo", "cpr", "dawproject"}));
    EXPECT_FALSE(open.start_folder);

    const FileDialogSpec save = save_project_dialog_spec("Song", fs::path("/p/song/song.orvo"), fs::path("/q/x.orvo"));
    EXPECT_EQ(save.default_name, "Song.orvo");
    EXPECT_EQ(save.start_folder, fs::path("/p/song"));
    EXPECT_EQ(save_project_dialog_spec("S", std::nullopt, fs::path("/q/x.orvo")).start_folder, fs::path("/q"));
    EXPECT_FALSE(save_project_dialog_spec("S", fs::path("x.orvo"), std::nullopt).start_folder);  // no parent
    const FileDialogSpec exported = export_dawproject_dialog_spec("Song", std::nullopt, std::nullopt);
    EXPECT_EQ(exported.default_name, "Song.dawproject");
    EXPECT_EQ(exported.kind, FileDialogKind::Save);

    const FileDialogSpec import = import_media_dialog_spec();
    EXPECT_EQ(import.kind, FileDialogKind::OpenMany);
    ASSERT_EQ(import.filters.size(), 4u);
    EXPECT_EQ(import.filters[0].extensions.size(), 19u);
    EXPECT_FALSE(import.filters[2].translated);  // "MIDI"
    EXPECT_TRUE(filter_accepts(import.filters[3], "clip.QZVIDEO"));
    EXPECT_FALSE(filter_accepts(import.filters[1], "clip.mid"));
    EXPECT_FALSE(filter_accepts(import.filters[1], "wav"));
}

TEST(FileDialog, ChosenNamesBecomePaths) {
    struct Case {
        const char* chosen;
        const char* saved;
        const char* exported;
    };
    for (const Case& c : std::vector<Case>{
             {"/d/song", "/d/song.orvo", "/d/song.dawproject"},
             {"/d/song.txt", "/d/song.txt", "/d/song.txt.dawproject"},
             {"/d/mix.zip", "/d/mix.zip", "/d/mix.zip.dawproject"},
             {"/d/Mix.DAWPROJECT", "/d/Mix.DAWPROJECT", "/d/Mix.DAWPROJECT"},
             {"/d/.hidden", "/d/.hidden.orvo", "/d/.hidden.dawproject"},
         }) {
        EXPECT_EQ(project_save_path(c.chosen), fs::path(c.saved)) << c.chosen;
        EXPECT_EQ(dawproject_export_path(c.chosen), fs::path(c.exported)) << c.chosen;
    }
    const fs::path home = "/home/u";
    EXPECT_EQ(resolve_typed_path("/d", " song.orvo ", home), fs::path("/d/song.orvo"));
    EXPECT_EQ(resolve_typed_path("/d", "../e/./f", home), fs::path("/e/f"));
    EXPECT_EQ(resolve_typed_path("/d", "/abs/x", home), fs::path("/abs/x"));
    EXPECT_EQ(resolve_typed_path("/d", "~/Music", home), fs::path("/home/u/Music"));
    EXPECT_EQ(resolve_typed_path("/d", "  ", home).error(), "Type a file name.");
    EXPECT_EQ(resolve_typed_path("/d", "a\xff", home).error(), "Path is not valid Unicode");
}

TEST(FileDialog, ListsFoldersFirstThenFilteredFiles) {
    TempFolder dir;
    fs::create_directories(dir.path / "Beta");
    fs::create_directories(dir.path / "alpha");
    fs::create_directories(dir.path / ".cache");
    for (const char* name : {"b.orvo", "A.ORVO", "c.wav", ".secret.orvo", "bad\xff.orvo"}) touch(dir.path / name);
    const FileFilter projects = open_project_dialog_spec().filters[1];

    auto listed = list_folder(dir.path, &projects);
    ASSERT_TRUE(listed) << listed.error();
    std::vector<std::string> names;
    for (const FolderEntry& e : *listed) names.push_back(e.name + (e.folder ? "/" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"alpha/", "Beta/", "A.ORVO", "b.orvo", "bad\xEF\xBF\xBD.orvo"}));
    EXPECT_FALSE(listed->back().valid_text);
    EXPECT_EQ(listed->back().size, 1u);

    auto everything = list_folder(dir.path, nullptr, true);
    ASSERT_TRUE(everything);
    EXPECT_EQ(everything->size(), 8u);
    EXPECT_FALSE(list_folder(dir.path / "missing", nullptr));
}

TEST(FileDialog, ChoosingInTheDialog) {
    TempFolder dir;
    fs::create_directories(dir.path / "sub");
    touch(dir.path / "x.orvo");
    using K = DialogChoice::Kind;
    FileDialogState open = open_file_dialog(open_project_dialog_spec(), dir.path);
    EXPECT_EQ(open.folder, dir.path);  // no start folder: home
    EXPECT_EQ(choose_in_dialog(open, dir.path / "sub").kind, K::EnterFolder);
    EXPECT_EQ(choose_in_dialog(open, dir.path / "x.orvo").kind, K::Accept);
    EXPECT_EQ(choose_in_dialog(open, dir.path / "y.orvo").message, "The file does not exist.");
    EXPECT_EQ(choose_in_dialog(open, dir.path / "y\xff.orvo").message, "Path is not valid Unicode");

    FileDialogState save = open_file_dialog(save_project_dialog_spec("N", dir.path / "sub" / "gone" / "n.orvo", {}), "/");
    EXPECT_EQ(save.folder, dir.path / "sub");  // the nearest folder that exists
    EXPECT_EQ(save.typed, "N.orvo");
    EXPECT_EQ(choose_in_dialog(save, dir.path / "nope" / "a.orvo").message, "The folder does not exist.");

    // Every save asks before it replaces a file, about the file its rule makes of the chosen name.
    touch(dir.path / "x.dawproject");
    const FileDialogState exported = open_file_dialog(export_dawproject_dialog_spec("N", std::nullopt, std::nullopt), dir.path);
    struct Case { const FileDialogState* dialog; const char* chosen; K kind; const char* file; };
    for (const Case& c : std::vector<Case>{{&save, "x", K::AskReplace, "x.orvo"},
                                           {&save, "x.orvo", K::AskReplace, "x.orvo"},
                                           {&save, "new", K::Accept, "new.orvo"},
                                           {&save, "sub", K::EnterFolder, "sub"},
                                           {&exported, "x", K::AskReplace, "x.dawproject"},
                                           {&exported, "x.orvo", K::Accept, "x.orvo.dawproject"}}) {
        const DialogChoice choice = choose_in_dialog(*c.dialog, dir.path / c.chosen);
        EXPECT_EQ(choice.kind, c.kind) << c.chosen;
        EXPECT_EQ(choice.path, dir.path / c.file) << c.chosen;
    }

    const FileDialogSpec folder = project_folder_dialog_spec(dir.path / "sub" / "a" / "b");
    EXPECT_EQ(folder.start_folder, dir.path / "sub");
    EXPECT_EQ(folder.title, "Where shall we save the project?");
}

}  // namespace
}  // namespace daw::shell
