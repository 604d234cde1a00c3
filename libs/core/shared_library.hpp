#pragma once
// System libraries opened at their first use rather than by the loader at start: each library
// loaded at start delays the program's first instruction and slows every symbol lookup after it,
// and most runs need only a few of them.
#include <expected>
#include <stdexcept>
#include <string>

namespace daw::core {

// The library `file` (a soname such as "libfftw3.so.3"), opened once for the process and kept
// open; the symbols stay private to it. Throws std::runtime_error with the loader's reason when it
// cannot be opened.
void* open_shared_library(const char* file);
// The function `name` of a library open_shared_library gave. Throws std::runtime_error when the
// library lacks it.
void* shared_library_symbol(void* library, const char* file, const char* name);

// Fills `fn` with the function `name` of `library` (see shared_library_symbol).
template <class Fn>
void bind_function(void* library, const char* file, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(shared_library_symbol(library, file, name));
}

// A table of a library's functions from an X-macro list of their names: a struct whose members
// DAW_LIBRARY_MEMBER declares (one per name, with the header's own type), filled by
// load_library_table with the `fill` DAW_LIBRARY_FILL makes from the list. Every function is
// looked up at once, so that later calls (on the audio thread too) only read the table.
#define DAW_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
#define DAW_LIBRARY_BIND(name) ::daw::core::bind_function(library, file, #name, table.name);
#define DAW_LIBRARY_FILL(Table, LIST) [](void* library, const char* file, Table& table) { LIST(DAW_LIBRARY_BIND) }

template <class Table, class Fill>
Table load_library_table(const char* file, Fill fill) {
    void* library = open_shared_library(file);
    Table table;
    fill(library, file, table);
    return table;
}

// The same for a library the program can do without: why it could not be opened instead.
template <class Table, class Fill>
std::expected<Table, std::string> try_load_library_table(const char* file, Fill fill) {
    try {
        return load_library_table<Table>(file, fill);
    } catch (const std::runtime_error& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace daw::core
