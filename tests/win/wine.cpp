#include "tests/support/wine.h"

#include <windows.h>

// Wine's ntdll exports its version; Windows' does not.
bool under_wine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
