// A QR code drawn with text: Unicode half blocks, two rows of modules to a line of the
// terminal, black on white whatever the terminal's colours, with the quiet zone a reader needs.
#pragma once

#include <string>
#include <string_view>

// Widest drawing a terminal of 80 columns shows whole.
constexpr int k_qr_max_columns = 80;

// The lines of the code for `text`, each ending in a line feed; empty when the text cannot be
// encoded or its code would be wider than k_qr_max_columns.
std::string qr_text(std::string_view text);
