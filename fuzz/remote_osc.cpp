// Any datagram: the OSC reader is all or nothing and every message it gives has an address that
// starts with "/"; the address table and the phone's JSON reader take anything without harm.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "remote/messages.hpp"
#include "remote/osc.hpp"

namespace remote = daw::remote;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto messages = remote::parse_osc_packet(bytes)) {
        for (const remote::OscMessage& m : *messages) {
            if (m.address.empty() || m.address.front() != '/') std::abort();
            if (auto action = remote::osc_action(m))
                if (auto* midi = std::get_if<remote::act::Midi>(&*action))
                    if (midi->bytes.empty() || midi->bytes.size() > 3 || midi->bytes[0] < 0x80) std::abort();
        }
    }
    if (auto message = remote::parse_phone_message(bytes))
        if (auto* action = std::get_if<remote::RemoteAction>(&*message)) (void)remote::plain_action_command(*action);
    return 0;
}
