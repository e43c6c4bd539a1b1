// The libraries of an input backend are loaded only when that backend is chosen, so that a run
// with another one never maps them; each function the backend calls is taken into a table typed
// from the library's own header.
#pragma once

#include <string>

namespace win {

// A library opened by its versioned name, as "libX11.so.6". It stays loaded for the rest of the
// process: its functions may be called until the very end, from exit handlers too.
class shared_library {
  public:
    explicit shared_library(const char* soname);

    // Null in function when the library or the function is missing; complete() then says which.
    template <class Function> void take(Function*& function, const char* name) {
        function = reinterpret_cast<Function*>(find(name));
    }

    // True when the library opened and had every function taken from it; else false with the
    // reason.
    bool complete(std::string* why_not) const;

  private:
    void* find(const char* name);

    const char* soname_;
    void* handle_;
    std::string problem_;
};

// For the lists of a table's functions: a member typed as the header declares the function, and
// taking it from a shared_library named `library` into a table named `table`.
#define KT_FUNCTION_MEMBER(function) decltype(&::function) function = nullptr;
#define KT_TAKE_FUNCTION(function) library.take(table.function, #function);

// Opens the library and has take(library) take its functions; false, with the reason, when the
// library or one of them is missing.
template <class Take> bool take_functions(const char* soname, std::string* why_not, Take take) {
    shared_library library(soname);
    take(library);
    return library.complete(why_not);
}

// A backend's table, filled by load on the first call and kept. Null, with the reason, when a
// library or a function is missing; every later call gives the same answer.
template <class Table, bool (*load)(Table&, std::string*)>
const Table* load_once(std::string* why_not) {
    static Table table;
    static std::string problem;
    static const bool complete = load(table, &problem);
    if (!complete && why_not != nullptr)
        *why_not = problem;
    return complete ? &table : nullptr;
}

} // namespace win
