// Prepares the console during static initialisation. The supervisor registers its exit handlers
// at priority 200; coming after it, the console's exit handler runs before them at exit.
#include "app/console.h"

namespace {

struct console_startup {
    console_startup() { console_init(); }
};
__attribute__((init_priority(300))) console_startup g_console_startup;

} // namespace
