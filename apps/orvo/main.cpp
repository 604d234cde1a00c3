// orvo: the console program. One program runs every command: its heavy libraries (media, Unicode,
// sound servers) open at first use, so the commands that only talk to running windows (send,
// sessions, cancel) start as fast as a program holding only them did, and a script run costs one
// program start, not two.
#include "orvo/app.hpp"
#include "orvo/front.hpp"

int main(int argc, char** argv) { return orvo::guarded_main(argc, argv, orvo::run_main); }
