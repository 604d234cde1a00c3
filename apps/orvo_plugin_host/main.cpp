// orvo_plugin_host: one process per hosted plug-in instance or scanned bundle.
#include "orvo_plugin_host/host_main.hpp"

int main(int argc, char** argv) { return daw::host::host_main(argc, argv); }
