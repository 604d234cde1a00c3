// sonavel: the desktop window. The first argument after the program path, if any, is the project
// to open, taken as it is (no options: a name that begins with a dash is a path too); further
// arguments are ignored. A failed start prints one line "Sonavel: {error}" and exits 1.
#include <cstdio>
#include <optional>

#include "arrange/view.hpp"
#include "assist/registrations.hpp"
#include "editors/register.hpp"
#include "hearing/view.hpp"
#include "mixer/mixer_views.hpp"
#include "shell/gui_main.hpp"
#include "shell/screens.hpp"

int main(int argc, char** argv) {
    std::optional<std::filesystem::path> project;
    if (argc > 1) project = std::filesystem::path(argv[1]);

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
        std::fprintf(stderr, "Sonavel: %s\n", ran.error().c_str());
        return 1;
    }
    return 0;
}
