// Marks a function the executable exports by name.
#pragma once

#if defined(_WIN32)
#define KT_EXPORTED __declspec(dllexport)
#else
#define KT_EXPORTED __attribute__((visibility("default")))
#endif
