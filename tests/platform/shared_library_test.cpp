/*
 * Loads a shared library by soname and binds named functions into function pointers with take; the
 * outcome is known only when complete is called. On failure, complete returns false and gives a
 * reason that begins "cannot load <soname> (" and names the missing library or function.
 * take_functions wraps that sequence around a callback that takes each function into a table.
 * load_once keeps one result per table type and loader, so the loader runs on the first request
 * only and later requests get the same pointer or the same null.
 */
#include "platform/posix/shared_library.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using math_function = double(double);

TEST(shared_library, gives_the_functions_of_a_library_that_has_them) {
    win::shared_library library("libm.so.6");
    math_function* cosine = nullptr;
    // take only records the request; the pointer is checked after complete has reported success.
    library.take(cosine, "cos");
    std::string why_not;
    // The reason is streamed into the failure message so a machine without libm shows why.
    ASSERT_TRUE(library.complete(&why_not)) << why_not;
    ASSERT_NE(cosine, nullptr);
    // cos(0.0) is exactly 1.0, so exact equality holds.
    EXPECT_EQ(cosine(0.0), 1.0);
}

TEST(shared_library, a_missing_library_or_function_is_named_in_the_reason) {
    struct missing_case {
        const char* soname;
        const char* function;
        const char* named;
    };
    // The first case lacks the library, the second has the library but lacks the function; named
    // is the text the reason must contain.
    const missing_case cases[] = {
        {"libkinetrope-absent.so.1", "cos", "libkinetrope-absent.so.1"},
        {"libm.so.6", "kinetrope_absent_function", "kinetrope_absent_function"},
    };
    for (const missing_case& c : cases) {
        win::shared_library library(c.soname);
        // The pointer starts non-null, so the later check proves a failed load sets it to nullptr
        // rather than leaving it as it was.
        math_function* cosine = [](double) { return 2.0; };
        library.take(cosine, c.function);
        std::string why_not;
        EXPECT_FALSE(library.complete(&why_not)) << c.soname << " " << c.function;
        EXPECT_EQ(cosine, nullptr) << c.soname << " " << c.function;
        // rfind from position 0 only matches at the start, so this checks a prefix.
        EXPECT_EQ(why_not.rfind(std::string("cannot load ") + c.soname + " (", 0), 0u) << why_not;
        EXPECT_NE(why_not.find(c.named), std::string::npos) << why_not;
    }
}

struct absent_functions {
    math_function* cos = nullptr;
};
// Counts calls of load_absent so the test can show load_once ran it just once.
int g_absent_loads = 0;

bool load_absent(absent_functions& table, std::string* why_not) {
    ++g_absent_loads;
    return win::take_functions(
        "libkinetrope-absent.so.1", why_not,
        [&](win::shared_library& library) { library.take(table.cos, "cos"); });
}

struct present_functions {
    math_function* cos = nullptr;
    math_function* sin = nullptr;
};

bool load_present(present_functions& table, std::string* why_not) {
    return win::take_functions("libm.so.6", why_not, [&](win::shared_library& library) {
        library.take(table.cos, "cos");
        library.take(table.sin, "sin");
    });
}

// A backend asked again (the X11 tests install their backend more than once) gets the first
// answer: the libraries are looked for once.
TEST(shared_library, a_table_is_loaded_once_and_keeps_its_answer) {
    for (int ask = 0; ask < 3; ++ask) {
        std::string why_not;
        // The extra parentheses keep the comma in the template arguments from splitting the
        // macro's arguments; even the cached asks get the reason again.
        EXPECT_EQ((win::load_once<absent_functions, load_absent>(&why_not)), nullptr);
        EXPECT_EQ(why_not.rfind("cannot load libkinetrope-absent.so.1 (", 0), 0u) << why_not;
    }
    EXPECT_EQ(g_absent_loads, 1);
    std::string why_not;
    const present_functions* present = win::load_once<present_functions, load_present>(&why_not);
    ASSERT_NE(present, nullptr) << why_not;
    EXPECT_EQ(present->sin(0.0), 0.0);
    // A second request returns the very same table pointer.
    EXPECT_EQ((win::load_once<present_functions, load_present>(&why_not)), present);
}

} // namespace
