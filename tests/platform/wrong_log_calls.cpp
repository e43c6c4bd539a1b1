// Compiled only by the test in wrong_log_calls.sh, never into a program: as it stands every log
// call matches its format; with KT_WRONG_CALL set to 1 to 4, one call does not, and the build
// must fail naming the fault.
#include "platform/print.h"

#include <cstdint>

void log_a_client(const char* host, const wchar_t* scheme, uint32_t slot, uint64_t bytes) {
#if KT_WRONG_CALL == 1
    win::wprint(win::std_stream::out, L":: %s from %hs\n", host, scheme);
#elif KT_WRONG_CALL == 2
    win::wprint(win::std_stream::out, L":: server_%02u  %u bytes\n", slot, bytes);
#elif KT_WRONG_CALL == 3
    win::wprint(win::std_stream::out, L":: server_%02u  %llu bytes  %ls\n", slot, bytes);
#elif KT_WRONG_CALL == 4
    win::wprint(win::std_stream::out, L":: server_%02u\n", slot, bytes);
#else
    win::wprint(win::std_stream::out, L":: %ls from %hs  server_%02u  %llu bytes\n", scheme, host,
                slot, static_cast<unsigned long long>(bytes));
#endif
}
