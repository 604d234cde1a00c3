#include "orvo/app.hpp"

#include "orvo/front.hpp"

#include "assist/registrations.hpp"

namespace orvo {
namespace {

const std::vector<Command>& command_table() {
    static const std::vector<Command> table = {
        {"new", Arity::One, cmd_new},
        {"demo", Arity::One, cmd_demo},
        {"info", Arity::One, cmd_info},
        {"run", Arity::Rest, cmd_run},
        {"snapshot", Arity::Rest, cmd_snapshot},
        {"send", Arity::Rest, cmd_send},
        {"measure", Arity::Rest, cmd_measure},
        {"versions", Arity::Rest, cmd_versions},
        {"collect", Arity::Rest, cmd_collect},
        {"sessions", Arity::Rest, cmd_sessions},
        {"cancel", Arity::Session, cmd_cancel},
        {"devices", Arity::All, cmd_devices},
        {"play", Arity::All, cmd_play},
        {"import", Arity::Two, cmd_import},
        {"check-audio", Arity::One, cmd_check_audio},
        {"check-graph", Arity::One, cmd_check_graph},
        {"render", Arity::Rest, cmd_render},
        {"eq", Arity::All, cmd_effects},
        {"compress", Arity::All, cmd_effects},
        {"transform", Arity::Rest, cmd_transform},
        {"analyze-pitch", Arity::Rest, cmd_analyze_pitch},
        {"plugins", Arity::Rest, cmd_plugins},
        {"gui", Arity::Optional, cmd_gui},
    };
    return table;
}

}  // namespace

int run_main(const Args& args) {
    daw::assist::install_script_functions();
    return run_commands(args, command_table());
}

}  // namespace orvo
