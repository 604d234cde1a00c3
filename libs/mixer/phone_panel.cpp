#include "mixer/phone_panel.hpp"

#include "shell/translation.hpp"

namespace daw::mixer {

PhonePanel phone_panel(const std::optional<remote::RemoteStatus>& status, std::string_view code,
                       const std::optional<std::string>& error) {
    PhonePanel panel;
    std::vector<PhoneLine>* lines = &panel.above;
    auto add = [&](std::string text, int colour, float size) { lines->push_back({std::move(text), colour, size}); };
    if (!status) {
        add(std::string(shell::tr("Off. A phone can be a keyboard, drum pads and a mixer for this window.")), 14, 12.0f);
    } else {
        if (!status->page_url) {
            add(std::string(shell::tr("No network address found: is the computer on Wi-Fi or Ethernet?")), 22, 12.0f);
        } else {
            add(std::string(shell::tr("Scan with the phone's camera:")), 13, 12.0f);
            panel.qr_text = status->page_url;
        }
        lines = &panel.below;
        for (const std::string& address : status->addresses) add(address, 12, 14.0f);
        add(shell::tr_format("Code {}", code), 16, 14.0f);
        std::string phones = shell::tr_format("Phones connected: {}", status->paired);
        if (status->osc) phones += shell::tr_format(" · OSC on UDP port {}", status->port);
        add(std::move(phones), 13, 12.0f);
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
    if (error) add(*error, 22, 12.0f);
    return panel;
}

remote::RemoteSettings phone_remote_settings(shell::Settings& settings, bool& code_made) {
    code_made = settings.phone_code.empty();
    if (code_made) settings.phone_code = remote::make_pairing_code();
    remote::RemoteSettings out;
    out.code = settings.phone_code;
    out.port = settings.phone_port;
    out.osc = settings.phone_enabled;
    out.lang = settings.language == shell::Language::Russian ? "ru" : "en";
    return out;
}

}  // namespace daw::mixer
