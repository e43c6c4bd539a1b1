/*
 * Draws a QR code at error-correction level M as terminal text. Each line covers two module rows,
 * and each column shows a full block, an upper or lower half block or a space, inside four blank
 * modules on every side.
 */
#include "handheld/qr_text.h"

#include <qrencode.h>

namespace {

constexpr int k_quiet_zone = 4;
// Black modules on a bright white ground, so a dark terminal does not invert the code.
constexpr char k_colours[] = "\x1b[30;107m";
constexpr char k_plain[] = "\x1b[0m";

} // namespace

std::string qr_text(std::string_view text) {
    std::string data(text);
    // The text is copied into a std::string because the encoder takes a NUL-terminated string;
    // version 0 lets it pick the smallest size that fits.
    QRcode* code = QRcode_encodeString8bit(data.c_str(), 0, QR_ECLEVEL_M);
    if (code == nullptr)
        return {};
    const int modules = code->width;
    const int side = modules + 2 * k_quiet_zone;
    std::string out;
    if (side <= k_qr_max_columns) {
        auto dark = [&](int row, int column) {
            row -= k_quiet_zone;
            column -= k_quiet_zone;
            if (row < 0 || column < 0 || row >= modules || column >= modules)
                return false;
            // The lowest bit of each module byte marks a dark module.
            return (code->data[row * modules + column] & 1) != 0;
        };
        for (int row = 0; row < side; row += 2) {
            out += k_colours;
            for (int column = 0; column < side; ++column) {
                bool top = dark(row, column);
                bool bottom = row + 1 < side && dark(row + 1, column);
                out += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
            }
            out += k_plain;
            out += '\n';
        }
    }
    QRcode_free(code);
    return out;
}
