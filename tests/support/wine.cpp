#include "tests/support/wine.h"

// The Linux build runs natively, never under Wine.
bool under_wine() {
    return false;
}
