/*
 * Builds the phone panel's text and the server's start settings from plain values, without
 * drawing. phone_panel turns a status into coloured lines on either side of the QR code, with the
 * lines from osc_access_lines among them. Both osc_access_lines and phone_remote_settings run the
 * typed sender list through osc_sender_list, so the addresses shown to the user and those given to
 * the server come from the same split.
 */
#include "mixer/phone_panel.hpp"

#include <arpa/inet.h>

#include "shell/translation.hpp"

namespace daw::mixer {

PhonePanel phone_panel(const std::optional<remote::RemoteStatus>& status, std::string_view code,
                       const std::optional<std::string>& error, const std::vector<std::string>& osc_access) {
    PhonePanel panel;
    std::vector<PhoneLine>* lines = &panel.above;
    // `lines` is captured by reference, so the same lambda fills `below` once the pointer is moved
    // there.
    auto add = [&](std::string text, int colour, float size) { lines->push_back({std::move(text), colour, size}); };
    if (!status) {
        add(std::string(shell::tr("Off. A phone can be a keyboard, drum pads and a mixer for this window.")), 14, 12.0f);
    } else {
        // Without a page address `qr_text` stays empty, and a line in colour 22 takes the place of
        // the scan prompt.
        if (!status->page_url) {
            add(std::string(shell::tr("No network address found: is the computer on Wi-Fi or Ethernet?")), 22, 12.0f);
        } else {
            add(std::string(shell::tr("Scan with the phone's camera:")), 13, 12.0f);
            panel.qr_text = status->page_url;
        }
        lines = &panel.below;
        for (const std::string& address : status->addresses) add(address, 12, 14.0f);
        add(shell::tr_format("Code {}", code), 16, 14.0f);
        // The warning appears only when the status carries a limit, which is also the number put
        // into the text.
        if (status->typed_codes_refused_after)
            add(shell::tr_format("Typed codes are refused after {} wrong ones. \"New code\" allows them again; until "
                                 "then the QR code and the phones paired still pair.",
                                 *status->typed_codes_refused_after),
                22, 12.0f);
        std::string phones = shell::tr_format("Phones connected: {}", status->paired);
        if (status->osc) phones += shell::tr_format(" · OSC on UDP port {}", status->port);
        add(std::move(phones), 13, 12.0f);
        if (status->osc)
            for (const std::string& line : osc_access) add(line, 13, 11.0f);
        if (!status->log.empty()) {
            add(std::string(shell::tr("Requests (newest last):")), 14, 11.0f);
            for (const std::string& line : status->log) add(line, 14, 10.0f);
        }
        add(std::string(shell::tr("The phone must be on the same Wi-Fi. If a firewall runs here, let Sonavel's port "
                                  "through on private networks.")),
            14, 12.0f);
        add(std::string(shell::tr("Android 17 and later: if the page does not open, allow the browser \"Nearby devices\" "
                                  "(local network): Settings \xE2\x86\x92 Apps \xE2\x86\x92 Chrome \xE2\x86\x92 Permissions.")),
            14, 12.0f);
    }
    // The error follows whichever list is current: last in `above` while the server is off, last
    // in `below` while it runs.
    if (error) add(*error, 22, 12.0f);
    return panel;
}

remote::RemoteSettings phone_remote_settings(shell::Settings& settings, bool& code_made) {
    // The flag is written on each call, so whatever the caller had in it is lost. When it comes
    // back true, `settings` was changed and needs saving, or the next start would draw another
    // code.
    code_made = settings.phone_code.empty();
    if (code_made) {
        settings.phone_code = remote::make_pairing_code();
        // The count belongs to the code it was made against, so a new code starts from zero.
        settings.phone_wrong_codes = 0;
    }
    remote::RemoteSettings out;
    out.code = settings.phone_code;
    out.wrong_codes_taken = settings.phone_wrong_codes;
    out.port = settings.phone_port;
    out.osc = settings.phone_enabled;
    // Only the pieces that parse as IP addresses reach the server; the others appear just in
    // osc_access_lines.
    out.osc_senders = osc_sender_list(settings.phone_osc_senders).addresses;
    out.osc_record_undo = settings.phone_osc_edits;
    // A callable rather than a string, so the language is looked up at each call and a later
    // switch is picked up.
    out.lang = [] { return std::string(shell::language_code(shell::language())); };
    return out;
}

OscSenderList osc_sender_list(std::string_view text) {
    OscSenderList out;
    std::size_t at = 0;
    while (at < text.size()) {
        // With no separator left, find_first_of gives npos, and the min turns it into the end of
        // the text.
        const std::size_t end = std::min(text.find_first_of(", \t;", at), text.size());
        const std::string piece(text.substr(at, end - at));
        at = end + 1;
        if (piece.empty()) continue;
        // Sixteen bytes hold an IPv6 address, the larger of the two; the parsed bytes are not
        // used, only whether parsing worked. Host names and addresses with a port fail both forms.
        unsigned char bytes[16];
        const bool ip = ::inet_pton(AF_INET, piece.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, piece.c_str(), bytes) == 1;
        (ip ? out.addresses : out.not_addresses).push_back(piece);
    }
    return out;
}

std::vector<std::string> osc_access_lines(const shell::Settings& settings) {
    const OscSenderList list = osc_sender_list(settings.phone_osc_senders);
    std::vector<std::string> lines;
    // This computer heads the list, so the sentence is complete even when no address was typed.
    std::string who(shell::tr("programs on this computer"));
    for (const std::string& address : list.addresses) who += ", " + address;
    lines.push_back(shell::tr_format("OSC asks for no code. Who can use it: {} and the phones paired since the remote "
                                     "started; nobody else.",
                                     who));
    if (!list.not_addresses.empty()) {
        std::string bad;
        for (const std::string& piece : list.not_addresses) bad += (bad.empty() ? "" : ", ") + piece;
        lines.push_back(shell::tr_format("Not IP addresses, left out: {}", bad));
    }
    lines.push_back(std::string(settings.phone_osc_edits ? shell::tr("OSC may also record and undo.")
                                                         : shell::tr("OSC may not record or undo.")));
    return lines;
}

}  // namespace daw::mixer
