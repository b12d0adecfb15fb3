/*
 * Tests the virtual printing settings files: the eighteen default lines built for a layout from a
 * page size, the page size chosen by model name, the line-by-line check of a file against a layout
 * number, and the preparation pass that writes missing files, replaces invalid ones and reports
 * problems in a message box. The helpers take the default lines of a layout, swap one line and
 * join them again, so each case differs from a valid file in one place only. The fixture points
 * g_settings_root at a fresh temporary folder and records message boxes, so every pass test starts
 * from an empty settings root.
 */
#include "engine/virtual_print_settings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "config/program_globals.h"
#include "message_box_recorder.h"
#include "platform/files.h"
#include "temp_dir.h"

namespace {

using test_support::MessageBoxRecorder;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

const std::string kKcmyDefaults =
    "500\r\n700\r\n720\r\n1440\r\n0\r\n0\r\n5\r\n0\r\n0\r\n0\r\n6\r\n6\r\n1\r\n0\r\n0\r\n"
    "QZV4417302958\r\nTestname\r\n0";

// The eighteen default lines of a layout, for editing one of them.
std::vector<std::string> default_lines(int layout_number) {
    // The lines are split on LF only, so each keeps the CR of its CR LF end until it is dropped
    // below; since the defaults end without a line end, no empty last line appears.
    std::vector<std::string> lines;
    std::istringstream in(engine::virtual_print_settings_defaults({"500", "700"}, layout_number));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// Puts `end` between lines but never after the last one, the same shape as the defaults text.
std::string join(const std::vector<std::string>& lines, const char* end = "\r\n") {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += (i > 0 ? end : "") + lines[i];
    }
    return text;
}

// The defaults of a layout with line `line` (from 1) replaced.
std::string with_line(int line, const std::string& text, int layout_number = 0) {
    // `line` counts from 1 and must lie within the eighteen default lines; the other seventeen
    // lines stay valid, so a case fails only because of the replaced one.
    auto lines = default_lines(layout_number);
    lines[static_cast<std::size_t>(line - 1)] = text;
    return join(lines);
}

bool valid(const std::string& content, int layout_number = 0) {
    return engine::virtual_print_settings_valid(content, layout_number);
}

// The page size of the model whose defaults match kKcmyDefaults is 500 by 700; a model name is
// matched with its letter case, so its lower-case form falls back, like the empty name, to 360 by
// 500.
TEST(VirtualPrintSettings, DefaultsAndPageSizeByModel) {
    EXPECT_EQ(engine::virtual_print_settings_defaults(engine::virtual_print_page_size("Q800X"), 0),
              kKcmyDefaults);
    struct Case {
        const char* model;
        const char* width;
        const char* height;
    };
    for (const Case& c :
         {Case{"Orvel", "210", "300"}, Case{"Q800X", "500", "700"}, Case{"Vexa4", "210", "150"},
          Case{"q800x", "360", "500"}, Case{"", "360", "500"}}) {
        const auto page = engine::virtual_print_page_size(c.model);
        EXPECT_EQ(page.width_mm, c.width) << c.model;
        EXPECT_EQ(page.height_mm, c.height) << c.model;
    }
}

TEST(VirtualPrintSettings, LineByLineCheck) {
    struct Case {
        const char* name;
        std::string content;
        int layout_number;
        bool valid;
    };
    auto seventeen = default_lines(0);
    seventeen.pop_back();
    const std::vector<Case> cases = {
        {"defaults", kKcmyDefaults, 0, true},
        {"line end after line 18", kKcmyDefaults + "\r\n", 0, true},
        {"LF line ends", join(default_lines(0), "\n"), 0, true},
        {"LF line ends, one after line 18", join(default_lines(0), "\n") + "\n", 0, true},
        // As the RIP reads them: a CR alone ends no line, and a byte-order mark belongs to
        // line 1, which is then not digits only.
        {"CR line ends", join(default_lines(0), "\r"), 0, false},
        {"CR line ends, one after line 18", join(default_lines(0), "\r") + "\r", 0, false},
        {"byte-order mark", "\xEF\xBB\xBF" + kKcmyDefaults, 0, false},
        {"a CR inside line 1", with_line(1, "50\r0"), 0, false},
        {"19 lines with CR line ends", join(default_lines(0), "\r") + "\r\r", 0, false},
        {"19 lines (extra empty line)", kKcmyDefaults + "\r\n\r\n", 0, false},
        {"17 lines", join(seventeen), 0, false},
        {"empty file", "", 0, false},
        {"width 9", with_line(1, "9"), 0, false},
        {"width 10", with_line(1, "10"), 0, true},
        {"width 501", with_line(1, "501"), 0, true},
        {"width 502", with_line(1, "502"), 0, false},
        {"width with trailing blank", with_line(1, "360 "), 0, false},
        {"width empty", with_line(1, ""), 0, false},
        {"height 0", with_line(2, "0"), 0, false},
        {"height 701", with_line(2, "701"), 0, true},
        {"height 702", with_line(2, "702"), 0, false},
        {"720 dpi on line 3", with_line(3, "720 dpi"), 0, true},
        {"1800 on line 4", with_line(4, "1800"), 0, false},
        {"2880 on line 4", with_line(4, "2880"), 0, true},
        {"720 on line 4", with_line(4, "720"), 0, true},
        {"own layout number", with_line(5, "5", 5), 5, true},
        {"another layout's number", with_line(5, "4", 5), 5, false},
        {"line 6 empty", with_line(6, ""), 0, true},
        {"line 7 empty", with_line(7, ""), 0, false},
        {"line 11 wrong", with_line(11, "7"), 0, false},
        {"line 16 empty", with_line(16, ""), 0, false},
        {"line 16 other text", with_line(16, "anything at all"), 0, true},
        // Only the whole file is bounded: the identifier and the name share its room.
        {"line 17 of 300 characters", with_line(17, std::string(300, 'n')), 0, true},
        {"line 16 of 4000 characters", with_line(16, std::string(4000, 'Q')), 0, true},
        {"the largest file",
         [] {
             // Every line 256 bytes: the sizes led by zeros, the rest followed by blanks.
             std::string text;
             // The largest valid file: each of the eighteen lines padded to 256 bytes plus CR LF,
             // 18 × 258 = 4644 bytes; the next case adds 18 × 258 line ends to the defaults, so
             // its size exceeds this one.
             int number = 0;
             for (const std::string& line : default_lines(0)) {
                 // `++number` counts lines from 1, so number <= 2 picks width and height, which
                 // take leading zeros and stay digits only; "500" gets 253 zeros in front.
                 const std::string pad(256 - line.size(), ++number <= 2 ? '0' : ' ');
                 text += (number <= 2 ? pad + line : line + pad) + "\r\n";
             }
             return text;
         }(),
         0, true},
        {"a byte more", kKcmyDefaults + std::string(18 * 258, '\n'), 0, false},
        {"line 17 empty", with_line(17, ""), 0, false},
        {"line 18 wrong", with_line(18, "1"), 0, false},
    };
    // Each case is checked on its own and its name is printed on failure.
    for (const Case& c : cases) {
        EXPECT_EQ(valid(c.content, c.layout_number), c.valid) << c.name;
    }
}

// SetUp gives every test its own empty settings root; file() names a path inside the
// VirtualPrintingSettings folder under it.
class VirtualPrintSettingsPass : public ::testing::Test {
  protected:
    void SetUp() override { g_settings_root = dir.path().string(); }
    std::filesystem::path file(const char* name) const {
        return dir / "VirtualPrintingSettings" / name;
    }

    TempDir dir;
    MessageBoxRecorder boxes;
};

// On an empty root the pass writes the defaults of each layout and shows no box.
TEST_F(VirtualPrintSettingsPass, FirstStartWritesEightFilesSilently) {
    engine::prepare_virtual_print_settings();
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(read_file(file("kcmy.ini")), kKcmyDefaults);
    for (const auto& settings : engine::kVirtualPrintSettingsFiles) {
        const std::string name = std::string(settings.layout) + ".ini";
        EXPECT_EQ(read_file(file(name.c_str())),
                  engine::virtual_print_settings_defaults({"500", "700"}, settings.layout_number))
            << name;
    }
    // A name outside kVirtualPrintSettingsFiles is never written, and the folder ends up with
    // exactly the eight table files.
    EXPECT_FALSE(platform::exists(file("wwwwwwww.ini")));
    EXPECT_EQ(platform::list_folder(dir / "VirtualPrintingSettings")->size(), 8u);
}

TEST_F(VirtualPrintSettingsPass, InvalidFilesAreReplacedAndReportedInTableOrder) {
    engine::prepare_virtual_print_settings();
    // vv comes after wwww in the table even though it is broken first here.
    write_file(file("vv.ini"), with_line(7, "", 3));
    write_file(file("wwww.ini"), with_line(4, "1800", 1));
    // A customised kcmy.ini with LF line ends, another page size and a 300-character name is still
    // valid, so the pass must keep it as it is.
    const std::string customised =
        join({"300", "400", "720", "2880", "0", "0", "5", "0", "0", "0", "6", "6", "1", "0", "0",
              "ABC0000000001", std::string(300, 'O'), "0"},
             "\n");
    write_file(file("kcmy.ini"), customised);
    // A file outside the table is neither checked nor replaced.
    write_file(file("wwwwwwww.ini"), "hand placed");

    engine::prepare_virtual_print_settings();
    // All problems of one pass go into a single box, one CR LF-ended line per file, in table order
    // rather than the order of breaking.
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.texts()[0],
              "<WWWW Virtual printing config file format wrong>\r\n"
              "<VV Virtual printing config file format wrong>\r\n");
    EXPECT_EQ(read_file(file("wwww.ini")),
              engine::virtual_print_settings_defaults({"500", "700"}, 1));
    EXPECT_EQ(read_file(file("vv.ini")),
              engine::virtual_print_settings_defaults({"500", "700"}, 3));
    EXPECT_EQ(read_file(file("kcmy.ini")), customised);
    EXPECT_EQ(read_file(file("wwwwwwww.ini")), "hand placed");

    // After the repair every file is valid, so a further pass shows no new box.
    engine::prepare_virtual_print_settings();
    EXPECT_EQ(boxes.count(), 1u);
}

// A file linked elsewhere is read through its link; one that must be repaired is replaced at its
// own name, and what the link leads to is never written.
TEST_F(VirtualPrintSettingsPass, ARepairReplacesALinkNotWhatItLeadsTo) {
    engine::prepare_virtual_print_settings();
    write_file(dir / "valid.ini", engine::virtual_print_settings_defaults({"500", "700"}, 0));
    write_file(dir / "foreign.txt", "another program's file");
    // kcmy.ini becomes a link to a valid file outside the folder, wwww.ini a link to a file of
    // other content.
    std::filesystem::remove(file("kcmy.ini"));
    std::filesystem::remove(file("wwww.ini"));
    std::filesystem::create_symlink(dir / "valid.ini", file("kcmy.ini"));
    std::filesystem::create_symlink(dir / "foreign.txt", file("wwww.ini"));

    engine::prepare_virtual_print_settings();
    EXPECT_EQ(boxes.texts(),
              std::vector<std::string>{"<WWWW Virtual printing config file format wrong>\r\n"});
    // The valid link is kept; the invalid one is replaced by a regular file holding the defaults
    // of layout 1, and foreign.txt keeps its text.
    EXPECT_TRUE(std::filesystem::is_symlink(file("kcmy.ini")));
    EXPECT_FALSE(std::filesystem::is_symlink(file("wwww.ini")));
    EXPECT_EQ(read_file(file("wwww.ini")),
              engine::virtual_print_settings_defaults({"500", "700"}, 1));
    EXPECT_EQ(read_file(dir / "foreign.txt"), "another program's file");
}

// A file of any size in the folder costs no more than a valid one would: it is read no
// further than that (the process's own count of bytes read shows it), found invalid, replaced.
TEST_F(VirtualPrintSettingsPass, AHugeFileIsReadNoFurtherThanAValidOneCanBe) {
    engine::prepare_virtual_print_settings();
    // resize_file extends the file with zeros it does not write, so the test needs no 256 MiB of
    // disk.
    std::filesystem::resize_file(file("kcmy.ini"), 256u << 20);  // a sparse 256 MiB
    // rchar in /proc/self/io is the number of bytes the process has read through read calls; 0 is
    // returned when the field is missing.
    const auto bytes_read = [] {
        const std::string io = read_file("/proc/self/io");
        const std::size_t at = io.find("rchar: ");
        return at == std::string::npos ? 0ULL : std::stoull(io.substr(at + 7));
    };
    const unsigned long long before = bytes_read();
    engine::prepare_virtual_print_settings();
    // Under 1 MiB read for a 256 MiB file shows the check stops after the bytes a valid file could
    // hold, not at the file's end.
    EXPECT_LT(bytes_read() - before, 1ULL << 20);
    EXPECT_EQ(boxes.texts(),
              std::vector<std::string>{"<KCMY Virtual printing config file format wrong>\r\n"});
    EXPECT_EQ(read_file(file("kcmy.ini")), kKcmyDefaults);
}

TEST_F(VirtualPrintSettingsPass, UnreadableAndUnwritableFilesAreReportedAndThePassGoesOn) {
    // A folder standing at ww.ini cannot be read: it is reported, left in place, and the other
    // files are still written.
    std::filesystem::create_directories(file("ww.ini"));  // cannot be read as a file
    engine::prepare_virtual_print_settings();
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.texts()[0], "<WW Virtual printing config file can't be read>\r\n");
    EXPECT_TRUE(platform::is_directory(file("ww.ini")));
    EXPECT_TRUE(platform::exists(file("kcmy.ini")));
    EXPECT_TRUE(platform::exists(file("kcmyww.ini")));

    // No folder can be made where a file stands: nothing can be written, all eight are named.
    TempDir other;
    // A regular file where the VirtualPrintingSettings folder must go leaves all eight unwritable;
    // they are named in one second box.
    g_settings_root = other.path().string();
    write_file(other / "VirtualPrintingSettings", "");
    engine::prepare_virtual_print_settings();
    ASSERT_EQ(boxes.count(), 2u);
    std::string expected;
    // This list is the table order in which problems are reported.
    for (const char* name :
         {"KCMY", "WWWW", "WW", "WWWWKCMY", "KCMYWWWW", "VV", "WWKCMY", "KCMYWW"}) {
        expected += std::string("<") + name + " Virtual printing config file can't be written>\r\n";
    }
    EXPECT_EQ(boxes.texts()[1], expected);
}

}  // namespace
