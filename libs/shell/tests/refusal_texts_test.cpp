// Refusals as a Russian window and phone show them: what a command did not do in the window's
// words, then the library's reason in Russian. Real commands meet real refusals of the libraries
// below the window, and every class of the libraries' messages, made by their own constructors,
// goes through the same framing; no English word is left but names, units and formats.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/atomic_file.hpp"
#include "engine/transport_error.hpp"
#include "gui/backend.hpp"
#include "gui/handler.hpp"
#include "gui/refusal_frames.hpp"
#include "gui/text.hpp"
#include "language_scope.hpp"
#include "model/error.hpp"
#include "model/project_file.hpp"
#include "plugin/client.hpp"
#include "script/errors.hpp"
#include "shell/translation.hpp"
#include "testsupport/script_fixture.hpp"
#include "video/error.hpp"

namespace daw::shell {
namespace {

namespace cmd = gui::cmd;
namespace m = model;

// Names, units and formats that read the same in a Russian text, and the words of a script's
// call or a program's variable that are typed as they are.
bool allowed_word(const std::string& word) {
    static const std::set<std::string> allowed = {
        "MIDI", "WAV", "MP3", "FLAC", "Ogg", "Vorbis", "Matroska", "WebM", "MP4", "M4A", "AAC", "AIFF", "RF64",
        "Wave64", "ZIP", "DAWproject", "Cubase", "ID", "BPM", "UTF-8", "SMPTE", "MThd", "Project", "ASIO", "PulseAudio",
        "PipeWire", "Sonavel", "Ctrl", "Shift", "S", "OSC", "SIGSEGV", "SIGKILL", "MIDI-клип", "Learn", "orvo", "ORVO_PLUGIN_HOST", "Nexus", "FXP", "fxp", "Plovatek", "Synth", "Unicode"};
    return word.size() == 1 || allowed.contains(word);
}

// The Latin words of `text` outside paths, file names and `code`, that no allowed word covers.
std::vector<std::string> english_words(const std::string& text) {
    static const std::regex place(R"(`[^`]*`|\b[A-Z][A-Z0-9_]+=\w+|(?:^|\s|«)[/~][^\s,;:)»]*|\S+\.(?:wav|clap|orvo|dawproject|cpr|xml|mp4)\b)");
    static const std::regex word("[A-Za-z][A-Za-z0-9]*(?:[-_][A-Za-z0-9]+)*");
    const std::string bare = std::regex_replace(text, place, " ");
    std::vector<std::string> found;
    for (std::sregex_iterator it(bare.begin(), bare.end(), word), end; it != end; ++it)
        if (!allowed_word(it->str())) found.push_back(it->str());
    return found;
}

struct RussianBridge : ::testing::Test {
    RussianBridge() { install_bridge_translator(); }
    script::testing::TempFolder folder;
};

TEST_F(RussianBridge, EveryCommandSaysInRussianWhatItDidNotDo) {
    LanguageScope scope(Language::Russian);
    for (const gui::RefusalFrame& frame : gui::refusal_frames()) {
        EXPECT_NE(tr(frame.frame), frame.frame) << frame.frame;
        if (!frame.instead.empty()) {
            EXPECT_NE(tr(frame.instead), frame.instead) << frame.instead;
        }
        EXPECT_TRUE(english_words(std::string(tr(frame.frame))).empty()) << tr(frame.frame);
    }
}

// Two tracks named in Russian, as a Russian user names them.
m::Project russian_tracks() {
    m::Project project = script::testing::two_tracks();
    project.tracks[0].name = "Голос";
    project.tracks[1].name = "Бас";
    return project;
}

// Commands of the window and the phone meeting the refusals of the libraries below: the session's
// lookups, the project model's rules, files the system refuses, the plug-in catalogue, audio
// import, versions and song parts. The English window keeps the library's words as they are.
TEST_F(RussianBridge, RealRefusalsOfTheLibrariesAreFramedAndTranslated) {
    const std::filesystem::path junk = folder.path / "шум.wav", file = folder.path / "файл";
    std::ofstream(junk) << "RIFF\x10\x00\x00\x00WAVEjunk-bytes-that-are-no-audio";
    std::ofstream(file) << "x";
    // A project file cut short in the middle of a record, as a full disk leaves one.
    const std::filesystem::path cut = folder.path / "обрыв.orvo";
    {
        auto text = m::write_project_file(russian_tracks());
        ASSERT_TRUE(text);
        std::ofstream(cut) << text->substr(0, text->size() / 2);
    }
    const std::string at = folder.path.string();
    struct Case {
        std::function<gui::GuiCommand()> command;
        std::string english, russian;
    };
    const std::vector<Case> cases = {
        {[] { return cmd::MoveClip{m::ClipId{77}, m::TrackId{1}, 0.0}; }, "clip 77 was not found",
         "Клип не перемещён: клип 77 не найден"},
        {[] { return cmd::DeleteTrack{m::TrackId{99}}; }, "track 99 was not found",
         "Дорожка не удалена: дорожка 99 не найдена"},
        {[] { return cmd::SetSend{m::TrackId{1}, m::TrackId{2}, 0.0, false}; }, "track 2 (Бас) is not a bus",
         "Посыл не изменён: дорожка 2 (Бас) — не шина"},
        {[] { return cmd::SetTrackFolder{m::TrackId{2}, m::TrackId{1}}; }, "tracks can only be put inside a folder track",
         "Дорожка не перемещена: дорожки можно положить только в дорожку-папку"},
        {[] { return cmd::RenamePart{"Припев", "Куплет"}; }, "there is no song part Припев",
         "Часть не переименована: нет части песни Припев"},
        {[] { return cmd::RestoreVersion{5}; }, "there is no version 5", "Версия не восстановлена: нет версии 5"},
        {[&] { return cmd::AddPluginInsert{folder.path / "нет.clap", std::nullopt, m::TrackId{1}}; },
         "plugin bundle " + at + "/нет.clap not found", "Плагин не добавлен: пакет плагина " + at + "/нет.clap не найден"},
        {[&] { return cmd::ImportFile{junk}; },
         at + "/шум.wav: unrecognised audio file: not audio that imports (WAV, MP3, FLAC, Ogg Vorbis and Matroska/WebM, "
              "mono or stereo)",
         "Файл не импортирован: " + at + "/шум.wav: аудиофайл не распознан: это не аудио, которое импортируется (WAV, MP3, "
                                         "FLAC, Ogg Vorbis и Matroska/WebM, моно или стерео)"},
        {[&] { return cmd::ImportFile{folder.path / "нет.wav"}; }, at + "/нет.wav: No such file or directory",
         "Файл не импортирован: " + at + "/нет.wav: нет такого файла или папки"},
        {[] { return cmd::MoveFader{m::MidiTarget::gain(m::TrackId{99}), -6.0}; }, "track 99 not found",
         "Регулятор не сдвинут: дорожка 99 не найдена"},
        {[&] { return cmd::OpenProject{folder.path / "нет.orvo"}; }, at + "/нет.orvo: No such file or directory",
         "Проект не открыт: " + at + "/нет.orvo: нет такого файла или папки"},
        {[&] { return cmd::CreateProject{file / "п.orvo", "П"}; }, "Could not create " + at + "/файл: Not a directory",
         "Проект не создан: Не удалось создать " + at + "/файл: не папка"},
    };
    for (const Case& c : cases) {
        auto english = gui::gui_backend_for(russian_tracks(), folder.path);
        auto russian = gui::gui_backend_for(russian_tracks(), folder.path);
        ASSERT_TRUE(english && russian);
        {
            LanguageScope scope(Language::English);
            EXPECT_EQ(gui::handle_control_command(*english, c.command()), c.english);
        }
        LanguageScope scope(Language::Russian);
        const std::optional<std::string> shown = gui::handle_control_command(*russian, c.command());
        ASSERT_TRUE(shown) << c.english;
        EXPECT_EQ(*shown, c.russian);
        EXPECT_EQ(english_words(*shown), std::vector<std::string>{}) << *shown;
        // The phone's toast and the notice translate again what the window stored: it stays as it is.
        EXPECT_EQ(gui::tr_message(*shown), *shown);
    }
    // The project file's reader names where it stopped, and why, in Russian too.
    auto english = gui::gui_backend_for(russian_tracks(), folder.path);
    auto russian = gui::gui_backend_for(russian_tracks(), folder.path);
    ASSERT_TRUE(english && russian);
    std::optional<std::string> read;
    {
        LanguageScope scope(Language::English);
        read = gui::handle_control_command(*english, cmd::OpenProject{cut});
    }
    constexpr std::string_view kCutShort = ": unexpected end of text, expected `)`";
    ASSERT_TRUE(read && read->ends_with(kCutShort)) << read.value_or("");
    LanguageScope scope(Language::Russian);
    EXPECT_EQ(gui::handle_control_command(*russian, cmd::OpenProject{cut}),
              "Проект не открыт: " + read->substr(0, read->size() - kCutShort.size()) + ": текст оборвался, ожидалось `)`");
}

// A script's own refusal is the language's diagnostic: the window frames it and keeps its words.
TEST_F(RussianBridge, AScriptsRefusalIsFramedAndKeepsTheLanguagesWords) {
    auto backend = gui::gui_backend_for(russian_tracks(), folder.path);
    ASSERT_TRUE(backend);
    LanguageScope scope(Language::Russian);
    const auto shown = gui::handle_control_command(*backend, cmd::RunScript{"remove_track(99);"});
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->starts_with("Скрипт не выполнен до конца: ")) << *shown;
}

std::string filled(std::string_view pattern) {
    std::string out(pattern);
    for (std::size_t at = out.find("{}"); at != std::string::npos; at = out.find("{}")) out.replace(at, 2, "7");
    return out;
}

// Every class of message the libraries below the window give, as their own error types make it,
// and every pattern the lookup knows, through a command's frame: Russian throughout.
TEST_F(RussianBridge, EveryClassOfLibraryMessageReadsInRussian) {
    std::vector<std::string> messages;
    for (const char* kind : {"track", "clip", "MIDI clip", "video clip", "source", "video source", "plugin insert",
                             "bus track", "folder track", "side-chain source track"}) {
        messages.push_back(m::ProjectModelError::not_found(kind, 7).message());
        messages.push_back(script::not_found_error(kind, 7).message());
    }
    messages.push_back(m::ProjectModelError::invalid("clip extends beyond its audio source").message());
    messages.push_back(m::ProjectModelError::unsupported_version(9).message());
    for (int number : {EACCES, EROFS, ENOSPC, EDQUOT, ENOENT, EEXIST, EISDIR, ENOTDIR, EIO, ENAMETOOLONG, EMFILE, EPERM,
                       EBUSY, ENODEV, ENXIO, EAGAIN, ETXTBSY, ELOOP, ENOTEMPTY, EXDEV, ENOMEM, EADDRINUSE, EADDRNOTAVAIL,
                       ECONNREFUSED, EPIPE, ETIMEDOUT, ENETUNREACH, EINVAL}) {
        messages.push_back(script::AppError::io(number).message());
        messages.push_back(script::io_error("/папка/файл.wav", std::error_code(number, std::generic_category())).message());
    }
    // A folder that is a file refuses a lock and a write alike.
    std::ofstream(folder.path / "файл") << "x";
    auto lock = core::FileLock::acquire(folder.path / "файл" / "п.orvo");
    ASSERT_FALSE(lock);
    messages.push_back(lock.error().message());
    auto written = core::write_file_atomic(folder.path / "файл" / "п.orvo", "x");
    ASSERT_FALSE(written);
    messages.push_back(written.error().message());
    for (const plugin::PluginClientError& error :
         {plugin::PluginClientError::host_missing("/нет/orvo_plugin_host"), plugin::PluginClientError::io("Broken pipe"),
          plugin::PluginClientError::host_exited("", 0), plugin::PluginClientError{plugin::PluginClientError::Kind::Timeout, {}, {}},
          plugin::PluginClientError{plugin::PluginClientError::Kind::Plugin, "not a plugin bundle", {}},
          plugin::PluginClientError{plugin::PluginClientError::Kind::Protocol, {}, {}}})
        messages.push_back(error.message());
    messages.push_back("plugin insert 7 (Синт) is not running: the plugin stopped (crashed) with exit status 7; it last said "
                       "\"до свидания\"");
    for (const video::VideoError& error : {video::VideoError::message("no frames could be decoded"),
                                           video::VideoError::file("/видео/клип.mp4", "cannot open: End of file"),
                                           video::VideoError::cancelled(), video::VideoError{video::VideoError::Kind::Unsupported, {}, {}}})
        messages.push_back(error.message());
    for (const engine::TransportError& error : {engine::TransportError::queue_full(), engine::TransportError::disconnected(),
                                                engine::TransportError::device("audio device: no such device")})
        messages.push_back(error.message());
    for (std::string_view pattern : message_patterns()) messages.push_back(filled(pattern));
    for (const TranslationPair& pair : library_messages()) messages.push_back(filled(pair.english));
    ASSERT_GT(library_messages().size(), refusal_table().size() / 2);

    install_bridge_translator();
    LanguageScope scope(Language::Russian);
    const auto frames = gui::refusal_frames();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const gui::RefusalFrame& frame = frames[i % frames.size()];
        const std::string shown = gui::framed_refusal(frame.frame, messages[i], frame.instead);
        EXPECT_EQ(english_words(shown), std::vector<std::string>{}) << messages[i] << "\n" << shown;
    }
}

}  // namespace
}  // namespace daw::shell
