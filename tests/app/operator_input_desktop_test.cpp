// The dialogs of the main window on a real desktop, keys and clicks sent as the operator makes
// them: Return confirms what was chosen in a dialog, as a click on its OK would, and clicks on a
// window that waits for work are dropped, never carried out once the work is done.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "prn_builder.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "x_desktop.h"

namespace {

namespace fs = std::filesystem;

class OperatorInputDesktop : public ::testing::Test {
  protected:
    ~OperatorInputDesktop() override {
        if (helper_ > 0) {
            ::kill(helper_, SIGKILL);
        }
    }

    std::string start_desktop() { return test_support::start_desktop_into(desktop_); }

    // Starts the helper with these arguments (the result file added last) and returns its
    // window of this caption once it is shown; 0 when it does not show.
    platform::WindowId open(std::vector<std::string> args, const std::string& caption) {
        args.insert(args.begin(), VELQUORIN_DIALOG_DESKTOP_HELPER);
        args.push_back(result_.string());
        platform::StartResult started;
        {
            test_support::ScopedEnv xcb("QT_QPA_PLATFORM", "xcb");
            // The desktop's message-bus library that Qt loads on X keeps memory to the end.
            test_support::ScopedEnv no_leak_report("ASAN_OPTIONS", "detect_leaks=0");
            started = platform::start_process(VELQUORIN_DIALOG_DESKTOP_HELPER, args);
        }
        EXPECT_TRUE(started.started()) << started.error;
        helper_ = started.pid;
        return shown_window(caption);
    }

    // The helper's shown window of this caption, once it is there; 0 when it does not come.
    platform::WindowId shown_window(const std::string& caption) const {
        platform::WindowId found = 0;
        test_support::wait_until([&] {
            for (const platform::TopWindow& top : platform::top_level_windows()) {
                if (top.pid == helper_ && top.title == caption && desktop_->is_shown(top.id)) {
                    found = top.id;
                }
            }
            return found != 0;
        });
        return found;
    }

    // A click of the left button at a point of the window's own area.
    void click(platform::WindowId window, int x, int y) const {
        desktop_->xdotool({"mousemove", "--window", std::to_string(window), std::to_string(x),
                           std::to_string(y), "click", "1"});
    }

    // Keys pressed in the window, in order.
    void press(platform::WindowId window, const std::vector<std::string>& keys) const {
        desktop_->xdotool({"windowactivate", "--sync", std::to_string(window)});
        std::vector<std::string> args{"key", "--delay", "50"};
        args.insert(args.end(), keys.begin(), keys.end());
        desktop_->xdotool(args);
    }

    // What the helper wrote once its dialog ended; empty when it did not end.
    std::string result() const {
        test_support::wait_until([&] { return fs::exists(result_) && fs::file_size(result_) > 0; },
                                 30000);
        return fs::exists(result_) ? test_support::read_file(result_) : "";
    }

    std::optional<test_support::XDesktop> desktop_;
    test_support::TempDir dir_;
    fs::path result_ = dir_ / "result";
    pid_t helper_ = -1;
};

// The operator picks the values with the keys and presses Return: the row takes them, as OK
// would have written them.
TEST_F(OperatorInputDesktop, ReturnInTheSetDialogAndTheAfterPrintChooserWritesTheChoice) {
    START_DESKTOP_OR_SKIP();
    struct Case {
        const char* mode;
        const char* caption;
        std::vector<std::string> keys;
        const char* written;
    };
    const std::vector<Case> cases = {
        // Copies 1 -> 7, then the 3D level N/A -> Big.
        {"set",
         "Printing set",
         {"Down", "Down", "Down", "Down", "Down", "Down", "Tab", "Down", "Down", "Down", "Return"},
         "7|Big|UniDirection\n"},
        // N/A -> back to the print position with the height measurement.
        {"chooser", "Norvaxel Command System V1.0", {"Down", "Down", "Return"}, "AutoYZ\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        fs::remove(result_);
        const platform::WindowId window = open({c.mode}, c.caption);
        ASSERT_NE(window, 0u);
        press(window, c.keys);
        EXPECT_EQ(result(), c.written);
    }
}

// While "Regenerate Preview" builds the picture, the operator clicks "+" (add the job to the
// printing list) and ">" (the next job) on the preview: nothing happens then, and nothing once the
// build is done. The job is not sent to printing and the queue's selection stays where it was.
TEST_F(OperatorInputDesktop, ClicksOnThePreviewDuringABuildAreDroppedNotCarriedOutAfterIt) {
    START_DESKTOP_OR_SKIP();
    // Seconds to read, in the sanitized build as in a release one.
    const fs::path job = dir_ / "large.prn";
    test_support::write_sparse_prn(job, 3550, 60000);
    test_support::PrnBuilder(300, 1000).write(dir_ / "next.prn");
    const platform::WindowId preview =
        open({"preview", job.string(), (dir_ / "next.prn").string()}, "JOB PREVIEW");
    ASSERT_NE(preview, 0u);

    click(preview, 540, 295);  // "Regenerate Preview"
    const platform::WindowId progress = shown_window("Creat Preview Picture");
    ASSERT_NE(progress, 0u);
    click(preview, 480, 350);  // "+"
    click(preview, 552, 240);  // ">", beside the progress dialog over the preview's middle
    const bool clicked_during_the_build = !platform::exists(dir_ / "large.bmp");
    ASSERT_TRUE(test_support::wait_until([&] { return !desktop_->is_shown(progress); }, 120000));
    EXPECT_TRUE(platform::exists(dir_ / "large.bmp"));
    // The preview's own Esc, after the clicks: whatever they left to do is done by then.
    press(preview, {"Escape"});
    EXPECT_EQ(result(), "0|0\n");  // no printing row; the first job still selected
    EXPECT_TRUE(clicked_during_the_build) << "the build ended before the clicks";
}

}  // namespace
