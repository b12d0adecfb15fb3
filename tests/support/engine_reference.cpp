/*
 * Plain-loop reference versions of engine stages that all read and write the shared globals: input
 * planes, pass planes, staging (nozzle) planes and the transfer buffer. The stages run in order.
 * Ink-mode line copy fills pass planes from input planes. Pass masks AND feather rows into them.
 * Staging planes are cleared and then expanded into, since expansion only ORs bits in. Packing
 * clears the transfer buffer itself and lays staging rows out column by column. Row indexes are
 * bounded by 180 pass rows and 45 staging rows throughout.
 */
#include "engine_reference.h"

#include <cstdint>

#include "engine/channel_arrangement.h"
#include "engine/feather_masks.h"
#include "engine/pass_expansion.h"
#include "engine/pass_masks.h"
#include "engine/prn_reader.h"
#include "engine/stepping.h"
#include "engine/transfer_packing.h"

namespace test_support {

namespace {

// Bytes copied per row, clamped to kPlaneRowBytes so no loop runs past a plane row.
std::uint32_t row_length() {
    return g_row_bytes < kPlaneRowBytes ? g_row_bytes : kPlaneRowBytes;
}

// Pass row i of pass plane `plane` (1-8) from input plane `input` (1-6), byte by byte.
void copy_row(int plane, int input, std::uint32_t i) {
    // Even-numbered planes read input row i*p; odd-numbered planes read half a pass earlier. For
    // example, with p=4 and i=3, even reads row 12 and odd reads row 10. At i=0 the odd row is -2,
    // so that row is zeroed.
    const long p = static_cast<long>(g_pass_count);
    const long row = (plane % 2 == 0) ? static_cast<long>(i) * p : static_cast<long>(i) * p - p / 2;
    for (std::uint32_t c = 0; c < row_length(); ++c) {
        g_pass_planes[plane - 1][i][c] = row < 0 ? 0 : g_input_planes[input - 1][row][c];
    }
}

// Copies pass rows first..last into each listed plane, skipping rows outside 0..179. Input 0 means
// each plane reads the input plane of its own number, which colour relies on for planes 1 to 4.
void rows(std::initializer_list<int> planes, int input, long first, long last) {
    for (long i = first; i <= last; ++i) {
        if (i < 0 || i >= 180)
            continue;
        for (int plane : planes) {
            copy_row(plane, input == 0 ? plane : input, static_cast<std::uint32_t>(i));
        }
    }
}

void colour(long first, long last) {
    rows({1, 2, 3, 4}, 0, first, last);
}

}  // namespace

// h is the head row count and l the split row. Modes 5 to 12 fill rows 0..l one way and rows
// l+1..h-1 another, the second part only when l+1 < h. For example, h=180 and l=89 give 0..89 and
// 90..179. Mode 15 fills colour and planes 5 and 6 over all rows. Mode 14 and any unlisted mode
// leave the pass planes as they were.
void literal_copy_lines_for_mode() {
    const long h = g_head_rows, l = g_layer_split_row;
    const bool second = l + 1 < h;
    switch (g_ink_mode) {
        case 1:
            colour(0, h - 1);
            break;
        case 2:
            rows({5, 6, 7, 8}, 5, 0, h - 1);
            break;
        case 3:
            rows({5, 6}, 5, 0, h - 1);
            break;
        case 4:
            rows({7, 8}, 6, 0, h - 1);
            break;
        case 5:
            rows({5, 6, 7, 8}, 5, 0, l);
            if (second)
                colour(l + 1, h - 1);
            break;
        case 6:
            colour(0, l);
            if (second)
                rows({5, 6, 7, 8}, 5, l + 1, h - 1);
            break;
        case 7:
            rows({5, 6}, 5, 0, l - 1);
            if (second)
                colour(l + 1, h - 1);
            break;
        case 8:
            colour(0, l);
            if (second)
                rows({5, 6}, 5, l + 1, h - 1);
            break;
        case 9:
            // Mode 9 masks input plane 6 row by row into planes 8 (even rows) and 7 (odd offset).
            // The mask comes from the first test that matches: a multiple of 4, then of 3, then
            // odd. So i=6 and i=9 both take 0x10, i=5 takes 0x01, and i=2 takes 0x40.
            for (long i = 0; i <= l && i < 180; ++i) {
                std::uint8_t mask;
                if (i % 4 == 0)
                    mask = 0x04;
                else if (i % 3 == 0)
                    mask = 0x10;
                else if (i % 2 == 1)
                    mask = 0x01;
                else
                    mask = 0x40;
                const long p = g_pass_count;
                for (std::uint32_t c = 0; c < row_length(); ++c) {
                    g_pass_planes[7][i][c] = g_input_planes[5][i * p][c] & mask;
                    const long odd = i * p - p / 2;
                    g_pass_planes[6][i][c] = odd < 0 ? 0 : g_input_planes[5][odd][c] & mask;
                }
            }
            if (second)
                colour(l + 1, h - 1);
            break;
        case 10:
            colour(0, l);
            if (second)
                rows({7, 8}, 6, l + 1, h - 1);
            break;
        case 11:
            rows({7, 8}, 5, 0, l);
            if (second)
                rows({5, 6}, 5, l + 1, h - 1);
            break;
        case 12:
            rows({5, 6}, 5, 0, l);
            if (second)
                rows({7, 8}, 5, l + 1, h - 1);
            break;
        case 13:
            rows({1, 2, 3, 4, 5, 6, 7, 8}, 5, 0, h - 1);
            break;
        case 15:
            colour(0, h - 1);
            rows({5, 6}, 5, 0, h - 1);
            break;
        default:
            break;
    }
}

// Narrows pass rows with a feather table chosen by layer kind, pass count and edge kind. Nothing
// happens without a table or with zero passes. and_row ANDs one table row, or its complement, into
// every plane of a pass row, repeating the table row every 50 bytes. Planes 7 and 8 are touched
// only when varnish is set. Rows outside 0..179 and indexes past row_count are skipped.
void literal_apply_pass_masks() {
    const std::uint32_t p = g_pass_count;
    const FeatherMaskTable* t =
        feather_mask_table(is_single_layer_ink_mode(g_ink_mode), p, g_edge_kind);
    if (t == nullptr || p == 0)
        return;
    const std::uint32_t n = t->rows_per_block;
    const std::uint32_t m = g_mask_phase;
    const std::uint32_t b = m % p;
    // a stays 0 until the phase reaches p, then equals b. With p=4, m=2 gives a=0 and b=2, while
    // m=6 gives a=b=2.
    const std::uint32_t a = m <= p - 1 ? 0 : m % p;
    const long h = g_head_rows, o = g_overlap_rows, l = g_layer_split_row;
    const int mode = g_ink_mode;
    const bool single =
        mode == 1 || mode == 2 || mode == 3 || mode == 4 || mode == 13 || mode == 15;
    const bool varnish = g_not_2vanish == 1 || (single && p == 8 && g_edge_kind == EDGE_GAUSSIAN);
    auto and_row = [&](long row, std::uint32_t index, bool complement) {
        if (row < 0 || row >= 180 || index >= t->row_count())
            return;
        for (int plane = 1; plane <= 8; ++plane) {
            if (plane >= 7 && !varnish)
                continue;
            for (std::uint32_t c = 0; c < row_length(); ++c) {
                const std::uint8_t v = t->rows[index][c % 50];
                g_pass_planes[plane - 1][row][c] &= complement ? static_cast<std::uint8_t>(~v) : v;
            }
        }
    };
    // Each of the o overlap rows takes table row block*n+r. The top rows use block a, and the last
    // o head rows use the complement of block b. With two layers, the rows from l onward and the o
    // rows before l are treated the same way. For example, a=2, n=16, r=3 gives index 35.
    for (long r = 0; r < o; ++r) {
        const std::uint32_t top = a * n + static_cast<std::uint32_t>(r);
        const std::uint32_t bottom = b * n + static_cast<std::uint32_t>(r);
        and_row(r, top, false);
        if (!single) {
            and_row(l + r, top, false);
            and_row(l - o + r, bottom, true);
        }
        and_row(h - o + r, bottom, true);
    }
}

// Zeroes 45 rows of every staging plane over the used columns; this must run before expansion,
// which only ORs.
void literal_clear_staging_planes() {
    for (int p = 0; p < 8; ++p) {
        for (int j = 0; j < 45; ++j) {
            for (std::uint32_t x = 0; x < g_column_count && x < kNozzlePlaneColumns; ++x) {
                g_nozzle_planes[p][j][x] = 0;
            }
        }
    }
}

// Each 2-bit pixel x of pass row r goes to staging row 44 - r/4, in 2-bit slot r%4 counted from
// the byte's top. For example, r=5 and x=6 read byte 1 at shift 2 and write row 43 at shift 4.
// Rotary mode 1 uses the head rows, otherwise 179 rows, and r stays below 180 so the staging row
// is never negative.
void literal_expand_pass_buffers() {
    const std::uint32_t rows = g_job_rotary_mode == 1 ? g_head_rows : 179;
    for (std::uint32_t r = 0; r < rows && r < 180; ++r) {
        for (int p = 0; p < 8; ++p) {
            for (std::uint32_t x = 0; x < g_line_pixels && x < 4 * row_length(); ++x) {
                const unsigned v = (g_pass_planes[p][r][x / 4] >> (6 - 2 * (x % 4))) & 3u;
                g_nozzle_planes[p][44 - r / 4][x] |=
                    static_cast<std::uint8_t>(v << (6 - 2 * (r % 4)));
            }
        }
    }
}

// Zeroes the 360 bytes of each used column, up to kTransferColumns.
void literal_clear_transfer_buffer() {
    for (std::uint32_t c = 0; c < g_column_count && c < kTransferColumns; ++c) {
        for (std::uint32_t i = 0; i < 360; ++i) {
            g_transfer_buffer[std::size_t{c} * 360 + i] = 0;
        }
    }
}

namespace {

void literal_pack(bool white_and_varnish_only) {
    literal_clear_transfer_buffer();
    const bool forward = g_direction == 0 || (g_direction == 1 && g_pass_toggle == 0);
    const bool backward = g_direction == 1 && g_pass_toggle == 1;
    for (std::uint32_t k = 0; k < 8; ++k) {
        const int s = g_ink_order[k];
        if (s < 0 || s > 8 || (white_and_varnish_only && s < 4))
            continue;
        for (std::uint32_t j = 0; j < 45; ++j) {
            for (std::uint32_t x = 0; x < g_line_pixels; ++x) {
                const std::uint8_t v = s == 8 ? 0 : g_nozzle_planes[s][j][x];
                std::size_t column;
                if (forward) {
                    column = x + kHeadSlotColumnOffset[k];
                } else if (backward) {
                    column = g_line_pixels + 903 - x - kHeadSlotColumnOffset[k];
                } else {
                    continue;
                }
                g_transfer_buffer[column * 360 + 315 - 45 * k + j] = v;
            }
        }
    }
}

}  // namespace

// Packs every slot.
void literal_pack_transfer_buffer_8ch() {
    literal_pack(false);
}

// Packs only slots whose plane is 4 or above.
void literal_pack_transfer_buffer_4ch() {
    literal_pack(true);
}

}  // namespace test_support
