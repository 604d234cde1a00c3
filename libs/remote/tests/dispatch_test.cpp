#include <gtest/gtest.h>

#include <fmt/format.h>

#include "remote/messages.hpp"
#include "remote/server.hpp"

namespace daw::remote {
namespace {

std::string command_of(std::string_view text) {
    auto m = parse_phone_message(text);
    if (!m) return "dropped";
    if (!std::holds_alternative<RemoteAction>(*m)) return "view/video/touch";
    const RemoteAction& a = std::get<RemoteAction>(*m);
    if (auto c = plain_action_command(a)) return std::string(gui::command_name(c->index()));
    if (std::holds_alternative<act::Midi>(a)) return "midi";
    if (auto* w = std::get_if<act::Watch>(&a)) return w->insert ? "watch " + std::to_string(*w->insert) : "watch none";
    if (std::holds_alternative<act::Play>(a)) return "play";
    return "other";
}

TEST(PhoneMessages, OnlyWellFormedMessagesBecomeCommands) {
    struct Case {
        std::string text;
        std::string command;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"t":"fader","track":2,"db":-6})", "MoveFader"},
             {R"({"t":"fader","track":2.0,"db":-6})", "dropped"},
             {R"({"t":"fader","track":-2,"db":-6})", "dropped"},
             {R"({"t":"fader","track":2,"db":1e400})", "dropped"},
             {R"({"t":"fader","track":2,"db":"-6"})", "dropped"},
             {R"({"t":"fader","track":18446744073709551615,"db":0})", "MoveFader"},
             {R"({"t":"mute","track":1,"on":1})", "dropped"},
             {R"({"t":"mute","track":1,"on":true})", "SetTrackMuted"},
             {R"({"t":"param","insert":1,"id":4294967295,"v":0.5})", "SetPluginParameter"},
             {R"({"t":"param","insert":1,"id":4294967296,"v":0.5})", "dropped"},
             {R"({"t":"input","name":"Mic","first":0})", "dropped"},
             {R"({"t":"input","name":"Mic","first":0,"channels":65536})", "dropped"},
             {R"({"t":"input","name":null})", "SetAudioInput"},
             {R"({"t":"midi","d":[144,60,100]})", "midi"},
             {R"({"t":"midi","d":[60,60]})", "dropped"},
             {R"({"t":"midi","d":[144,256]})", "dropped"},
             {R"({"t":"midi","d":[144,60,1,2]})", "dropped"},
             {R"({"t":"midi","d":[]})", "dropped"},
             {R"({"t":"addPlugin","track":1,"path":"/usr/lib/clap/x.clap","id":"x"})", "AddPluginInsert"},
             {R"({"t":"addPlugin","track":1,"path":"/usr/lib/clap/x.clap"})", "dropped"},
             {R"({"t":"watch","insert":null})", "watch none"},
             {R"({"t":"watch","insert":7})", "watch 7"},
             {R"({"t":"watch"})", "dropped"},
             {R"({"t":"send","track":1,"target":2,"db":-10,"pre":"yes"})", "SetSend"},
             {R"({"t":"play","extra":[1,2]})", "play"},
             {R"({"t":"hello","code":"1234"})", "dropped"},
             {R"({"t":"PLAY"})", "dropped"},
             {R"([{"t":"play"}])", "dropped"},
             {R"({"t":1})", "dropped"},
             {"not json", "dropped"},
             {R"({"t":"view","insert":7,"w":50})", "view/video/touch"},
             {R"({"t":"touch","insert":7,"x":0.5,"y":0.5,"k":"pinch"})", "dropped"},
         }) {
        EXPECT_EQ(command_of(c.text), c.command) << c.text;
    }
}

TEST(PhoneMessages, DeepNestingIsDroppedWithoutHarm) {
    std::string deep(30000, '[');
    deep += std::string(30000, ']');
    EXPECT_EQ(command_of(R"({"t":"play","x":)" + deep + "}"), "play");
    EXPECT_EQ(command_of(std::string(30000, '[')), "dropped");
}

TEST(PhoneMessages, ViewAndVideoSizesAreLimited) {
    auto view = std::get<ViewRequest>(*parse_phone_message(R"({"t":"view","insert":7,"w":50})"));
    EXPECT_EQ(view.width, 160u);
    EXPECT_EQ(*view.insert, 7u);
    auto video = std::get<VideoRequest>(*parse_phone_message(R"({"t":"video","w":5000})"));
    EXPECT_EQ(*video.size, 1920u);
    EXPECT_FALSE(std::get<VideoRequest>(*parse_phone_message(R"({"t":"video","w":null})")).size);
    auto touch = std::get<TouchRequest>(*parse_phone_message(R"({"t":"touch","insert":7,"x":0.5,"y":0.5,"k":"wheel","d":-25})"));
    EXPECT_EQ(touch.wheel_steps, -10);
}

TEST(HeldNotes, ReleasesNotesThenPedalsInOrder) {
    HeldNotes held;
    for (const std::vector<std::uint8_t>& m : std::vector<std::vector<std::uint8_t>>{
             {0x91, 64, 100}, {0x90, 60, 100}, {0x90, 62, 100}, {0x90, 62, 0}, {0xB1, 64, 127}, {0xB0, 64, 64},
             {0x80, 61}, {0x90, 67, 90}, {0x80, 67}})
        update_held_notes(held, m);
    const std::vector<std::vector<std::uint8_t>> expected{{0x80, 60, 0}, {0x81, 64, 0}, {0xB0, 64, 0}, {0xB1, 64, 0}};
    EXPECT_EQ(held_note_releases(held), expected);
}

// No pause for a refusal. The process counts wrong typed codes per code, so a test that sends
// many gives each server a code of its own.
RemoteSettings quick_settings(std::chrono::milliseconds lockout, std::string code = "0042") {
    RemoteSettings s;
    s.code = std::move(code);
    s.limits.wrong_code_pause = std::chrono::milliseconds(0);
    s.limits.lockout = lockout;
    return s;
}

std::string own_code() {
    static int next = 1000;
    return std::to_string(next++);
}

std::string address_number(int n) { return "10.1." + std::to_string(n / 256) + "." + std::to_string(n % 256); }

TEST(Pairing, WrongCodesBackOffPerAddressAndNeverBlockACleanOne) {
    auto [tx, rx] = gui::make_channel<gui::GuiCommand>(4);
    struct Case {
        std::vector<std::pair<std::string, int>> wrong;  // (address, wrong codes sent from it)
        std::string then_from;                           // the right code is sent from here
        bool pairs;
    };
    for (const Case& c : std::vector<Case>{
             {{}, "10.0.0.2", true},
             {{{"10.0.0.9", 9}}, "10.0.0.9", true},    // below the limit
             {{{"10.0.0.9", 10}}, "10.0.0.9", false},  // locked out
             {{{"10.0.0.9", 10}}, "10.0.0.2", true},   // others are not
             {{{"10.0.0.9", 500}}, "10.0.0.2", true},  // a locked-out address spends no more of the code
             {{{"10.0.0.8", 9}, {"10.0.0.9", 10}}, "10.0.0.2", true},
             {{{"fe80::9", 10}}, "fe80::2", true},
         }) {
        RemoteServer server(quick_settings(std::chrono::hours(1), own_code()), tx);
        const std::string wrong = server.settings().code == "9999" ? "9998" : "9999";
        for (const auto& [address, count] : c.wrong)
            for (int i = 0; i < count; ++i) EXPECT_FALSE(server.check_pairing_code(wrong, address));
        EXPECT_EQ(server.check_pairing_code(" " + server.settings().code + "\t", c.then_from), c.pairs) << c.then_from;
    }
    // The lock-out ends; an address that paired starts afresh.
    RemoteServer after(quick_settings(std::chrono::milliseconds(0)), tx);
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(after.check_pairing_code("9999", "10.0.0.9"));
    EXPECT_TRUE(after.check_pairing_code("0042", "10.0.0.9"));
    EXPECT_NE(after.status().log.back().find("pairing locked for 10.0.0.9"), std::string::npos);
    for (std::string_view wrong : {"", "42", "0043", "00420", "0042x"}) EXPECT_FALSE(after.check_pairing_code(wrong, "10.0.0.3"));
}

TEST(Pairing, TheSecretAndTokensPairWhereTheCodeIsLockedOut) {
    auto [tx, rx] = gui::make_channel<gui::GuiCommand>(4);
    RemoteServer server(quick_settings(std::chrono::hours(1)), tx);
    const std::string secret = server.settings().secret;
    EXPECT_EQ(secret.size(), 32u);  // 128 bits in hexadecimal
    EXPECT_NE(secret, RemoteServer(quick_settings(std::chrono::hours(1)), tx).settings().secret);
    EXPECT_NE(server.status().page_url.value_or("#" + secret).find("#" + secret), std::string::npos);
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(server.check_pairing_code("9999", "10.0.0.9"));
    EXPECT_EQ(server.check_pairing(secret, {}, "10.0.0.9"), RemoteServer::Pairing::New);
    const std::string token = server.issue_token();
    EXPECT_EQ(server.check_pairing({}, token, "10.0.0.9"), RemoteServer::Pairing::Returning);
    EXPECT_EQ(server.check_pairing({}, token + "0", "10.0.0.8"), RemoteServer::Pairing::Refused);
    EXPECT_EQ(server.check_pairing({}, secret, "10.0.0.8"), RemoteServer::Pairing::Refused);  // the secret is no token
    // Another start with the same code keeps the tokens; a new code drops them.
    RemoteServer restarted(quick_settings(std::chrono::hours(1)), tx);
    EXPECT_EQ(restarted.check_pairing({}, token, "10.0.0.9"), RemoteServer::Pairing::Returning);
    RemoteServer new_code(quick_settings(std::chrono::hours(1), "7777"), tx);
    EXPECT_EQ(new_code.check_pairing({}, token, "10.0.0.9"), RemoteServer::Pairing::Refused);
}

// A guesser who sends every code from an address of its own: the code pairs only when it is
// among the first 20 sent, so at most 20 of the 10,000 codes can be found in a code's life.
TEST(Pairing, ACodeTakesTwentyWrongTypedCodesInAllFromEveryAddress) {
    auto [tx, rx] = gui::make_channel<gui::GuiCommand>(4);
    for (const auto& [code, found] : std::vector<std::pair<std::string, bool>>{{"0019", true}, {"0020", false}}) {
        RemoteServer server(quick_settings(std::chrono::hours(1), code), tx);
        bool paired = false;
        for (int n = 0; n < 10'000 && !paired; ++n) paired = server.check_pairing_code(fmt::format("{:04}", n), address_number(n));
        EXPECT_EQ(paired, found) << code;
    }
}

TEST(Pairing, PastItsWrongCodesOnlyANewCodeTakesTypedCodesAgain) {
    auto [tx, rx] = gui::make_channel<gui::GuiCommand>(4);
    const std::string code = own_code();
    RemoteServer server(quick_settings(std::chrono::hours(1), code), tx);
    const std::string token = server.issue_token();
    // Texts that cannot be the code (another length, an old page's secret) spend none of its tries.
    for (int n = 0; n < 100; ++n) EXPECT_FALSE(server.check_pairing_code(n % 2 ? "123" : make_pairing_secret(), address_number(n)));
    for (int n = 0; n < 10; ++n) EXPECT_FALSE(server.check_pairing_code("abcd", address_number(n)));
    EXPECT_TRUE(server.check_pairing_code(code, "10.2.0.1"));  // a right code between them resets nothing
    for (int n = 10; n < 19; ++n) EXPECT_FALSE(server.check_pairing_code("abcd", address_number(n)));
    EXPECT_FALSE(server.status().typed_codes_refused_after);
    EXPECT_TRUE(server.check_pairing_code(code, "10.2.0.2"));  // one short
    EXPECT_FALSE(server.check_pairing_code("abcd", address_number(19)));
    EXPECT_EQ(server.status().typed_codes_refused_after, 20u);
    EXPECT_NE(server.status().log.back().find("typed codes refused: 20 wrong codes"), std::string::npos);
    EXPECT_FALSE(server.check_pairing_code(code, "10.2.0.3"));
    EXPECT_EQ(server.check_pairing(server.settings().secret, {}, "10.2.0.3"), RemoteServer::Pairing::New);
    EXPECT_EQ(server.check_pairing({}, token, "10.2.0.3"), RemoteServer::Pairing::Returning);
    // A restart with the same code (another port, OSC switched) keeps the count; a new code does not.
    RemoteServer restarted(quick_settings(std::chrono::milliseconds(0), code), tx);
    EXPECT_FALSE(restarted.check_pairing_code(code, "10.2.0.4"));
    EXPECT_EQ(restarted.status().typed_codes_refused_after, 20u);
    const std::string fresh = own_code();
    RemoteServer renewed(quick_settings(std::chrono::hours(1), fresh), tx);
    EXPECT_FALSE(renewed.status().typed_codes_refused_after);
    EXPECT_TRUE(renewed.check_pairing_code(fresh, "10.2.0.4"));
    EXPECT_EQ(wrong_typed_codes(code), 20u);  // what the settings keep for the next start
}

// A new start of the window brings the count its settings kept: the code's tries last its life.
TEST(Pairing, TheWrongCodesAKeptCodeTookBeforeStillCount) {
    auto [tx, rx] = gui::make_channel<gui::GuiCommand>(4);
    for (const auto& [before, tries_left] : std::vector<std::pair<std::uint32_t, int>>{{0, 20}, {15, 5}, {20, 0}, {400, 0}}) {
        const std::string code = own_code();
        RemoteSettings settings = quick_settings(std::chrono::hours(1), code);
        settings.wrong_codes_taken = before;
        RemoteServer server(std::move(settings), tx);
        int refused = 0;
        while (!server.status().typed_codes_refused_after && refused < 30)
            EXPECT_FALSE(server.check_pairing_code("abcd", address_number(refused++)));
        EXPECT_EQ(refused, tries_left) << before;
        EXPECT_FALSE(server.check_pairing_code(code, "10.3.0.1")) << before;
        EXPECT_EQ(server.check_pairing(server.settings().secret, {}, "10.3.0.1"), RemoteServer::Pairing::New);
    }
}

TEST(Slots, ANewcomerClosesTheRefusedThenTheQuietAndNeverOneBeingAnswered) {
    using namespace std::chrono_literals;
    using S = UnpairedStage;
    RemoteLimits limits;  // quiet after 2 s; at twice the cap after 50 ms for a request, 250 ms for a hello
    struct Case {
        std::vector<UnpairedSlot> slots;  // beside a cap of 3; a silence of 0: its bytes wait to be read
        SlotChoice choice;
    };
    for (const Case& c : std::vector<Case>{
             {{{S::Request, 9s}, {S::Hello, 8s}}, {true, std::nullopt}},            // below the cap
             {{{S::Request, 9s}, {S::Refused, 1ms}, {S::Refused, 5ms}}, {true, 2}},  // refused first, earliest first
             {{{S::Answering, 9s}, {S::Hello, 3s}, {S::Request, 5s}}, {true, 2}},    // then the quiet longest
             {{{S::Answering, 9s}, {S::Answering, 9s}, {S::Hello, 1s}}, {true, std::nullopt}},  // room beyond
             // At twice the cap one quiet for its stage's short while gives way; one that has
             // spoken or is being answered, never.
             {{{S::Request, 0s}, {S::Hello, 300ms}, {S::Answering, 9s}, {S::Request, 60ms}, {S::Request, 0s},
               {S::Answering, 1s}},
              {true, 1}},
             {{{S::Request, 0s}, {S::Hello, 200ms}, {S::Answering, 9s}, {S::Request, 60ms}, {S::Request, 0s},
               {S::Answering, 1s}},
              {true, 3}},
             {{{S::Request, 0s}, {S::Answering, 9s}, {S::Hello, 200ms}, {S::Request, 40ms}, {S::Answering, 1s},
               {S::Hello, 0s}},
              {false, std::nullopt}},
             // Then one whose request or first message trickles in byte by byte, the longest
             // waiting once it has waited a second; one being answered, never.
             {{{S::Request, 10ms, 3s}, {S::Answering, 9s, 9s}, {S::Hello, 20ms, 4s}, {S::Request, 10ms, 2s},
               {S::Answering, 1s, 9s}, {S::Hello, 0s, 0s}},
              {true, 2}},
             {{{S::Request, 10ms, 900ms}, {S::Answering, 9s, 9s}, {S::Hello, 20ms, 500ms}, {S::Request, 0s, 0s},
               {S::Answering, 1s, 9s}, {S::Hello, 0s, 0s}},
              {false, std::nullopt}},
         }) {
        const SlotChoice got = choose_slot(c.slots, 3, limits);
        EXPECT_EQ(got.admit, c.choice.admit);
        EXPECT_EQ(got.close, c.choice.close);
    }
}

TEST(Osc, OnlyThisComputerAndListedSendersAreHeard) {
    auto [tx, rx] = gui::make_channel<gui::GuiCommand>(4);
    RemoteSettings settings = quick_settings(std::chrono::hours(1));
    settings.osc_senders = {" 192.168.1.20 ", "FD00:0::5"};
    RemoteServer server(settings, tx);
    for (const auto& [address, heard] : std::vector<std::pair<std::string, bool>>{
             {"127.0.0.1", true}, {"127.3.2.1", true}, {"::1", true}, {"192.168.1.20", true}, {"fd00::5", true},
             {"192.168.1.21", false}, {"10.0.0.1", false}, {"fe80::1", false}, {"8.8.8.8", false}})
        EXPECT_EQ(server.osc_sender_allowed(address), heard) << address;
    server.remember_paired_address("10.0.0.1");  // a phone paired from there
    EXPECT_TRUE(server.osc_sender_allowed("10.0.0.1"));
}

TEST(Pairing, CodesAreFourUniformDigits) {
    std::array<int, 10> first_digit{};
    for (int i = 0; i < 2000; ++i) {
        const std::string code = make_pairing_code();
        ASSERT_EQ(code.size(), 4u);
        ASSERT_TRUE(std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }));
        ++first_digit[static_cast<std::size_t>(code[0] - '0')];
    }
    for (int n : first_digit) EXPECT_GT(n, 100);  // 200 expected each; far below means a bias
}

TEST(Apply, SendsBoxedCommandsAndSaysWhenTheWorkerIsBusy) {
    auto [tx, rx] = gui::make_channel<gui::GuiCommand>(2);
    RemoteServer server(quick_settings(std::chrono::hours(1)), tx);
    std::vector<std::vector<std::uint8_t>> midi;
    server.set_midi_link([&](const std::vector<std::uint8_t>& bytes) { midi.push_back(bytes); });

    EXPECT_TRUE(server.apply(act::Pause{}));  // not playing: nothing to do
    EXPECT_TRUE(server.apply(act::Fader{3, -6.0}));
    EXPECT_TRUE(server.apply(act::Play{}));
    EXPECT_FALSE(server.apply(act::Stop{}));  // the channel is full
    EXPECT_TRUE(server.apply(act::Midi{{0x90, 60, 100}}));  // MIDI never waits for the worker
    EXPECT_EQ(midi.size(), 1u);

    auto first = rx.try_recv();
    ASSERT_TRUE(first);
    auto& boxed = std::get<gui::cmd::Boxed>(first->value);
    auto& fader = std::get<gui::cmd::MoveFader>(boxed.inner->value);
    EXPECT_EQ(fader.target, model::MidiTarget::gain(model::TrackId{3}));
    EXPECT_EQ(fader.value, -6.0);
    EXPECT_TRUE(std::holds_alternative<gui::cmd::PlayPause>(std::get<gui::cmd::Boxed>(rx.try_recv()->value).inner->value));

    server.set_playing(true);
    EXPECT_TRUE(server.apply(act::Play{}));
    EXPECT_FALSE(rx.try_recv());
}

TEST(Apply, APluginIsAddedOnlyByItsCatalogueEntry) {
    auto [tx, rx] = gui::make_channel<gui::GuiCommand>(8);
    RemoteServer server(quick_settings(std::chrono::hours(1)), tx);
    server.set_catalog({{"/usr/lib/clap/eq.clap", "com.example.eq"}});
    for (const act::AddPlugin& sent : std::vector<act::AddPlugin>{
             {1, "/tmp/evil.clap", "com.example.eq"},
             {1, "/usr/lib/clap/eq.clap", "com.example.other"},
             {1, "/usr/lib/clap/../clap/eq.clap", "com.example.eq"}}) {
        EXPECT_TRUE(server.apply(sent));  // dropped, not "busy"
        EXPECT_FALSE(rx.try_recv()) << sent.path;
    }
    EXPECT_TRUE(server.apply(act::AddPlugin{1, "/usr/lib/clap/eq.clap", "com.example.eq"}));
    auto command = rx.try_recv();
    ASSERT_TRUE(command);
    auto& add = std::get<gui::cmd::AddPluginInsert>(std::get<gui::cmd::Boxed>(command->value).inner->value);
    EXPECT_EQ(add.bundle, "/usr/lib/clap/eq.clap");
    EXPECT_EQ(add.plugin_id, "com.example.eq");
}

TEST(Publishing, AnUnchangedTextKeepsItsVersion) {
    auto [tx, rx] = gui::make_channel<gui::GuiCommand>(2);
    RemoteServer server(quick_settings(std::chrono::hours(1)), tx);
    server.publish("state", "a");
    server.publish("arrange", "b");
    server.publish("state", "a");
    server.publish("state", "c");
    const auto published = server.published();
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[0].key, "state");
    EXPECT_EQ(*published[0].text, "c");
    EXPECT_EQ(published[0].version, 2u);
    EXPECT_EQ(published[1].version, 1u);
    for (int i = 0; i < 7; ++i) server.log("line " + std::to_string(i));
    const auto log = server.status().log;
    ASSERT_EQ(log.size(), 6u);
    EXPECT_TRUE(log.front().ends_with(" s  line 1"));
    EXPECT_EQ(log.back().substr(6, 4), " s  ");
}

}  // namespace
}  // namespace daw::remote
