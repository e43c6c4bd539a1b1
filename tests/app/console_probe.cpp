// Stands in for the program's run when the console is driven from outside: prints "ready" and its
// process id once the console is prepared, waits for the quit event, then leaves the way the
// argument says: "exit" (the runtime's exit path with code 0, the default), "exit_process"
// (ExitProcess with code 3) or "abort".
#include "app/console.h"
#include "platform/print.h"
#include "platform/thread.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* how = argc > 1 ? argv[1] : "exit";
    win::nprint(win::std_stream::out, "ready %d\n", static_cast<int>(getpid()));
    int waited = console.quit_event.wait();
    win::nprint(win::std_stream::out, "ended wait=%d ctrl_seen=%u\n", waited,
                static_cast<unsigned>(console.ctrl_seen.load()));
    if (std::strcmp(how, "exit_process") == 0)
        win::ExitProcess(3);
    if (std::strcmp(how, "abort") == 0)
        std::abort();
    std::exit(0);
}
