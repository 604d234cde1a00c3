// The full console program, started by the front program `orvo` for every command but those that
// only talk to running windows.
#include "orvo/app.hpp"
#include "orvo/front.hpp"

int main(int argc, char** argv) { return orvo::guarded_main(argc, argv, orvo::run_main); }
