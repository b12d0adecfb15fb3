// The dialogs of the main window on a real desktop, keys and clicks sent as the operator makes
// them: Return confirms what was chosen in a dialog, as a click on its OK would.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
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

}  // namespace
