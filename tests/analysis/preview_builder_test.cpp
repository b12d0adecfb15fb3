// The preview builder: the decode rule, the geometry and the stretched size, the sampling and
// the sums of a hand-counted file, the shading of each class, short files and refused files.
#include "analysis/preview_builder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "analysis/dot_counts.h"
#include "fifo.h"
#include "platform/files.h"
#include "prn_builder.h"
#include "temp_dir.h"

namespace {

using test_support::PrnBuilder;
using test_support::TempDir;

// Every channel at full: the colour of a cell where no shown plane has dots, and the colour
// expected wherever a class hides the plane that was filled.
constexpr std::uint32_t kWhite = 0xFFFFFF;

// Each byte holds four two-bit codes: 3 is a large dot, 2 a middle one, 1 a small one and 0 none.
// For 0xE4 the codes are 3, 2, 1, 0, so there is one of each; 0xC0 has a single large dot.
TEST(DecodeDotCounts, CountsEachCodeOfTheByte) {
    struct Case {
        std::uint8_t byte;
        int large, middle, small;
    };
    const Case cases[] = {
        {0xFF, 4, 0, 0}, {0xAA, 0, 4, 0}, {0x55, 0, 0, 4}, {0xE4, 1, 1, 1},
        {0x00, 0, 0, 0}, {0x1B, 1, 1, 1}, {0xC0, 1, 0, 0}, {0x02, 0, 1, 0},
    };
    for (const Case& c : cases) {
        const DotCounts counts = decode_dot_counts(c.byte);
        EXPECT_EQ(counts.large, c.large) << int{c.byte};
        EXPECT_EQ(counts.middle, c.middle) << int{c.byte};
        EXPECT_EQ(counts.small, c.small) << int{c.byte};
    }
    // Covers all 256 entries of the table, not only the named cases. Whatever kind each dot is,
    // the three counts must add up to the number of non-zero two-bit fields. For example, 0x06 has
    // codes 0, 0, 1, 2, so it must hold two dots.
    for (int byte = 0; byte < 256; ++byte) {
        int dots = 0;
        for (int shift = 0; shift < 8; shift += 2) {
            dots += ((byte >> shift) & 3) != 0;
        }
        const DotCounts c = kDotCountTable[byte];
        EXPECT_EQ(c.large + c.middle + c.small, dots) << byte;
    }
}

// In every case lines_per_cell is y_dpi / 180, and column_step is row_bytes / 354 but at least 1.
// row_lines is their product, rows is line_count / row_lines with the remainder dropped, width is
// row_bytes / column_step, and intensity is y_dpi / 1440. For 3540 bytes at 1440 dpi: a cell is 8
// lines, the step is 10, a row is 80 lines, and there are 28800 / 80 = 360 rows of 354 pixels.
TEST(PreviewGeometry, StepsRowsAndStretchedSize) {
    struct Case {
        std::uint32_t row_bytes, line_count, y_dpi;
        std::uint32_t m, s, n, rows, width;
        float f;
        std::uint32_t target_width, target_height;
    };
    // The longer side of the stretched picture becomes 354 and the other keeps the proportion. 300
    // by 250 gives 354 by 250 × 354 / 300 = 295. 100 by 200 gives 177 by 354. 707 by 4 gives 354
    // by 2.
    const Case cases[] = {
        // 720 x 720, 300 bytes, 1000 lines: 250 cells down, within the width.
        {300, 1000, 720, 4, 1, 4, 250, 300, 0.5f, 354, 295},
        // 720 x 1440, 3540 bytes, 28800 lines: taller than wide, beyond 354 cells.
        {3540, 28800, 1440, 8, 10, 80, 360, 354, 1.0f, 348, 354},
        // 354 to 707 bytes step one column; 708 steps two.
        {354, 40, 720, 4, 1, 4, 10, 354, 0.5f, 354, 10},
        {707, 40, 1800, 10, 1, 10, 4, 707, 1.25f, 354, 2},
        {708, 64, 2880, 16, 2, 32, 2, 354, 2.0f, 354, 2},
        // Taller than wide, at most 354 cells down: enlarged to 354 high.
        {100, 800, 720, 4, 1, 4, 200, 100, 0.5f, 177, 354},
        // Wider than 354 pixels: the height follows the preview rows.
        {700, 2000, 720, 4, 1, 4, 500, 700, 0.5f, 354, 253},
    };
    // Only three header fields are set; the others keep PrnHeader's defaults, which every case
    // here must accept.
    for (const Case& c : cases) {
        PrnHeader h;
        h.row_bytes = c.row_bytes;
        h.line_count = c.line_count;
        h.y_dpi = c.y_dpi;
        const PreviewCheck check = preview_geometry(h);
        ASSERT_EQ(check.failure, PreviewFailure::None) << c.row_bytes << " " << check.message;
        const PreviewGeometry& g = check.geometry;
        EXPECT_EQ(g.lines_per_cell, c.m) << c.row_bytes;
        EXPECT_EQ(g.column_step, c.s) << c.row_bytes;
        EXPECT_EQ(g.row_lines, c.n) << c.row_bytes;
        EXPECT_EQ(g.rows, c.rows) << c.row_bytes;
        EXPECT_EQ(g.width, c.width) << c.row_bytes;
        // An exact float comparison holds because every expected intensity here (0.5, 1.0, 1.25,
        // 2.0) is exact in binary.
        EXPECT_EQ(g.intensity, c.f) << c.row_bytes;
        EXPECT_EQ(g.target_width, c.target_width) << c.row_bytes;
        EXPECT_EQ(g.target_height, c.target_height) << c.row_bytes;
    }
}

// Covers every byte value: only 2, 3 and 13 show the white plane, and only 4 the varnish plane.
// Every other mode, 0 and 5 included, is shown as colour.
TEST(PreviewGeometry, InkModeChoosesTheInksShown) {
    for (int mode = 0; mode < 256; ++mode) {
        const PreviewClass expected = (mode == 2 || mode == 3 || mode == 13) ? PREVIEW_WHITE
                                      : mode == 4                            ? PREVIEW_VARNISH
                                                                             : PREVIEW_COLOR;
        EXPECT_EQ(preview_class_for(static_cast<std::uint8_t>(mode)), expected) << mode;
    }
}

// A y resolution of 1200 and an x resolution of 360 both give the same text. The layout refusals
// sit on boundaries: 3601 bytes is one over the 3600 read, and 15 lines is one short of a 2880-dpi
// cell of 16. At 720 dpi, 3600 bytes step 10 columns, so a row needs 4 × 10 = 40 lines and 39 is
// one short.
TEST(PreviewGeometry, RefusesHeadersItCannotShow) {
    struct Case {
        std::uint32_t x_dpi, y_dpi, row_bytes, line_count;
        PreviewFailure failure;
        const char* message;
    };
    const Case cases[] = {
        {720, 1200, 300, 1000, PreviewFailure::BadResolution, "请选择正确图象模式!\n"},
        {360, 720, 300, 1000, PreviewFailure::BadResolution, "请选择正确图象模式!\n"},
        {720, 720, 0, 1000, PreviewFailure::BadLayout,
         "The print file's raster lines are empty (row length 0); no preview can be made."},
        {720, 720, 3601, 1000, PreviewFailure::BadLayout,
         "The print file's plane rows are 3601 bytes long, more than the 3600 bytes a preview "
         "reads; no preview can be made."},
        {720, 2880, 300, 15, PreviewFailure::BadLayout,
         "The print file has 15 raster lines, fewer than the 16 of one cell at its resolution; "
         "no preview can be made."},
        {720, 720, 3600, 39, PreviewFailure::BadLayout,
         "The print file has 39 raster lines, fewer than the 40 of one preview row; no preview "
         "can be made."},
    };
    for (const Case& c : cases) {
        PrnHeader h;
        h.x_dpi = c.x_dpi;
        h.y_dpi = c.y_dpi;
        h.row_bytes = c.row_bytes;
        h.line_count = c.line_count;
        const PreviewCheck check = preview_geometry(h);
        EXPECT_EQ(check.failure, c.failure) << c.row_bytes << "/" << c.line_count;
        EXPECT_EQ(check.message, c.message);
    }
    // Sits on both limits at once: 3600 bytes a plane row and exactly one preview row of 40 lines.
    PrnHeader largest;
    largest.row_bytes = 3600;
    largest.line_count = 40;
    EXPECT_EQ(preview_geometry(largest).failure, PreviewFailure::None);
}

// 708 bytes a row at 720 x 720: every second byte column is read, 8 lines a preview row.
class HandCountedFile : public ::testing::Test {
  protected:
    // With 708 bytes and 16 lines, a cell is 4 lines and 708 / 354 steps 2 columns. A preview row
    // is therefore 8 lines, and the file holds exactly 2 rows.
    HandCountedFile() : prn_(708, 16) {}

    // x is a byte column, not a preview pixel: pixel 1 covers columns 2 and 3, and only column 2
    // is read.
    void put(std::uint32_t line, PrnPlane plane, std::uint32_t x, std::uint8_t byte) {
        prn_.row(line, plane)[x] = byte;
    }

    TempDir dir_;
    PrnBuilder prn_;
};

TEST_F(HandCountedFile, SumsTheFirstColumnOfEachPixelOverItsLines) {
    put(0, PRN_PLANE_BLACK, 0, 0xFF);
    put(3, PRN_PLANE_BLACK, 0, 0xE4);
    put(7, PRN_PLANE_BLACK, 0, 0x55);
    put(1, PRN_PLANE_BLACK, 2, 0xAA);
    // 0xC3 has codes 3, 0, 0, 3 and 0x0F codes 0, 0, 3, 3, so each gives two large dots.
    put(5, PRN_PLANE_CYAN, 0, 0xC3);
    put(6, PRN_PLANE_YELLOW, 706, 0x0F);
    // The second column of a pixel is never read, nor is a plane the colour class hides.
    for (std::uint32_t line = 0; line < 16; ++line) {
        // Columns 1 and 707 are the second columns of pixels 0 and 353, which the step of 2 skips.
        put(line, PRN_PLANE_BLACK, 1, 0xFF);
        put(line, PRN_PLANE_BLACK, 707, 0xFF);
        put(line, PRN_PLANE_WHITE, 0, 0xFF);
    }
    put(8, PRN_PLANE_BLACK, 0, 0xFF);
    prn_.write(dir_ / "job.prn");

    PreviewReader reader;
    ASSERT_EQ(reader.open((dir_ / "job.prn").string()).failure, PreviewFailure::None);
    EXPECT_EQ(reader.geometry().column_step, 2u);
    EXPECT_EQ(reader.geometry().row_lines, 8u);
    ASSERT_TRUE(reader.read_row());
    const auto expect = [&](PrnPlane plane, std::uint32_t x, std::uint32_t large,
                            std::uint32_t middle, std::uint32_t small) {
        // sums is indexed by the byte column read, so 706 is pixel 353's column; the full column
        // 707 beside it adds nothing.
        const PlaneSums s = reader.sums(plane, x);
        EXPECT_EQ(s.large, large) << "plane " << int{plane} << " x " << x;
        EXPECT_EQ(s.middle, middle) << "plane " << int{plane} << " x " << x;
        EXPECT_EQ(s.small, small) << "plane " << int{plane} << " x " << x;
    };
    expect(PRN_PLANE_BLACK, 0, 5, 1, 5);
    expect(PRN_PLANE_BLACK, 2, 0, 4, 0);
    expect(PRN_PLANE_BLACK, 4, 0, 0, 0);
    expect(PRN_PLANE_BLACK, 706, 0, 0, 0);
    expect(PRN_PLANE_CYAN, 0, 2, 0, 0);
    expect(PRN_PLANE_YELLOW, 706, 2, 0, 0);
    expect(PRN_PLANE_WHITE, 0, 0, 0, 0);

    // The next row starts from cleared sums.
    ASSERT_TRUE(reader.read_row());
    expect(PRN_PLANE_BLACK, 0, 4, 0, 0);
    expect(PRN_PLANE_BLACK, 2, 0, 0, 0);
    expect(PRN_PLANE_CYAN, 0, 0, 0, 0);
    // 16 lines at 8 a row make only two rows, so a third read reports the end.
    EXPECT_FALSE(reader.read_row());
}

TEST_F(HandCountedFile, ShortFileCountsWhatItLacksAsBlank) {
    // Column 0 is full of large Black dots in every line the file has; the header announces
    // 24 lines, the file ends after line 9.
    for (std::uint32_t line = 0; line < 16; ++line) {
        put(line, PRN_PLANE_BLACK, 0, 0xFF);
    }
    const std::string whole = prn_.bytes();
    // Keeps the header and 10 whole lines of six plane rows of 708 bytes each. The header then
    // claims 24 lines, which is 3 rows of 8.
    std::string bytes = whole.substr(0, kPrnHeaderSize + 10 * 6 * 708);
    std::uint8_t* header = reinterpret_cast<std::uint8_t*>(bytes.data());
    prn_put_u32(header, kPrnOffsetLineCount, 24);
    test_support::write_file(dir_ / "short.prn", bytes);

    PreviewReader reader;
    ASSERT_EQ(reader.open((dir_ / "short.prn").string()).failure, PreviewFailure::None);
    ASSERT_EQ(reader.geometry().rows, 3u);
    ASSERT_TRUE(reader.read_row());
    // Row 0 has all 8 of its lines: 8 × 4 large = 32.
    EXPECT_EQ(reader.sums(PRN_PLANE_BLACK, 0).large, 32u);
    EXPECT_FALSE(reader.exhausted());
    ASSERT_TRUE(reader.read_row());
    EXPECT_EQ(reader.sums(PRN_PLANE_BLACK, 0).large, 8u);
    EXPECT_TRUE(reader.exhausted());
    // Row 2 lies wholly past the end, yet it is still delivered, with empty sums, because the
    // header announces 3 rows.
    ASSERT_TRUE(reader.read_row());
    EXPECT_EQ(reader.sums(PRN_PLANE_BLACK, 0).large, 0u);
}

// Colour channels come out as 255 × (100 − ink) / 100, truncated: k 67 gives 84, which is 0x54,
// and k 100 gives 0. White is one tint or none. With middle dots, 66 × 1 / 16 = 4 and 4 / 4 = 1,
// so the cell is tinted. With small dots, 33 / 16 = 2 and 2 / 4 = 0, so it stays white. A full
// white cell gets the same single tint.
TEST(PreviewShade, EachClassByItsFormula) {
    struct Case {
        const char* name;
        PreviewClass preview_class;
        PrnPlane plane;
        PlaneSums sums;
        std::uint32_t n;
        float f;
        std::uint32_t colour;
    };
    const Case cases[] = {
        // A cell full of large Black dots: k 67 at 720 x 720, 100 at 1440 and above.
        {"black 720", PREVIEW_COLOR, PRN_PLANE_BLACK, {16, 0, 0}, 4, 0.5f, 0x545454},
        {"black 1440", PREVIEW_COLOR, PRN_PLANE_BLACK, {32, 0, 0}, 8, 1.0f, 0x000000},
        // Black middle dots weigh as much as large ones.
        {"black middle", PREVIEW_COLOR, PRN_PLANE_BLACK, {0, 16, 0}, 4, 0.5f, 0x545454},
        // c = 12.5 rounds away from zero to 13: red 87 x 100 x 255 / 10000.
        {"cyan small", PREVIEW_COLOR, PRN_PLANE_CYAN, {0, 0, 4}, 4, 0.5f, 0xDDFFFF},
        {"cyan capped", PREVIEW_COLOR, PRN_PLANE_CYAN, {16, 0, 0}, 4, 0.5f, 0x00FFFF},
        {"magenta middle", PREVIEW_COLOR, PRN_PLANE_MAGENTA, {0, 8, 0}, 4, 0.5f, 0xFFB5FF},
        {"yellow large", PREVIEW_COLOR, PRN_PLANE_YELLOW, {2, 0, 0}, 4, 0.5f, 0xFFFFD8},
        {"colour hides white", PREVIEW_COLOR, PRN_PLANE_WHITE, {16, 0, 0}, 4, 0.5f, kWhite},
        {"colour hides varnish", PREVIEW_COLOR, PRN_PLANE_VARNISH, {16, 0, 0}, 4, 0.5f, kWhite},
        // White: (100 lg + 66 md + 33 sm) div n div 4 below 1 stays white, else one tint.
        {"white below 4", PREVIEW_WHITE, PRN_PLANE_WHITE, {0, 0, 1}, 16, 2.0f, kWhite},
        {"white from 4", PREVIEW_WHITE, PRN_PLANE_WHITE, {0, 1, 0}, 16, 2.0f, 0xF2F4ED},
        {"white full", PREVIEW_WHITE, PRN_PLANE_WHITE, {64, 0, 0}, 16, 2.0f, 0xF2F4ED},
        {"white hides black", PREVIEW_WHITE, PRN_PLANE_BLACK, {16, 0, 0}, 4, 0.5f, kWhite},
        {"varnish", PREVIEW_VARNISH, PRN_PLANE_VARNISH, {16, 0, 0}, 4, 0.5f, 0x545454},
        {"varnish capped", PREVIEW_VARNISH, PRN_PLANE_VARNISH, {64, 0, 0}, 16, 2.0f, 0},
        {"varnish hides black", PREVIEW_VARNISH, PRN_PLANE_BLACK, {16, 0, 0}, 4, 0.5f, kWhite},
    };
    // All planes start empty and only one gets the case's sums, so each case isolates one plane's
    // formula under one class.
    for (const Case& c : cases) {
        PlaneSums sums[kPrnPlaneCount] = {};
        sums[c.plane] = c.sums;
        EXPECT_EQ(preview_shade(c.preview_class, sums, c.n, c.f), c.colour) << c.name;
    }
    // Black over cyan: k 17, c 28.
    PlaneSums both[kPrnPlaneCount] = {};
    both[PRN_PLANE_BLACK] = {4, 0, 0};
    both[PRN_PLANE_CYAN] = {4, 0, 0};
    // The two inks multiply on each channel. Red is 255 × 72 × 83 / 10000 = 152 (0x98); green and
    // blue are 255 × 83 / 100 = 211 (0xD3).
    EXPECT_EQ(preview_shade(PREVIEW_COLOR, both, 4, 0.5f), 0x98D3D3u);
}

// A whole build of a file solid in one plane gives one colour everywhere, whichever source
// pixels the stretch picks.
TEST(BuildPreview, SolidFileOfEachClass) {
    // 60 bytes by 80 lines at 720 dpi give 60 pixels across and 80 / 4 = 20 rows, stretched to 354
    // by 20 × 354 / 60 = 118. Mode 13 with large dots matches mode 2 with small ones, since white
    // has one tint. Mode 5 is a colour class, so its white plane shows nothing.
    struct Case {
        const char* name;
        std::uint8_t ink_mode;
        PrnPlane plane;
        std::uint8_t dot;
        std::uint32_t colour;
    };
    const Case cases[] = {
        {"black", 1, PRN_PLANE_BLACK, DOT_LARGE, 0x545454},
        {"white", 2, PRN_PLANE_WHITE, DOT_SMALL, 0xF2F4ED},
        {"eight white", 13, PRN_PLANE_WHITE, DOT_LARGE, 0xF2F4ED},
        {"varnish", 4, PRN_PLANE_VARNISH, DOT_LARGE, 0x545454},
        {"colour and white, white only", 5, PRN_PLANE_WHITE, DOT_LARGE, kWhite},
    };
    TempDir dir;
    for (const Case& c : cases) {
        PrnBuilder prn(60, 80);
        prn.ink_mode(c.ink_mode).solid(c.plane, 0, 80, 0, 240, c.dot);
        prn.write(dir / "job.prn");
        const PreviewResult result = build_preview((dir / "job.prn").string());
        ASSERT_EQ(result.failure, PreviewFailure::None) << c.name << result.message;
        ASSERT_EQ(result.picture.width, 354u) << c.name;
        ASSERT_EQ(result.picture.height, 118u) << c.name;
        for (const std::uint32_t pixel : result.picture.pixels) {
            ASSERT_EQ(pixel, c.colour) << c.name;
        }
    }
}

TEST(BuildPreview, LinesAfterTheLastWholeRowDoNotShow) {
    // 720 x 720, 4 lines a row: 42 lines make 10 rows; lines 40 and 41 are not read.
    TempDir dir;
    PrnBuilder prn(60, 42);
    // 42 / 4 = 10 rows, and the 2 remaining lines are dropped. Only those 2 lines carry dots, so
    // an all-white picture shows they were never read.
    prn.solid(PRN_PLANE_BLACK, 40, 2, 0, 240);
    prn.write(dir / "job.prn");
    const PreviewResult result = build_preview((dir / "job.prn").string());
    ASSERT_EQ(result.failure, PreviewFailure::None) << result.message;
    EXPECT_EQ(result.geometry.rows, 10u);
    for (const std::uint32_t pixel : result.picture.pixels) {
        ASSERT_EQ(pixel, kWhite);
    }
}

TEST(BuildPreview, HeaderAnnouncingFarMoreLinesThanTheFileHoldsEndsAtOnce) {
    TempDir dir;
    PrnBuilder prn(60, 8);
    prn.solid(PRN_PLANE_BLACK, 0, 8, 0, 240);
    std::string bytes = prn.bytes();
    // 0xFFFFFFF0 lines at 4 a row announce over a billion rows. That picture is taller than wide,
    // so it is 354 high, while the file holds only 8 lines, or 2 rows.
    prn_put_u32(reinterpret_cast<std::uint8_t*>(bytes.data()), kPrnOffsetLineCount, 0xFFFFFFF0u);
    test_support::write_file(dir / "job.prn", bytes);
    std::uint32_t last_row = 0;
    PreviewProgress progress;
    progress.row = [&](std::uint32_t row) { last_row = row; };
    const auto start = std::chrono::steady_clock::now();
    const PreviewResult result = build_preview((dir / "job.prn").string(), progress);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(result.failure, PreviewFailure::None) << result.message;
    EXPECT_EQ(result.picture.height, 354u);
    EXPECT_EQ(result.picture.pixels.size(),
              std::size_t{result.picture.width} * result.picture.height);
    // Two rows of the file were read; the rest of the billion announced ones were not.
    EXPECT_LE(last_row, 2u);
    // The time bound checks that the build stops once the file ends instead of walking every
    // announced row.
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(BuildPreview, RefusedFiles) {
    TempDir dir;
    PrnBuilder good(60, 80);
    // Cut to 100 bytes, the file ends inside its header.
    good.write_truncated(dir / "headless.prn", 100);
    PrnBuilder(60, 80).resolution(720, 1200).write(dir / "mode.prn");
    PrnBuilder(0, 80).write(dir / "empty_rows.prn");
    // An empty path is refused like a missing file, as CannotOpen.
    std::vector<std::pair<std::string, PreviewFailure>> cases = {
        {"missing.prn", PreviewFailure::CannotOpen},   {"", PreviewFailure::CannotOpen},
        {"headless.prn", PreviewFailure::NoHeader},    {"mode.prn", PreviewFailure::BadResolution},
        {"empty_rows.prn", PreviewFailure::BadLayout},
    };
    // A pipe or a device at the name is never waited on or read.
    const test_support::UnreadableNames unreadable =
        test_support::make_unreadable_names(dir.path(), ".prn");
    // Each pipe or device name is expected to be refused as CannotOpen.
    for (const auto& name : unreadable.names) {
        cases.emplace_back(name.filename().string(), PreviewFailure::CannotOpen);
    }
    for (const auto& [name, failure] : cases) {
        PreviewResult result;
        // ends_without_waiting_on fails if the build blocks on any of the pipes. Every refused
        // file must also carry a message and no pixels.
        EXPECT_TRUE(test_support::ends_without_waiting_on(unreadable.fifos, [&] {
            result = build_preview((dir / name).string());
        })) << name;
        EXPECT_EQ(result.failure, failure) << name;
        EXPECT_FALSE(result.message.empty()) << name;
        EXPECT_TRUE(result.picture.pixels.empty()) << name;
    }
    EXPECT_EQ(build_preview((dir / "missing.prn").string()).message, "Print file can't read.");
    // A folder opens but does not read.
    EXPECT_EQ(build_preview(dir.path().string()).message, "Print file can't read.");
}

// A print file that changes or goes while its preview is built leaves no bitmap: the picture
// would show another file than the one now at the name, or no job at all.
TEST(BuildPreview, APrintFileChangedOrGoneDuringTheBuildLeavesNoBitmap) {
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path prn = dir / "job.prn";
    const fs::path bmp = dir / "job.bmp";
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"written to", [&] { std::ofstream(prn, std::ios::app) << "more"; }},
        {"replaced by a rename",
         [&] {
             PrnBuilder(300, 1000).random_dots(9).write(dir / "next.prn");
             fs::rename(dir / "next.prn", prn);
         }},
        {"deleted", [&] { fs::remove(prn); }},
    };
    for (const Case& c : cases) {
        // Rewritten at the start of each case, because the case before changed, replaced or
        // removed it.
        PrnBuilder(300, 1000).random_dots(4).write(prn);
        PreviewProgress progress;
        // The change lands mid-build, when row 10 is reported and part of the file has already
        // been read.
        progress.row = [&](std::uint32_t row) {
            if (row == 10) {
                c.change();
            }
        };
        const PreviewResult result = write_preview_bitmap(prn.string(), bmp.string(), progress);
        EXPECT_EQ(result.failure, PreviewFailure::ChangedDuringBuild) << c.name;
        EXPECT_EQ(result.message,
                  "The print file was changed or removed while its preview was being made; no "
                  "preview was kept. Please try again.")
            << c.name;
        // No bitmap is left behind. The folder holds only job.prn, or nothing after the "deleted"
        // case, which is the one name starting with 'd'. next.prn has been renamed onto job.prn.
        EXPECT_FALSE(fs::exists(bmp)) << c.name;
        EXPECT_EQ(platform::list_folder(dir.path())->size(), c.name[0] == 'd' ? 0u : 1u) << c.name;
    }
}

}  // namespace

namespace {

// The whole picture of every preview row, unstretched, from the reader alone.
std::vector<std::uint32_t> source_picture(const std::string& path, PreviewGeometry& g) {
    // Each read_row is shaded straight into row r of the buffer, giving width × rows pixels in
    // file order. g is filled for the caller's index arithmetic.
    PreviewReader reader;
    EXPECT_EQ(reader.open(path).failure, PreviewFailure::None);
    g = reader.geometry();
    std::vector<std::uint32_t> pixels(std::size_t{g.width} * g.rows);
    for (std::uint32_t r = 0; reader.read_row(); ++r) {
        reader.shade_row(&pixels[std::size_t{r} * g.width]);
    }
    return pixels;
}

// The build reads past the rows and columns its stretch does not show; every pixel it shows
// is still the one of the whole picture. Both ways of shrinking and of enlarging.
TEST(BuildPreview, ShowsTheSourcePixelsItsStretchTakes) {
    struct Case {
        std::uint32_t row_bytes, line_count, y_dpi;
    };
    // 3558 bytes at 2880 dpi step 10 columns, giving 355 pixels across, one more than 354. 100
    // bytes by 200 rows is enlarged in both directions.
    const Case cases[] = {{700, 2000, 720}, {1500, 640, 1440}, {100, 800, 720}, {3558, 1600, 2880}};
    TempDir dir;
    for (const Case& c : cases) {
        PrnBuilder prn(c.row_bytes, c.line_count);
        prn.resolution(720, c.y_dpi).random_dots(c.row_bytes, 0.3);
        prn.write(dir / "job.prn");
        const std::string path = (dir / "job.prn").string();
        PreviewGeometry g;
        const std::vector<std::uint32_t> source = source_picture(path, g);
        const PreviewResult result = build_preview(path);
        ASSERT_EQ(result.failure, PreviewFailure::None) << result.message;
        const PreviewPicture& p = result.picture;
        for (std::uint32_t v = 0; v < p.height; ++v) {
            for (std::uint32_t t = 0; t < p.width; ++t) {
                // Picks the source pixel by truncating integer division: row v × rows / height and
                // column t × width / picture width. For 355 source columns, t × 355 / 354 equals t
                // for every t below 354, so only the last column is never shown. For 200 rows
                // shown 354 high, v = 1 maps to row 0 and v = 2 to row 1.
                const std::size_t from = std::size_t{v} * g.rows / p.height * g.width +
                                         std::size_t{t} * g.width / p.width;
                ASSERT_EQ(p.pixels[std::size_t{v} * p.width + t], source[from])
                    << c.row_bytes << " at " << t << "," << v;
            }
        }
    }
}

}  // namespace
