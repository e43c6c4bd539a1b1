// Whether the test runs under Wine, where some Windows behaviours cannot be shown: a test of such
// a behaviour skips there and says which one.
#pragma once

bool under_wine();
