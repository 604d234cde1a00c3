#include "shell/translation.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/utf8.hpp"
#include "dsp/instrument_names.hpp"
#include "dsp/instrument_params.hpp"
#include "graph/export.hpp"
#include "gui/builtin_params.hpp"
#include "gui/text.hpp"
#include "interchange/interchange_notes.hpp"
#include "language_scope.hpp"
#include "typed_words.hpp"

namespace daw::shell {
namespace {

std::size_t count_placeholders(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("{}"); at != std::string_view::npos; at = text.find("{}", at + 2)) ++n;
    return n;
}

// The generated table, the refusals' and the diagnostics', which the lookup reads as one.
std::vector<TranslationPair> all_pairs() {
    std::vector<TranslationPair> pairs(translation_table().begin(), translation_table().end());
    pairs.insert(pairs.end(), refusal_table().begin(), refusal_table().end());
    pairs.insert(pairs.end(), diagnostic_table().begin(), diagnostic_table().end());
    return pairs;
}

TEST(TranslationTable, KeysAreUniqueAndRussianTextsKeepThePlaceholders) {
    const auto table = all_pairs();
    std::set<std::string_view> keys;
    std::size_t templates = 0, multi_line = 0, self_mapped = 0;
    for (const TranslationPair& pair : table) {
        EXPECT_TRUE(keys.insert(pair.english).second) << pair.english;
        EXPECT_TRUE(core::is_valid_utf8(pair.english) && core::is_valid_utf8(pair.russian)) << pair.english;
        if (count_placeholders(pair.english) > 0) ++templates;
        if (pair.english.find('\n') != std::string_view::npos) ++multi_line;
        if (pair.english == pair.russian) ++self_mapped;
        if (!pair.russian.empty()) {
            EXPECT_EQ(count_placeholders(pair.russian), count_placeholders(pair.english)) << pair.english;
        }
    }
    // The window's 1259 pairs, and the texts the window came to show since, which only add to them.
    EXPECT_GE(table.size(), 1259u);
    EXPECT_GE(templates, 236u);
    EXPECT_GE(multi_line, 11u);
    // Six texts of the window, and two patterns whose fixed words are a name and a colon.
    EXPECT_EQ(self_mapped, 8u);
    for (std::string_view escaped : {std::string_view("A name cannot contain < > : \" / \\ | ? *"),
                                     std::string_view("Some files were not imported:\n{}")}) {
        EXPECT_TRUE(keys.contains(escaped)) << escaped;
    }
}

// Where the placeholders, the surrounding white space and the line breaks sit decides how a text
// lines up in the window, so a Russian text keeps them as its English text has them.
std::string_view leading_space(std::string_view text) {
    return text.substr(0, text.find_first_not_of(" \n"));
}
std::string_view trailing_space(std::string_view text) {
    const auto last = text.find_last_not_of(" \n");
    return last == std::string_view::npos ? text : text.substr(last + 1);
}

// A Latin word left in a Russian text is an untranslated word unless it is a key, a unit, a format
// or a name that reads the same in Russian. Words that sit in a path, a file name or a script call
// are checked against the English text instead: they are typed as they are.
bool allowed_latin_word(const std::string& word) {
    static const std::set<std::string> allowed = {
        // keys
        "Alt", "Ctrl", "Shift", "Enter", "Esc", "Tab", "Backspace", "Del", "Insert", "Home", "F0", "F3", "F8", "F11",
        // formats, units and standards
        "WAV", "FLAC", "MP3", "MP4", "M4A", "OGG", "MID", "MOV", "MKV", "AVI", "AAC", "DAWproject", "MIDI", "CLAP",
        "Ogg", "Vorbis", "Matroska", "WebM", "AIFF", "RF64", "Wave64", "ZIP", "SMPTE", "MThd", "Project", "SIG",
        "VST2", "VST3", "AU", "FXP", "OSC", "UDP", "QR", "RPN", "RMS", "LUFS", "LU", "dBFS", "dBTP", "BPM", "SDR",
        "ID", "IP", "DAW", "ELF", "ASIO", "ALSA", "PulseAudio", "PipeWire", "UTF-8", "Unicode", "float", "Wi-Fi", "Ethernet", "Learn",
        // names of products, systems and folders
        "Sonavel", "VodAdovevu", "Rhai", "Nexus", "Cubase", "Bitwig", "Studio", "One", "Kontakt", "Addictive",
        "Drums", "VariAudio", "AudioWarp", "Pro-Q", "Pro-C", "TouchOSC", "Windows", "Android", "Chrome", "macOS",
        "Audio", "Stems", "Recordings", "MIT", "curl",
        // the key-binding file's own field name
        "rhai"};
    return word.size() == 1 || allowed.contains(word) || typed_word(word);
}

TEST(TranslationTable, EveryRussianTextIsWrittenAndKeepsTheShapeOfItsEnglishText) {
    const std::regex latin_word("[A-Za-z][A-Za-z0-9]*(-[A-Za-z0-9]+)*");
    // a script call, a file name, a path, a key pair such as "A/B", a word typed in quotes
    const std::regex code_or_path(R"([A-Za-z0-9]_[A-Za-z]|[A-Za-z]\(|\\|[A-Za-z]/[A-Za-z]|/[A-Za-z]|\.[a-z]|`|")");
    for (const TranslationPair& pair : all_pairs()) {
        const std::string english(pair.english), russian(pair.russian);
        ASSERT_FALSE(russian.empty()) << english;
        EXPECT_EQ(count_placeholders(russian), count_placeholders(english)) << english;
        EXPECT_EQ(leading_space(russian), leading_space(english)) << english;
        EXPECT_EQ(trailing_space(russian), trailing_space(english)) << english;
        EXPECT_EQ(std::count(russian.begin(), russian.end(), '\n'), std::count(english.begin(), english.end(), '\n'))
            << english;
        std::size_t start = 0;
        while (start < russian.size()) {
            const auto end = std::min(russian.find_first_of(" \n", start), russian.size());
            const std::string token = russian.substr(start, end - start);
            start = end + 1;
            if (std::regex_search(token, code_or_path)) {
                const auto core = token.substr(0, token.find_last_not_of(",.:;»)") + 1);
                EXPECT_NE(english.find(core), std::string::npos) << core;
                continue;
            }
            for (std::sregex_iterator it(token.begin(), token.end(), latin_word), last; it != last; ++it) {
                EXPECT_TRUE(allowed_latin_word(it->str())) << it->str() << " in " << russian;
            }
        }
    }
}

TEST(Translation, LooksUpExactTextsOnlyWithRussianOn) {
    struct Case {
        Language language;
        std::string_view english, shown;
    };
    for (const Case& c : {
             Case{Language::Russian, "Name", "Название"},
             Case{Language::Russian, "name", "name"},    // case matters
             Case{Language::Russian, "Name ", "Name "},  // so does spacing
             Case{Language::Russian, "Vocals take 3", "Vocals take 3"},
             Case{Language::Russian, "Quantize (Q)", "Квантовать (Q)"},
             Case{Language::Russian, "RMS", "RMS"},
             Case{Language::Russian, "Audio track", "Аудиодорожка"},
             Case{Language::English, "Name", "Name"},
             Case{Language::English, "Untitled session", "Untitled session"},
         }) {
        LanguageScope scope(c.language);
        EXPECT_EQ(tr(c.english), c.shown) << c.english;
    }
    LanguageScope scope(Language::Russian);
    const std::string_view shown = tr("Name");
    EXPECT_EQ(shown.data(), tr("Name").data()) << "the table's own text, not a copy";
}

TEST(Translation, FormatsTheTranslatedTemplate) {
    {
        LanguageScope scope(Language::English);
        EXPECT_EQ(tr_format("{} s long", 3), "3 s long");
        EXPECT_EQ(tr_format("Saved", 3), "Saved");
        EXPECT_EQ(tr_format("{} of {} done", 1), "1 of  done");
        EXPECT_EQ(tr_format("{}: {}", "Gain", 0.5), "Gain: 0.5");
        EXPECT_EQ(tr_format("{{}}", 7), "{7}");  // no escapes: only "{}" is a placeholder
    }
    LanguageScope scope(Language::Russian);
    EXPECT_EQ(tr_format("{} min ago", 5), "5 мин назад");
    EXPECT_EQ(tr_format("Control queue: {}. Please retry.", "sending on a full channel"),
              "Очередь команд: sending on a full channel. Повторите попытку.");
    EXPECT_EQ(tr_format("{} · ch {}", "CC 7", 1), "CC 7 · кан. 1");
}

TEST(Translation, BridgeTextsFollowTheLanguage) {
    install_bridge_translator();
    LanguageScope scope(Language::Russian);
    EXPECT_EQ(gui::tr("Untitled session"), "Без названия");
    set_language(Language::English);
    EXPECT_EQ(gui::tr("Untitled session"), "Untitled session");
}

// A refusal from below the window, as the window and the phone show it: framed by what did not
// happen, each piece of a library's message with values in it in Russian, a system's reason too,
// and what to do where the place takes no file; a message no pattern holds stays as it is.
TEST(Translation, RefusalsOfLibrariesAreFramedInTheWindowsLanguage) {
    install_bridge_translator();
    LanguageScope scope(Language::Russian);
    struct Case {
        std::string frame, reason, instead, shown;
    };
    for (const Case& c : std::vector<Case>{
             {"The project was not saved: {}", "cannot create file: /ro/p.orvo: Read-only file system",
              "Save it elsewhere with Save as (Ctrl+Shift+S).",
              "Проект не сохранён: не удалось создать файл /ro/p.orvo: файловая система только для чтения. "
              "Сохраните его в другом месте командой «Сохранить как» (Ctrl+Shift+S)."},
             {"The project was not saved: {}", "cannot create file: /a: b/p.orvo: Not a directory",
              "Save it elsewhere with Save as (Ctrl+Shift+S).",
              "Проект не сохранён: не удалось создать файл /a: b/p.orvo: не папка"},
             {"The mix was not exported: {}", "cannot write file: /full/mix.wav: No space left on device",
              "Choose another folder for the export.",
              "Микс не экспортирован: не удалось записать файл /full/mix.wav: на диске нет места. "
              "Выберите для экспорта другую папку."},
             {"No marker was added: {}", "a part already starts here", "", "Маркер не добавлен: здесь уже начинается часть"},
             {"No marker was added: {}", "too close to the part's edge for a marker", "",
              "Маркер не добавлен: слишком близко к краю части для маркера"},
         }) {
        EXPECT_EQ(gui::refusal(c.frame, c.reason, c.instead), c.shown) << c.reason;
    }
    EXPECT_EQ(gui::tr_message("track 99 not found"), "дорожка 99 не найдена");
    EXPECT_EQ(gui::tr_message("plugin insert 77 not found"), "вставка плагина 77 не найдена");
    EXPECT_EQ(gui::tr_message("audio import failed: source 2 (x.wav): No such file or directory"),
              "не удалось импортировать аудио: источник 2 (x.wav): нет такого файла или папки");
    EXPECT_EQ(gui::tr_message("a text no table holds: 12"), "a text no table holds: 12");
    // The frame first, then its reason: a pattern that begins with a value does not cut across them.
    EXPECT_EQ(gui::tr_message("invalid project: a time signature is 1..32 notes of 1/2, 1/4, 1/8, 1/16 or 1/32"),
              "проект этого не допускает: размер такта — от 1 до 32 долей по 1/2, 1/4, 1/8, 1/16 или 1/32");
    EXPECT_EQ(gui::tr_message("depth is 0..1"), "depth — от 0 до 1");
    set_language(Language::English);
    EXPECT_EQ(gui::refusal("No marker was added: {}", "a part already starts here"),
              "No marker was added: a part already starts here");
    EXPECT_EQ(gui::tr_message("track 99 not found"), "track 99 not found");
}

// Save as is offered where the place refused the file, whatever words the reason came in: by the
// error's number where the library kept it, else by the system's words, English or translated.
TEST(Translation, SaveAsIsOfferedForEveryPlaceThatRefusesTheFile) {
    install_bridge_translator();
    constexpr std::string_view kFrame = "The project was not saved: {}", kInstead = "Save it elsewhere with Save as (Ctrl+Shift+S).";
    for (const Language language : {Language::English, Language::Russian}) {
        LanguageScope scope(language);
        const std::string advice = " " + gui::tr(kInstead);
        for (const int number : {EPERM, EACCES, EROFS, ENOSPC, EDQUOT, EIO, ENOENT, EEXIST, ENOTDIR, EISDIR, ENAMETOOLONG}) {
            const bool place = number != EEXIST && number != ENOTDIR && number != EISDIR && number != ENAMETOOLONG;
            const std::string reason = "cannot create file: /папка/п.orvo: " + std::string(std::strerror(number));
            for (const std::string& shown : {gui::refusal(kFrame, reason, number, kInstead), gui::refusal(kFrame, reason, kInstead),
                                             gui::refusal(kFrame, gui::tr_message(reason), kInstead)})
                EXPECT_EQ(shown.ends_with(advice), place) << number << ": " << shown;
        }
        // A number the library kept decides over the words.
        EXPECT_FALSE(gui::refusal(kFrame, "Permission denied", EEXIST, kInstead).ends_with(advice));
        EXPECT_TRUE(gui::refusal(kFrame, "the file is gone", ENOENT, kInstead).ends_with(advice));
    }
}

// Texts a library composes reach the window through the table too: every line of an import's or
// an export's notes, the advice on a missing sound device, the clipping of an export, and the
// built-in instruments' parameters with their groups, value names and units.
TEST(Translation, TextsLibrariesComposeHaveRussianTexts) {
    install_bridge_translator();
    LanguageScope scope(Language::Russian);
    std::vector<core::TemplateText> texts;
    using Import = interchange::ImportNote;
    using Export = interchange::ExportNote;
    for (int kind = 0; kind <= static_cast<int>(Import::Kind::NoteExpressions); ++kind)
        texts.push_back(Import::named(static_cast<Import::Kind>(kind), "Bass", "EQ").parts());
    for (int kind = 0; kind <= static_cast<int>(Export::Kind::ChannelFeaturesLeftOut); ++kind) {
        texts.push_back(Export::named(static_cast<Export::Kind>(kind), "Bass", "EQ").parts());
        texts.push_back(Export::named(static_cast<Export::Kind>(kind), "Bass").parts());
    }
    texts.push_back(*graph::clipping_note(graph::ClipCount{3, 10}, 48000, 1.0));
    for (const core::TemplateText& text : texts) EXPECT_NE(gui::tr(text.pattern), text.pattern) << text.pattern;
    EXPECT_EQ(gui::tr_text(Import::counted(Import::Kind::Fades, 1).parts()), "фейды на клипах: 1");
    EXPECT_EQ(gui::tr_message("no default audio output device"),
              "нет аудиовыхода по умолчанию (`orvo devices` не находит ни одного); чтобы играть без звука, задайте "
              "DAW_AUDIO_HOST=null");

    for (const dsp::InstrumentEntry& instrument : dsp::builtin_instruments()) {
        std::vector<plugin::ParamInfo> params;
        for (const dsp::ParamSpec& spec : dsp::instrument_param_table(instrument)) {
            EXPECT_NE(gui::tr(spec.name), spec.name) << spec.name;
            EXPECT_NE(gui::tr(spec.group), spec.group) << spec.group;
            for (double v = spec.min; v <= spec.max; v += std::max(1.0, (spec.max - spec.min) / 7)) {
                const std::string value = dsp::param_value_to_text(spec, v);
                const std::string shown = gui::tr_param_value(value);
                EXPECT_FALSE(std::regex_search(shown, std::regex("[A-Za-z]"))) << value << " shows as " << shown;
            }
        }
    }
    std::vector<plugin::ParamInfo> outside{{.id = 1, .name = "Cutoff", .module = "Filter", .text = "6.00 kHz"}};
    std::vector<plugin::ParamInfo> builtin = outside;
    gui::translate_params("com.example.synth", outside);
    gui::translate_params("com.plovatek.synth", builtin);
    EXPECT_EQ(outside[0].name + outside[0].module + *outside[0].text, "CutoffFilter6.00 kHz");
    EXPECT_EQ(builtin[0].name + " · " + builtin[0].module + " · " + *builtin[0].text, "Частота среза · Фильтр · 6.00 кГц");
}

TEST(TranslationDeathTest, EnglishNeverBuildsTheMap) {
    // A fresh process, so that no earlier test has built the map already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            set_language(Language::English);
            for (int i = 0; i < 3; ++i) (void)tr("Name");
            const bool before = translation_map_built();
            set_language(Language::Russian);
            (void)tr("Name");
            std::exit(!before && translation_map_built() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace daw::shell
