// sonavel: the desktop window. The first argument after the program path, if any, is the project
// to open, taken as it is (no options: a name that begins with a dash is a path too); further
// arguments are ignored. A failed start prints one line "Sonavel: {error}" and exits 1.
// `orvo gui [project]` hands its process over to this program with its own words ("orvo", "gui"):
// the project then follows "gui", and a failed start reads "Error: {error}" as in every command.
#include <cstdio>
#include <cstring>
#include <optional>

#include "arrange/view.hpp"
#include "assist/registrations.hpp"
#include "editors/register.hpp"
#include "hearing/view.hpp"
#include "mixer/mixer_views.hpp"
#include "shell/bake_process.hpp"
#include "shell/gui_main.hpp"
#include "shell/screens.hpp"

namespace {

bool started_as_orvo_gui(int argc, char** argv) {
    return argc > 1 && std::filesystem::path(argv[0]).filename() == "orvo" && std::strcmp(argv[1], "gui") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The window starts this program again to bake its fonts beside it (bake_process.hpp).
    if (const std::optional<int> helper = daw::shell::run_bake_helper()) return *helper;
    const bool command_line = started_as_orvo_gui(argc, argv);
    const int first = command_line ? 2 : 1;
    std::optional<std::filesystem::path> project;
    if (argc > first) project = std::filesystem::path(argv[first]);

    // The window's scripts get the command line's whole script interface (measure, describe_track...).
    daw::assist::install_script_functions();
    daw::shell::ViewHost host;
    daw::shell::register_shell(host);
    daw::shell::register_shell_screens(host);
    // Each view library registers itself here.
    daw::arrange::register_arrange(host);
    daw::editors::register_editors(host);
    daw::mixer::register_mixer(host);
    daw::hearing::register_hearing(host);

    auto ran = daw::shell::gui_main(host, std::move(project));
    if (!ran) {
        // No standard error attached: the write fails quietly and the exit code still tells.
        std::fprintf(stderr, "%s: %s\n", command_line ? "Error" : "Sonavel", ran.error().c_str());
        return 1;
    }
    return 0;
}
