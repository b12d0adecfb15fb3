/*
 * Rebuilds the printed sheet from what the host sends. Bulk pieces the base firmware accepts pile
 * up into a band, and each host-to-device command frame ends it. A pass command (0x38, 0x02 or
 * 0x03) with a band either counts as an emboss pass or, once a group's emboss passes are done,
 * maps the band onto per-plane hit-count and dot grids. sheet_geometry derives the stepping
 * through the global select_stepping. line_reach predicts which passes reach a line, and
 * top_row_zero_keeps reads the feather mask.
 */
#include "printed_sheet.h"

#include "engine/channel_arrangement.h"
#include "engine/prn_reader.h"
#include "engine/stepping.h"

#include <algorithm>
#include "engine/transfer_packing.h"
#include "usb/driver/sim/recorder.h"

namespace test_support {

SheetFirmware::SheetFirmware(const SheetGeometry& geometry, std::uint32_t lines,
                             std::unique_ptr<usb::sim::Recorder> recorder)
    : TestFirmware(std::move(recorder)), g_(geometry), lines_(lines) {
    // Eight planes of lines x line_pixels cells, sized in size_t so a large sheet cannot overflow
    // 32 bits.
    for (int p = 0; p < 8; ++p) {
        counts_[p].assign(std::size_t{lines} * g_.line_pixels, 0);
        dots_[p].assign(std::size_t{lines} * g_.line_pixels, 0);
    }
}

void SheetFirmware::bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> data) {
    const std::uint64_t before = state().bulk_bytes;
    TestFirmware::bulk_out(endpoint, data);
    if (state().bulk_bytes != before) {  // a piece lost with the connection does not count
        band_.insert(band_.end(), data.begin(), data.end());
    }
}

usb::sim::ClassAnswer SheetFirmware::class_request(const usb::sim::SetupPacket& setup,
                                                   std::span<std::uint8_t> data) {
    if (!setup.device_to_host() && data.size() >= 2) {
        const std::uint8_t code = data[1];
        const bool pass = code == 0x38 || code == 0x02 || code == 0x03;
        if (pass && !band_.empty()) {
            // With emboss_passes 2, in_group_ goes 0 to 1 to 2 on the first two bands and the
            // third is mapped and resets it; with 0 every band is mapped.
            if (in_group_ < g_.emboss_passes) {
                ++in_group_;
            } else {
                in_group_ = 0;
                // Only code 0x03 maps backward, and full_passes_ counts mapped bands only, so it
                // is the pass number add_band uses for the sheet row.
                add_band(code == 0x03, full_passes_);
                ++full_passes_;
            }
        }
        // Every command frame clears the band, including non-pass commands, so data followed by
        // one of those is dropped.
        band_.clear();  // a band is the data between two command frames
    }
    return TestFirmware::class_request(setup, data);
}

void SheetFirmware::add_band(bool backward, int pass) {
    const std::vector<std::uint8_t>& band = band_;
    const std::int64_t p = g_.pass_count;
    for (int k = 0; k < 8; ++k) {
        // A head slot whose ink_order entry is outside 0 to 7 feeds no plane and is skipped.
        const int plane = g_.ink_order[k];
        if (plane < 0 || plane > 7) {
            continue;
        }
        const std::int64_t off = kHeadSlotColumnOffset[k];
        for (std::uint32_t x = 0; x < g_.line_pixels; ++x) {
            // Forward, pixel x sits in column x + off; backward the columns mirror within
            // line_pixels + 904, so x 0 takes column line_pixels + 903 - off.
            const std::int64_t c =
                backward ? std::int64_t{g_.line_pixels} + 903 - off - x : std::int64_t{x} + off;
            // Each column is 360 bytes, 45 per slot, with slot 0 in the last 45 bytes (315) and
            // slot 7 in the first.
            const std::size_t base = static_cast<std::size_t>(c) * 360 + 315 - 45 * k;
            if (base + 45 > band.size()) {
                // A column whose 45 bytes would run past the band's end is skipped, so a short
                // band maps only what arrived.
                continue;
            }
            for (int j = 0; j < 45; ++j) {
                const std::uint8_t v = band[base + j];
                if (v == 0) {
                    continue;
                }
                for (int q = 0; q < 4; ++q) {
                    // Four two-bit dots per byte, most significant first; byte 44 holds nozzle
                    // rows 0 to 3, byte 0 rows 176 to 179.
                    const std::uint8_t d = (v >> (6 - 2 * q)) & 3;
                    if (d == 0) {
                        continue;
                    }
                    const std::int64_t r = (44 - j) * 4 + q;
                    const std::int64_t l = std::int64_t{pass} * g_.step_rows + r * p -
                                           g_.window_start_row - (plane % 2 == 0 ? p / 2 : 0);
                    if (l < 0 || l >= lines_) {
                        ++outside_;
                        continue;
                    }
                    const std::size_t at = static_cast<std::size_t>(l) * g_.line_pixels + x;
                    ++counts_[plane][at];
                    // Counts tally every hit on a cell, while dots keep the OR of their two-bit
                    // values.
                    dots_[plane][at] |= d;
                }
            }
        }
    }
}

int SheetFirmware::count(int plane, std::uint32_t line, std::uint32_t x) const {
    // No bounds check: plane must be 0 to 7, line below the sheet's lines and x below line_pixels.
    return counts_[plane][std::size_t{line} * g_.line_pixels + x];
}

std::uint8_t SheetFirmware::dot(int plane, std::uint32_t line, std::uint32_t x) const {
    return dots_[plane][std::size_t{line} * g_.line_pixels + x];
}

SheetGeometry sheet_geometry(std::uint32_t pass_count, std::uint8_t ink_mode,
                             std::uint8_t edge_kind, bool rotary, std::uint32_t line_pixels) {
    g_pass_count = pass_count;
    g_ink_mode = ink_mode;
    g_edge_kind = edge_kind;
    // The rotary flag is set only for select_stepping and cleared after, while the pass count, ink
    // mode and edge kind stay set in the globals.
    g_job_rotary_mode = rotary ? 1 : 0;
    select_stepping();
    g_job_rotary_mode = 0;
    SheetGeometry g;
    g.step_rows = g_step_rows;
    g.window_start_row = g_window_start_row;
    g.pass_count = pass_count;
    g.head_rows = g_head_rows;
    g.rotary = rotary;
    g.line_pixels = line_pixels;
    // The 904 extra columns match the mirror used by add_band.
    g.column_count = line_pixels + 904;
    g.masks = feather_mask_table(is_single_layer_ink_mode(ink_mode), pass_count, edge_kind);
    return g;
}

LineReach line_reach(const SheetGeometry& g, int plane, std::uint32_t line, int passes) {
    LineReach reach;
    const std::int64_t p = g.pass_count;
    const std::int64_t off = plane % 2 == 0 ? p / 2 : 0;
    // Flatbed stepping uses at most 179 nozzle rows, rotary all head rows.
    const std::int64_t rows = g.rotary ? g.head_rows : std::min<std::int64_t>(g.head_rows, 179);
    for (std::int64_t b = 0; b < passes; ++b) {
        // b S + r P - W - off = line
        const std::int64_t rest = std::int64_t{line} + g.window_start_row + off - b * g.step_rows;
        if (rest < 0 || rest % p != 0 || rest / p >= rows) {
            continue;
        }
        ++reach.rows;
        // A reach counts as blank only through nozzle row 0 on an even plane; blank_pass keeps the
        // last such pass.
        if (rest / p * p - off < 0) {
            ++reach.blank_rows;
            reach.blank_pass = static_cast<int>(b);
        }
    }
    return reach;
}

bool top_row_zero_keeps(const SheetGeometry& g, std::uint32_t first_counter, int pass,
                        std::uint32_t x) {
    if (g.masks == nullptr) {
        return true;
    }
    const std::uint32_t p = g.pass_count;
    const std::uint32_t counter = first_counter + static_cast<std::uint32_t>(pass);
    // Counters up to P - 1 all use phase 0, later ones counter % P: with P 4, counters 0 to 4 give
    // phase 0, 5 gives 1, 6 gives 2.
    const std::uint32_t top_phase = counter <= p - 1 ? 0 : counter % p;
    const std::uint32_t column = x % kFeatherMaskRowPixels;
    // The first row of the phase's block, four pixels a byte, most significant first; a non-zero
    // two-bit value means the pixel is kept.
    const std::uint8_t byte = g.masks->rows[top_phase * g.masks->rows_per_block][column / 4];
    return ((byte >> (6 - 2 * (column % 4))) & 3) != 0;
}

}  // namespace test_support
