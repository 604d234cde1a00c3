// The phone panel's texts while the server is off, on without and with an address, and the
// settings a start uses.
#include <gtest/gtest.h>

#include <algorithm>

#include "mixer/phone_panel.hpp"
#include "shell/translation.hpp"

using namespace daw::mixer;

namespace {
// Drops colour and size and keeps the order, so a whole block can be compared as plain strings;
// the tests look at colour and size separately where they matter.
std::vector<std::string> texts(const std::vector<PhoneLine>& lines) {
    std::vector<std::string> out;
    for (const PhoneLine& l : lines) out.push_back(l.text);
    return out;
}
}  // namespace

TEST(PhonePanel, OffOnAndTheError) {
    // No status at all means the server is off. The error then comes after the fixed sentence, so
    // it is the last line above the QR place.
    PhonePanel off = phone_panel(std::nullopt, "0042", std::string("Port 8740 is not available: in use"));
    EXPECT_EQ(texts(off.above), (std::vector<std::string>{
                                    "Off. A phone can be a keyboard, drum pads and a mixer for this window.",
                                    "Port 8740 is not available: in use"}));
    // Slot 22 is also the colour of the missing-address line and of the refused-codes line below.
    EXPECT_EQ(off.above.back().colour, 22);
    // The code "0042" was passed in, yet while the server is off neither a QR text nor a code line
    // appears.
    EXPECT_FALSE(off.qr_text);
    EXPECT_TRUE(off.below.empty());

    daw::remote::RemoteStatus status;
    // A port without an address leaves a phone nothing to open, so a warning takes the place of
    // the QR text, while the code and the count are still listed.
    status.port = 8741;
    PhonePanel bare = phone_panel(status, "0042", std::nullopt);
    EXPECT_EQ(bare.above.front(), (PhoneLine{"No network address found: is the computer on Wi-Fi or Ethernet?", 22, 12.0f}));
    EXPECT_FALSE(bare.qr_text);
    EXPECT_EQ(bare.below[0], (PhoneLine{"Code 0042", 16, 14.0f}));
    EXPECT_EQ(bare.below[1].text, "Phones connected: 0");

    // The same status is filled in further, so the port 8741 set above is the one that reappears
    // in the OSC text.
    status.addresses = {"http://10.0.0.5:8741"};
    status.page_url = "http://10.0.0.5:8741/#0042";
    status.paired = 2;
    status.osc = true;
    status.log = {"  1.0 s  paired 10.0.0.7"};
    PhonePanel on = phone_panel(status, "0042", std::nullopt);
    EXPECT_EQ(texts(on.above), (std::vector<std::string>{"Scan with the phone's camera:"}));
    EXPECT_EQ(on.qr_text, "http://10.0.0.5:8741/#0042");
    const auto below = texts(on.below);
    // Must stop the test on failure: begin() + 5 past the end would be undefined. Six lines are
    // required but five compared, so what follows the log line is left open here.
    ASSERT_GE(below.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(below.begin(), below.begin() + 5),
              (std::vector<std::string>{"http://10.0.0.5:8741", "Code 0042",
                                        "Phones connected: 2 \xC2\xB7 OSC on UDP port 8741", "Requests (newest last):",
                                        "  1.0 s  paired 10.0.0.7"}));
    // Index 4 is the log entry, set smaller (10) than the code line (14).
    EXPECT_EQ(on.below[4].size, 10.0f);
}

TEST(PhonePanel, SaysWhyTypedCodesAreRefusedAndWhatAllowsThemAgain) {
    daw::remote::RemoteStatus status;
    // The baseline with no refusal: the phone count sits at index 1, the place the warning takes
    // once a refusal count is set.
    const auto plain = texts(phone_panel(status, "0042", std::nullopt).below);
    ASSERT_GE(plain.size(), 2u);
    EXPECT_EQ(plain[0], "Code 0042");
    EXPECT_EQ(plain[1], "Phones connected: 0");
    // The number is carried into the sentence, so 20 here must read "after 20 wrong ones" below.
    status.typed_codes_refused_after = 20;
    const PhonePanel refused = phone_panel(status, "0042", std::nullopt);
    ASSERT_GE(refused.below.size(), 2u);
    EXPECT_EQ(refused.below[1], (PhoneLine{"Typed codes are refused after 20 wrong ones. \"New code\" allows them "
                                           "again; until then the QR code and the phones paired still pair.",
                                           22, 12.0f}));
}

TEST(PhonePanel, AFirstStartDrawsACodeAndKeepsItAfterwards) {
    daw::shell::Settings settings;
    settings.phone_port = 9000;
    settings.phone_enabled = true;
    bool made = false;
    // The settings are passed by reference and written to: the code drawn here is stored in
    // phone_code, and made reports that the caller has something new to save.
    const auto first = phone_remote_settings(settings, made);
    EXPECT_TRUE(made);
    ASSERT_EQ(first.code.size(), 4u);
    // The code is kept as text, so one with leading zeros such as "0042" stays four characters
    // long.
    EXPECT_EQ(first.code.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(settings.phone_code, first.code);
    EXPECT_EQ(first.port, 9000);
    EXPECT_TRUE(first.osc);
    // The phone is welcomed in the window's language of the moment it pairs.
    const daw::shell::Language before = daw::shell::language();
    daw::shell::set_language(daw::shell::Language::Russian);
    // lang is called anew for each answer, so the one settings object made above gives "ru" and
    // then "en".
    EXPECT_EQ(first.lang(), "ru");
    daw::shell::set_language(daw::shell::Language::English);
    EXPECT_EQ(first.lang(), "en");
    // The language is shared by the whole process; putting it back keeps the tests that run
    // afterwards from seeing English by accident.
    daw::shell::set_language(before);
    // The second call finds the code stored by the first one. made is still true from before, so
    // the call itself has to set it to false.
    const auto again = phone_remote_settings(settings, made);
    EXPECT_FALSE(made);
    EXPECT_EQ(again.code, first.code);
}

TEST(PhonePanel, SaysWhoCanUseOscAndHandsTheServerTheListedSenders) {
    daw::shell::Settings settings;
    settings.phone_code = "0042";
    settings.phone_enabled = true;
    settings.phone_osc_senders = " 192.168.1.20, fd00::5;studio-pc  10.0.0.300 ";
    const OscSenderList list = osc_sender_list(settings.phone_osc_senders);
    EXPECT_EQ(list.addresses, (std::vector<std::string>{"192.168.1.20", "fd00::5"}));
    EXPECT_EQ(list.not_addresses, (std::vector<std::string>{"studio-pc", "10.0.0.300"}));
    bool made = false;
    const auto server = phone_remote_settings(settings, made);
    // The server gets the parsed addresses, not the typed text; the rejected entries show up in
    // the access lines instead.
    EXPECT_EQ(server.osc_senders, list.addresses);
    EXPECT_FALSE(server.osc_record_undo);
    EXPECT_EQ(osc_access_lines(settings),
              (std::vector<std::string>{"OSC asks for no code. Who can use it: programs on this computer, 192.168.1.20, "
                                        "fd00::5 and the phones paired since the remote started; nobody else.",
                                        "Not IP addresses, left out: studio-pc, 10.0.0.300", "OSC may not record or undo."}));
    settings.phone_osc_senders.clear();
    settings.phone_osc_edits = true;
    EXPECT_TRUE(phone_remote_settings(settings, made).osc_record_undo);
    // The sentence on recording and undo comes last, so back() finds it however many lines precede
    // it.
    EXPECT_EQ(osc_access_lines(settings).back(), "OSC may also record and undo.");

    daw::remote::RemoteStatus status;
    status.osc = true;
    // The access lines go in as the optional fourth argument. The search by text leaves their
    // place among the other lines open.
    const auto below = texts(phone_panel(status, "0042", std::nullopt, osc_access_lines(settings)).below);
    EXPECT_NE(std::find(below.begin(), below.end(), "OSC may also record and undo."), below.end());
}
