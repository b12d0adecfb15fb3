/*
 * Checks the print-file reader on files that PrnBuilder writes into a temporary folder: the
 * header's effect on the job globals, pass counts by resolution, the layout limits, band seeking
 * in 64 bits, and band reads into the input window, including its shift and the blank fill after a
 * short or truncated file. The reader works on globals that carry from one call to the next, and
 * one test relies on a previous header's pass count being kept. TearDown closes the shared print
 * file after each test.
 */
#include "engine/prn_reader.h"

#include <gtest/gtest.h>

#include "engine_state.h"
#include "message_box_recorder.h"
#include "prn_builder.h"
#include "temp_dir.h"

namespace {

using test_support::PrnBuilder;

class PrnReader : public ::testing::Test {
  protected:
    void TearDown() override { close_prn_file(); }

    // A failed open ends only this helper; the test itself carries on.
    void open(const PrnBuilder& b) {
        b.write(dir_ / "job.prn");
        ASSERT_TRUE(open_prn_file((dir_ / "job.prn").string()));
    }
    void open_bytes(const std::string& bytes) {
        test_support::write_file(dir_ / "job.prn", bytes);
        ASSERT_TRUE(open_prn_file((dir_ / "job.prn").string()));
    }
    // Stepping of a single-layer 4-pass flatbed Sharp job: S 143, W 572.
    void sharp_four_pass() {
        g_pass_count = 4;
        g_ink_mode = 1;
        g_job_rotary_mode = 0;
        g_edge_kind = EDGE_SHARP;
        select_stepping();
    }
    void band() {
        // The window shifts up by S before the next band is sought and read, and the seek moves
        // g_band_index on by one.
        shift_input_window();
        seek_prn_band();
        read_band_from_prn();
    }

    test_support::TempDir dir_;
    test_support::MessageBoxRecorder boxes_;
};

TEST_F(PrnReader, HeaderSetsTheJobState) {
    PrnBuilder b(1000, 300);
    b.resolution(720, 1800).direction(1).ink_mode(9);
    open(b);
    g_band_index = 77;
    // g_band_index is set to 77 first to show the header read leaves it alone.
    read_prn_header();
    EXPECT_EQ(g_row_bytes, 1000u);
    EXPECT_EQ(g_prn_line_count, 300u);
    EXPECT_EQ(g_lines_left, 300u);
    EXPECT_EQ(g_lines_read, 0u);
    // 1000 bytes give 4000 pixels, so the default depth is 2 bits, and columns are pixels + 904 =
    // 4904.
    EXPECT_EQ(g_line_pixels, 4000u);
    EXPECT_EQ(g_column_count, 4904u);
    EXPECT_EQ(g_direction, 1);
    EXPECT_EQ(g_ink_mode, 9);
    // A y resolution of 1800 with x 720 gives 10 passes.
    EXPECT_EQ(g_pass_count, 10u);
    EXPECT_EQ(g_band_index, 77u);
    EXPECT_EQ(g_prn_layout_ok, 1);
    EXPECT_EQ(boxes_.count(), 0u);
}

TEST_F(PrnReader, PassCountsByResolutionAndTheWrongMode) {
    const std::pair<std::uint32_t, std::uint32_t> good[] = {
        {720, 4}, {1440, 8}, {1800, 10}, {2880, 16}};
    for (auto [y, passes] : good) {
        open(PrnBuilder(10, 1).resolution(720, y));
        read_prn_header();
        EXPECT_EQ(g_pass_count, passes) << y;
    }
    EXPECT_EQ(boxes_.count(), 0u);
    // Another pair keeps the previous job's count and asks for the right mode.
    open(PrnBuilder(10, 1).resolution(600, 1440));
    read_prn_header();
    // 600 x 1440 keeps the 16 passes left by the 2880 case before it.
    EXPECT_EQ(g_pass_count, 16u);
    open(PrnBuilder(10, 1).resolution(720, 1000));
    read_prn_header();
    EXPECT_EQ(g_pass_count, 16u);
    EXPECT_EQ(boxes_.texts(), (std::vector<std::string>{"Please select right image mode!\n",
                                                        "Please select right image mode!\n"}));
}

TEST_F(PrnReader, BitsPerPixelAndLayoutLimits) {
    open(PrnBuilder(100, 1).bits_per_pixel(1));
    read_prn_header();
    EXPECT_EQ(g_line_pixels, 800u);
    // A depth other than 1 or 2 keeps the previous pixel count.
    open(PrnBuilder(300, 1).bits_per_pixel(3));
    read_prn_header();
    EXPECT_EQ(g_line_pixels, 800u);
    // The column count follows the kept 800 pixels: 800 + 904 = 1704.
    EXPECT_EQ(g_column_count, 1704u);
    EXPECT_EQ(g_prn_layout_ok, 1);
    // Rows longer than the buffers, or 1-bit rows whose columns pass 57,600, do not fit.
    open(PrnBuilder(7201, 1));
    read_prn_header();
    EXPECT_EQ(g_prn_layout_ok, 0);
    // 7200 bytes of 1-bit pixels are 57,600 pixels and 58,504 columns, too many; 7087 bytes give
    // 56,696 + 904 = 57,600 columns, which fit.
    open(PrnBuilder(7200, 1).bits_per_pixel(1));
    read_prn_header();
    EXPECT_EQ(g_prn_layout_ok, 0);
    open(PrnBuilder(7087, 1).bits_per_pixel(1));
    read_prn_header();
    EXPECT_EQ(g_prn_layout_ok, 1);
    // A file shorter than its header reads as zeros: no resolution, nothing to print.
    open_bytes(std::string(10, '\x01'));
    read_prn_header();
    EXPECT_EQ(g_row_bytes, 0u);
    EXPECT_EQ(g_lines_left, 0u);
}

TEST_F(PrnReader, SeekOffsetIsComputedInSixtyFourBits) {
    open(PrnBuilder(10, 1));
    g_row_bytes = 1000;
    g_step_rows = 143;
    g_band_index = 2;
    seek_prn_band();
    // 120 + 6 x row bytes x S x band index: 120 + 6 x 1000 x 143 x 2 = 1,716,120, and the index
    // moves from 2 to 3.
    EXPECT_EQ(ftello(g_prn_file.stream()), 1716120);
    EXPECT_EQ(g_band_index, 3u);
    // 6 x 7200 x 159 x 700 passes 2^32.
    g_row_bytes = 7200;
    g_step_rows = 159;
    g_band_index = 700;
    seek_prn_band();
    // 6 x 7200 x 159 x 700 = 4,808,160,000, above 2^32 = 4,294,967,296.
    EXPECT_EQ(ftello(g_prn_file.stream()), 120 + 6ll * 7200 * 159 * 700);
}

TEST_F(PrnReader, BandsFillTheWindowAndTheShortLastBandEndsBlank) {
    // 300 lines, S 143: two full bands and a band of 14 lines.
    PrnBuilder b(40, 300);
    b.random_dots(3, 0.5);
    open(b);
    read_prn_header();
    sharp_four_pass();
    g_band_index = 0;
    clear_print_planes();
    band();
    EXPECT_EQ(0,
              std::memcmp(g_input_planes[PRN_PLANE_YELLOW][572], b.row(0, PRN_PLANE_YELLOW), 40));
    EXPECT_EQ(
        0, std::memcmp(g_input_planes[PRN_PLANE_VARNISH][714], b.row(142, PRN_PLANE_VARNISH), 40));
    band();
    // The window moved up by S: the first band's lines now sit at rows 429 .. 571.
    EXPECT_EQ(0, std::memcmp(g_input_planes[PRN_PLANE_CYAN][429], b.row(0, PRN_PLANE_CYAN), 40));
    EXPECT_EQ(0, std::memcmp(g_input_planes[PRN_PLANE_CYAN][572], b.row(143, PRN_PLANE_CYAN), 40));
    EXPECT_EQ(g_lines_left, 14u);
    band();
    EXPECT_EQ(g_lines_left, 0u);
    EXPECT_EQ(g_lines_read, 300u);
    EXPECT_EQ(0,
              std::memcmp(g_input_planes[PRN_PLANE_WHITE][585], b.row(299, PRN_PLANE_WHITE), 40));
    const std::uint8_t zeros[40] = {};
    for (std::uint32_t row = 586; row < 715; ++row) {
        for (const auto& plane : g_input_planes) {
            ASSERT_EQ(0, std::memcmp(plane[row], zeros, 40)) << row;
        }
    }
}

TEST_F(PrnReader, LineCountZeroReadsNothing) {
    open(PrnBuilder(20, 0));
    read_prn_header();
    sharp_four_pass();
    // The window is filled before the band, so zeros at rows 572 and 714 show the read blanked the
    // band area instead of leaving old data.
    engine_test::fill_window(1, 2880);
    band();
    EXPECT_EQ(g_lines_read, 0u);
    EXPECT_EQ(g_input_planes[0][572][0], 0);
    EXPECT_EQ(g_input_planes[5][714][19], 0);
}

TEST_F(PrnReader, TruncatedFileReadsBlankPastItsEnd) {
    PrnBuilder b(40, 143);
    b.random_dots(5, 1.0);
    // Cut inside line 10's Magenta row, 7 bytes in.
    const std::size_t cut = 120 + 6 * 40 * 10 + 2 * 40 + 7;
    // The cut falls at 120 + 2400 + 80 + 7 = 2607 bytes.
    test_support::write_file(dir_ / "job.prn", b.truncated(cut));
    ASSERT_TRUE(open_prn_file((dir_ / "job.prn").string()));
    read_prn_header();
    sharp_four_pass();
    engine_test::fill_window(9, 2880);
    g_band_index = 0;
    band();
    // The short read leaves nothing to read, though the header counted 143 lines.
    EXPECT_EQ(g_lines_left, 0u);
    EXPECT_EQ(0,
              std::memcmp(g_input_planes[PRN_PLANE_MAGENTA][582], b.row(10, PRN_PLANE_MAGENTA), 7));
    const std::uint8_t zeros[40] = {};
    EXPECT_EQ(0, std::memcmp(g_input_planes[PRN_PLANE_MAGENTA][582] + 7, zeros, 33));
    // Yellow at row 582 is past the cut, and Black at row 714, the band's last line, was never
    // read.
    EXPECT_EQ(0, std::memcmp(g_input_planes[PRN_PLANE_YELLOW][582], zeros, 40));
    EXPECT_EQ(0, std::memcmp(g_input_planes[PRN_PLANE_BLACK][714], zeros, 40));
}

TEST_F(PrnReader, RowsLongerThanTheWindowStayInsideIt) {
    // 7300-byte rows: the window takes the first 7200 bytes of each and stays on line.
    PrnBuilder b(7300, 3);
    b.random_dots(11, 0.5);
    open(b);
    read_prn_header();
    EXPECT_EQ(g_prn_layout_ok, 0);
    sharp_four_pass();
    g_band_index = 0;
    band();
    EXPECT_EQ(
        0, std::memcmp(g_input_planes[PRN_PLANE_VARNISH][574], b.row(2, PRN_PLANE_VARNISH), 7200));
    // The staging and transfer steps stay inside their buffers too.
    copy_lines_for_mode();
    // No expectation follows: these calls run on the oversized rows without writing past their
    // buffers.
    apply_pass_masks();
    clear_staging_planes();
    expand_pass_buffers();
    pack_transfer_buffer_8ch();
}

TEST_F(PrnReader, WithoutAWindowStartNothingShifts) {
    g_row_bytes = 8;
    g_window_start_row = 0;
    g_step_rows = 143;
    g_input_planes[0][0][0] = 0x11;
    g_input_planes[0][143][0] = 0x22;
    // With window start 0 the rows stay put; with start 2 row 143 moves to row 0, up by S.
    shift_input_window();
    EXPECT_EQ(g_input_planes[0][0][0], 0x11);
    g_window_start_row = 2;
    shift_input_window();
    EXPECT_EQ(g_input_planes[0][0][0], 0x22);
}

}  // namespace
