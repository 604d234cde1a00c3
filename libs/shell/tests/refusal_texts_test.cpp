// Refusals as a Russian window and phone show them: what a command did not do in the window's
// words, then the library's reason in Russian. Real commands meet real refusals of the libraries
// below the window, and every class of the libraries' messages, made by their own constructors,
// goes through the same framing; no English word is left but names, units and formats.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/zip_library.hpp"
#include "engine/audio_host.hpp"
#include "engine/devices.hpp"
#include "engine/null_backend.hpp"
#include "engine/transport_error.hpp"
#include "graph/audio_import.hpp"
#include "graph/decode_detail.hpp"
#include "graph/media_libraries.hpp"
#include "gui/backend.hpp"
#include "gui/handler.hpp"
#include "gui/refusal_frames.hpp"
#include "gui/text.hpp"
#include "language_scope.hpp"
#include "typed_words.hpp"
#include "model/error.hpp"
#include "model/project_file.hpp"
#include "nexus/live_sampler.hpp"
#include "plugin/client.hpp"
#include "script/errors.hpp"
#include "shell/translation.hpp"
#include "testsupport/audio_fixture.hpp"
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
    return word.size() == 1 || allowed.contains(word) || typed_word(word);
}

// The Latin words of `text` outside paths, file names, `code` and what a script types as it is
// (a quoted word, a list of options or fields, a name with an underscore, a call, a record's
// capitalised name), that no allowed word covers.
std::vector<std::string> english_words(const std::string& text) {
    static const std::regex place(
        R"(`[^`]*`|\b[A-Z][A-Z0-9_]+=\w+|(?:^|\s|«)[/~][^\s,;:)»]*|\S*\.(?:wav|clap|orvo|dawproject|cpr|xml|mp4|vstpreset|nxs)\b|)"
        R"("[^"]*"|'[^']*'|\([a-z0-9_, ]+\)|\[[^\]]*\]|#\{[^}]*\}|\w+\([^)]*\)?|\b\w*_\w*\b|\b[A-Z][A-Z0-9]+\b|\b0x[0-9a-f]+\b)");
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
    std::ofstream(folder.path / "заметка.orvo") << "купить струны\n";
    std::ofstream(folder.path / "байты.orvo", std::ios::binary) << std::string("\x01\x02\0\xff\xfe", 5);
    std::ofstream(folder.path / "мусор.dawproject") << "junk";
    std::ofstream(folder.path / "заметка.txt") << "купить струны\n";
    std::ofstream(folder.path / "звук.wav", std::ios::binary)
        << std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\xbb\0\0\0\x77\x01\0\x02\0\x10\0data\0\0\0\0", 44);
    std::ofstream(folder.path / "архив.zip", std::ios::binary) << std::string("PK\x03\x04", 4) << std::string(40, '\0');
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
        {[&] { return cmd::OpenProject{folder.path / "заметка.orvo"}; },
         at + "/заметка.orvo: not a project file (1:1: expected a record in parentheses)",
         "Проект не открыт: " + at + "/заметка.orvo: не файл проекта (1:1: ожидалась запись в скобках)"},
        {[&] { return cmd::OpenProject{folder.path / "байты.orvo"}; },
         at + "/байты.orvo: not a project file (stream did not contain valid UTF-8)",
         "Проект не открыт: " + at + "/байты.orvo: не файл проекта (в данных есть байты, недопустимые в UTF-8)"},
        // files of other kinds chosen to be opened as projects: what they are, and what takes them
        {[&] { return cmd::OpenProject{folder.path / "заметка.txt"}; },
         at + "/заметка.txt: not an .orvo project but text (1:1: expected a record in parentheses)",
         "Проект не открыт: " + at + "/заметка.txt: не проект .orvo, а текст (1:1: ожидалась запись в скобках)"},
        {[&] { return cmd::OpenProject{folder.path / "звук.wav"}; },
         at + "/звук.wav: not an .orvo project but WAV audio, which imports into a project (orvo import, import_clip)",
         "Проект не открыт: " + at + "/звук.wav: не проект .orvo, а аудио WAV: его импортируют в проект (orvo import, import_clip)"},
        {[&] { return cmd::OpenProject{folder.path / "архив.zip"}; }, at + "/архив.zip: not an .orvo project but a ZIP archive",
         "Проект не открыт: " + at + "/архив.zip: не проект .orvo, а архив ZIP"},
        {[&] { return cmd::OpenProject{folder.path / "мусор.dawproject"}; },
         "not a DAWproject file: мусор.dawproject: Not a zip archive", "Проект не открыт: не файл DAWproject: мусор.dawproject: не архив ZIP"},
        {[&] { return cmd::ExportDawproject{folder.path / "нет" / "п.dawproject"}; },
         "The DAWproject file was not written: cannot write " + at +
             "/нет/п.dawproject: Failure to create temporary file: No such file or directory. Choose another folder for it.",
         "Файл DAWproject не записан: не удалось записать " + at + "/нет/п.dawproject: не удалось создать временный файл: нет такого файла или папки. Выберите для него другую папку."},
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

// An input the system does not have is refused with the list of those it has: the program's own
// among them (the null device, the computer's sound, what a device plays) in the window's words.
TEST_F(RussianBridge, TheInputsARefusalListsReadInRussian) {
    engine::set_default_host(engine::make_null_host());
    std::optional<std::string> english, russian;
    for (Language language : {Language::English, Language::Russian}) {
        auto backend = gui::gui_backend_for(russian_tracks(), folder.path);
        ASSERT_TRUE(backend);
        LanguageScope scope(language);
        (language == Language::English ? english : russian) =
            gui::handle_control_command(*backend, cmd::SetAudioInput{std::nullopt, "Микрофон", 0, 0});
    }
    engine::set_default_host(nullptr);
    EXPECT_EQ(english, "no audio input \"Микрофон\" (inputs: Null audio device, PC sound (without Sonavel), Loopback: Null audio device)");
    EXPECT_EQ(russian, "Аудиовход не изменён: нет аудиовхода \"Микрофон\" (входы: Аудиоустройство без звука, Звук ПК (без "
                       "Sonavel), Всё, что играет: Аудиоустройство без звука)");
}

// A script run from the window meets the language's parse and run errors and the refusals of the
// functions it calls: the console and the notice say them in Russian, where and in which call they
// arose, and keep the names the script wrote (a function's, a variable's) as it wrote them.
TEST_F(RussianBridge, AScriptsErrorsReadInRussianInTheConsoleAndTheNotice) {
    struct Case {
        std::string script, english, russian;
    };
    const std::vector<Case> cases = {
        {"let x = ;", "Unexpected ';' (line 1, position 9)", "Неожиданное ';' (строка 1, позиция 9)"},
        {"let s = \"abc", "Open string is not terminated (line 1, position 9)", "Строка не закрыта (строка 1, позиция 9)"},
        {"fn f(a, a) { a }", "Duplicated parameter a for function f (line 1, position 9)",
         "Параметр a функции f повторяется (строка 1, позиция 9)"},
        {"loudness(1);", "Function not found: loudness (i64) (line 1, position 1)",
         "Функция не найдена: loudness (i64) (строка 1, позиция 1)"},
        // the host's hint after it: the name a letter off, or the right name with other arguments
        {"add_trak(1);", "Function not found: add_trak (i64) (line 1, position 1); did you mean add_track?",
         "Функция не найдена: add_trak (i64) (строка 1, позиция 1); может быть, имелась в виду add_track?"},
        {"set_gain(1);", "Function not found: set_gain (i64) (line 1, position 1); set_gain is there, but not for these arguments: check their number and kinds",
         "Функция не найдена: set_gain (i64) (строка 1, позиция 1); функция set_gain есть, но не для таких аргументов: проверьте их число и типы"},
        {"let a = [1]; a[5]", "Array index 5 out of bounds: only 1 element in array (line 1, position 16)",
         "Индекс массива 5 вне границ: в массиве всего элементов: 1 (строка 1, позиция 16)"},
        {"let x = 1; x.size", "Unknown property 'size' - a getter is not registered for type 'i64' (line 1, position 14)",
         "Неизвестное свойство 'size': у типа 'i64' нет функции чтения (строка 1, позиция 14)"},
        {"fn f(x) { x / 0 } f(1);", "Division by zero: 1 / 0\nin call to function 'f' (line 1, position 19)",
         "Деление на ноль: 1 / 0\nв вызове функции 'f' (строка 1, позиция 19)"},
        // the functions' refusals of their arguments: a type, a range, a form
        {"remove_track(-1);", "IDs cannot be negative", "ID не бывают отрицательными"},
        {"set_gain(1, \"громко\");", "expected a number (integer or float), not the text \"громко\"",
         "ожидалось число (целое или дробное), а не текст \"громко\""},
        {"set_gain(1, 100.0);", "invalid project: gain must be between -120 and 24 dB",
         "проект этого не допускает: усиление — от −120 до 24 дБ"},
        {"add_midi_clip(1, 0.0, 1.0); set_midi_notes(3, [[0.0, 1.0, \"H9\", 1.0]]);",
         "H9 is not a note name like C4 or F#3", "H9 — не название ноты вида C4 или F#3"},
        {"set_track_color(1, \"синий\");", "colour \"синий\" is not \"#rrggbb\"", "цвет \"синий\" не в виде \"#rrggbb\""},
        {"note_gain(1, 0, 99);", "note gain must be -60..12 dB", "усиление ноты — от −60 до 12 дБ"},
        {"note_vibrato(1, 0, 9);", "vibrato must be 0..2", "вибрато — от 0 до 2"},
    };
    for (const Case& c : cases) {
        auto english = gui::gui_backend_for(russian_tracks(), folder.path);
        auto russian = gui::gui_backend_for(russian_tracks(), folder.path);
        ASSERT_TRUE(english && russian);
        {
            LanguageScope scope(Language::English);
            EXPECT_EQ(gui::handle_control_command(*english, cmd::RunScript{c.script}), c.english) << c.script;
            EXPECT_EQ(english->console_lines->back(), "Error: " + c.english);
        }
        LanguageScope scope(Language::Russian);
        EXPECT_EQ(gui::handle_control_command(*russian, cmd::RunScript{c.script}), "Скрипт не выполнен до конца: " + c.russian)
            << c.script;
        EXPECT_EQ(russian->console_lines->back(), "Ошибка: " + c.russian);
    }
}

// Diagnostics from below the window that are no refusal of its own, each class as its source makes
// it: the media libraries' reasons, a plug-in host's last words (the plug-in's own words after
// them stay its own), the preset reader on files it refuses, messages built from values.
TEST_F(RussianBridge, DiagnosticsFromBelowReadInRussianAndKeepTheirNames) {
    ASSERT_TRUE(graph::load_media_libraries());
    const std::filesystem::path cut = folder.path / "обрыв.fxp", other = folder.path / "чужой.fxp";
    std::ofstream(cut) << "CcnK";
    std::ofstream(other) << "RIFF\x10\x00\x00\x00WAVEjunk-bytes-that-are-no-preset";
    auto reader = [&](const std::filesystem::path& path) {
        auto built = nexus::build_nexus_sampler(path, folder.path, 64);
        return built ? std::string("read") : built.error().text;
    };
    struct Case {
        std::string english, russian;
    };
    const std::vector<Case> cases = {
        {"audio import failed: " + graph::detail::av_error_text(AVERROR_DECODER_NOT_FOUND),
         "не удалось импортировать аудио: декодер не найден"},
        {"audio import failed: " + graph::detail::av_error_text(AVERROR_PATCHWELCOME),
         "не удалось импортировать аудио: в медиабиблиотеке это ещё не реализовано"},
        {"cannot open: " + graph::detail::av_error_text(AVERROR(ENOSYS)), "не удалось открыть: функция не реализована"},
        {"audio import failed: " + graph::detail::av_error_text(AVERROR_STREAM_NOT_FOUND),
         "не удалось импортировать аудио: поток не найден"},
        {"audio import failed: " + graph::detail::av_error_text(-123456), "не удалось импортировать аудио: ошибка номер -123456"},
        {plugin::PluginClientError::host_exited(": orvo-plugin-host: the first request must be Load\n[ERROR] Сэмпл не найден")
             .message(),
         "хост плагинов остановился: orvo-plugin-host: первым запросом должна быть загрузка\n[ошибка] Сэмпл не найден"},
        {plugin::PluginClientError{plugin::PluginClientError::Kind::Plugin, "the plugin has no audio output", {}}.message(),
         "плагин: у плагина нет аудиовыхода"},
        {"plugin insert 7 (Синт) is not running: the plugin stopped (crashed) on signal SIGSEGV (Segmentation fault); it "
         "last said \"[WARN] Буфер мал\"",
         "вставка плагина 7 (Синт) не работает: плагин остановился (сбой) по сигналу SIGSEGV (ошибка сегментации); "
         "последнее, что он сообщил: «[предупреждение] Буфер мал»"},
        {reader(cut), "заголовок обрезан"},
        {reader(other), "не пресет FXP с блоком данных"},
        {"LAY1_OSC0: unsupported field [39] = 4", "LAY1_OSC0: неподдерживаемое поле [39] = 4"},
        {"NXS source Бас/1.nxs must be a file inside the sample library /библиотека",
         "источник NXS Бас/1.nxs должен быть файлом внутри библиотеки сэмплов /библиотека"},
        {"source 2 changed or its stored metadata does not match: decoded length 10 does not match file header 12 "
         "(possibly truncated audio)",
         "источник 2 изменился или не совпадает с сохранёнными сведениями: декодированная длина 10 не совпадает с "
         "заголовком файла 12 (возможно, аудио обрезано)"},
        {"audio device: this output runs at 44100 Hz and the project at 48000 Hz: set the device to 48000 Hz in the "
         "system's sound settings, or record «PC sound (without Sonavel)»",
         "аудиоустройство: этот выход работает на 44100 Гц, а проект — на 48000 Гц: поставьте устройству 48000 Гц в "
         "настройках звука системы или записывайте «Звук ПК (без Sonavel)»"},
        {"/песни/п.dawproject: stream did not contain valid UTF-8", "/песни/п.dawproject: в данных есть байты, недопустимые в UTF-8"},
        {"audio/1.wav holds more than the 1000 bytes its directory entry declares",
         "в audio/1.wav больше байт, чем 1000, объявленных в его записи каталога"},
        {"PC sound (without Sonavel)", "Звук ПК (без Sonavel)"},
        {"Loopback: Встроенный звук", "Всё, что играет: Встроенный звук"},
    };
    install_bridge_translator();
    LanguageScope scope(Language::Russian);
    for (const Case& c : cases) {
        EXPECT_EQ(gui::tr_message(c.english), c.russian) << c.english;
        const std::string shown = gui::framed_refusal("The preset was not loaded: {}", c.english);
        EXPECT_EQ(shown, "Пресет не загружен: " + c.russian);
        EXPECT_EQ(english_words(shown), std::vector<std::string>{}) << shown;
    }
    // Every reason the archive library gives reads in Russian, alone and after a file's name.
    for (int code = ZIP_ER_OK; code <= ZIP_ER_CANCELLED; ++code) {
        zip_error_t error;
        core::libzip().zip_error_init_with_code(&error, code);
        const std::string reason = core::libzip().zip_error_strerror(&error);
        core::libzip().zip_error_fini(&error);
        EXPECT_NE(gui::tr_message(reason), reason) << code;
        const std::string shown = gui::framed_refusal("The preset was not loaded: {}", "not a DAWproject file: п.dawproject: " + reason);
        EXPECT_EQ(english_words(shown), std::vector<std::string>{}) << shown;
    }
    // Every further reason FFmpeg gives reads in Russian too.
    for (int code : {AVERROR_BSF_NOT_FOUND, AVERROR_BUG, AVERROR_BUFFER_TOO_SMALL, AVERROR_DEMUXER_NOT_FOUND,
                     AVERROR_ENCODER_NOT_FOUND, AVERROR_EXIT, AVERROR_EXTERNAL, AVERROR_FILTER_NOT_FOUND, AVERROR_INPUT_CHANGED,
                     AVERROR_MUXER_NOT_FOUND, AVERROR_OPTION_NOT_FOUND, AVERROR_OUTPUT_CHANGED, AVERROR_PROTOCOL_NOT_FOUND,
                     AVERROR_UNKNOWN, AVERROR_EXPERIMENTAL, AVERROR(EAGAIN), AVERROR(ENOMEM), AVERROR(EINVAL), AVERROR(EIO),
                     AVERROR(ENOSYS), AVERROR(ERANGE), AVERROR(EOVERFLOW), AVERROR(EBADF), AVERROR(EINTR), AVERROR(ENOTSUP)}) {
        const std::string reason = graph::detail::av_error_text(code);
        EXPECT_NE(gui::tr_message(reason), reason) << code;
        EXPECT_EQ(english_words(gui::tr_message(reason)), std::vector<std::string>{}) << reason;
    }
}

std::string filled(std::string_view pattern) {
    std::string out(pattern);
    for (std::size_t at = out.find("{}"); at != std::string::npos; at = out.find("{}")) out.replace(at, 2, "7");
    return out;
}

// Every class of message the libraries below the window give, as their own error types make it,
// and every pattern the lookup knows, through a command's frame: Russian throughout.
// A render refused for a file that is missing, replaced, damaged or cut short says in Russian
// what is wrong and what to do, in the words the command line gives in English.
TEST_F(RussianBridge, ABadAudioFileOfTheProjectIsNamedWithWhatToDo) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> spoil;
        std::string russian;
    };
    const std::vector<Case> cases{
        {"missing", [](const std::filesystem::path& f) { std::filesystem::remove(f); }, "аудиофайл не найден: верните его"},
        {"replaced", [](const std::filesystem::path& f) { script::testing::write_test_wav(f, 48000, 480, 5.0f); },
         "по этому пути лежит другой файл, не тот, что записан в проекте: верните"},
        {"damaged", [](const std::filesystem::path& f) { std::ofstream(f) << "RIFF junk, no audio"; },
         "файл повреждён или не является аудио, которое можно импортировать: верните"},
        {"cut short", [](const std::filesystem::path& f) { std::filesystem::resize_file(f, 100); },
         "файл обрезан: его заголовок WAV указывает 1920 байт аудио, а в файле их 32"},
    };
    install_bridge_translator();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path file = folder.path / "дубль.wav";
        script::testing::write_test_wav(file, 48000, 480);
        auto project = m::project_new("Песня", 48000, 120.0);
        graph::AudioCache cache = graph::open_audio_cache();
        auto read = graph::import_one_file(cache, 1, file, 48000);
        ASSERT_TRUE(read) << read.error().message();
        project.audio_sources.push_back({{1}, "дубль.wav", 48000, 1, 480, read->content_key});
        c.spoil(file);
        graph::AudioCache fresh = graph::open_audio_cache();
        auto refused = graph::import_audio_files(project, fresh, folder.path);
        ASSERT_FALSE(refused);
        LanguageScope scope(Language::Russian);
        const std::string shown = gui::refusal("The mix was not exported: {}", refused.error().message());
        EXPECT_NE(shown.find(c.russian), std::string::npos) << shown;
        EXPECT_NE(shown.find("дубль.wav"), std::string::npos) << shown;
        EXPECT_EQ(english_words(shown), std::vector<std::string>{}) << refused.error().message() << "\n" << shown;
    }
}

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
                       ECONNREFUSED, EPIPE, ETIMEDOUT, ENETUNREACH, EINVAL, ESRCH, E2BIG, ENOEXEC, ECHILD, ENOTBLK,
                       ENFILE, ENOTTY, EFBIG, ESPIPE, EMLINK, EDEADLK, ENOLCK, ENODATA, ETIME, EPROTO, EBADMSG, EBADFD,
                       ELIBACC, ELIBBAD, EILSEQ, ENOTSOCK, EMSGSIZE, ENOPROTOOPT, EPROTONOSUPPORT, EAFNOSUPPORT, ENETDOWN,
                       ENETRESET, ECONNABORTED, ECONNRESET, ENOBUFS, EISCONN, ENOTCONN, ESHUTDOWN, EHOSTDOWN, EHOSTUNREACH,
                       EALREADY, EINPROGRESS, ESTALE, EUCLEAN, EREMOTEIO, ENOMEDIUM, EMEDIUMTYPE, ECANCELED, EOWNERDEAD,
                       ENOTRECOVERABLE, EHWPOISON, 41}) {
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
    // A plug-in bundle the host cannot load, with the system loader's reason (a scan's failure, a load's).
    for (const char* why : {"file too short", "cannot read file data", "invalid ELF header",
                            "cannot dynamically load position-independent executable",
                            "cannot open shared object file: No such file or directory"})
        messages.push_back(std::string("plugin: cannot load /папка/плохой.clap: dlopen failed: /папка/плохой.clap: ") + why);
    messages.push_back("plugin: cannot load /папка/плохой.clap: the library exports no clap_entry");
    // An archive's write the system refused, with what to do after the reason.
    for (const char* why : {"Permission denied; export to a folder you can write to",
                            "No space left on device; free space on that disk or export to another folder"})
        messages.push_back(std::string("cannot write /папка/п.dawproject: Failure to create temporary file: ") + why);
    // A render's range a script asked for that is none (a measure's, a preview's, a stem's).
    messages.push_back("a render range needs 0 <= start < end and pre-roll and tail from 0 s");
    // A sound system the user named that there is not, as playing without a device says it.
    for (const char* setting : {"bogus", "nul"})
        messages.push_back(std::string(engine::kNoDefaultOutput) + ": " + engine::host_choice(setting).error());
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
