#pragma once
// Marks a function that every start of a program runs once and never again: the registrations of
// the script functions, one in nearly every library. The linker keeps these together beside the
// static constructors (the sections named .text.startup*), so that a start maps a few pages of
// code for them instead of a page in each library's part of the program, and leaves the
// functions they register, which a start does not run, where they were.
#define DAW_START_UP [[gnu::section(".text.startup.registrations")]]
