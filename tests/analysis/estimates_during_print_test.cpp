// The ink and time estimates count a job while another prints: the count runs off the window's
// thread, so the print thread's calls to the window are served and the printer keeps getting
// bands; Return and Esc pressed meanwhile do not end the estimate.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "analysis/file_reads.h"
#include "analysis/ink_cost_dialogs.h"
#include "analysis/ink_estimate.h"
#include "analysis/print_time_dialogs.h"
#include "analysis/print_time_estimate.h"
#include "engine/prn_header.h"
#include "platform/ui/ui_thread.h"
#include "print_job_fixture.h"
#include "x_desktop.h"

namespace {

using test_support::PrintJobTest;
using test_support::small_job;

class EstimatesDuringPrint : public PrintJobTest {
  protected:
    void TearDown() override {
        analysis::file_reads_detail::hold_read_at(-1, nullptr);
        PrintJobTest::TearDown();
    }
};

TEST_F(EstimatesDuringPrint, ThePrinterGetsBandsAndReturnAndEscDoNotEndTheEstimate) {
    constexpr std::uint32_t kRowBytes = 3550;
    constexpr std::uint32_t kLines = 4000;
    // As long to read as a large job, and no room taken on the disk: a header, and a body that
    // is a hole of the file system.
    const std::string large = (dir_ / "large.prn").string();
    std::string header = test_support::PrnBuilder(kRowBytes, 1).bytes().substr(0, kPrnHeaderSize);
    prn_put_u32(reinterpret_cast<std::uint8_t*>(header.data()), kPrnOffsetLineCount, kLines);
    test_support::write_file(large, header);
    std::filesystem::resize_file(
        large, kPrnHeaderSize + std::uint64_t{kRowBytes} * kPrnPlaneCount * kLines);
    struct Case {
        const char* name;
        std::function<int()> run;
        int done;
    };
    const Case cases[] = {
        {"ink",
         [&] {
             ink_cost_create::SetInputs(large, "N/A");
             ink_cost_create work;
             return work.do_modal();
         },
         ink_cost_create::kDone},
        {"time",
         [&] {
             Print_Time_Creating::SetPrintFile(large);
             Print_Time_Creating work;
             return work.do_modal();
         },
         Print_Time_Creating::kDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string printing = queue_job(small_job(3000), std::string(c.name) + ".prn");
        // The estimated job waits in the job queue.
        window_.add_job(large);
        std::atomic<bool> printed = false;
        std::thread print_thread([&] {
            worker_->PrintJob(printing);
            printed = true;
        });
        ASSERT_TRUE(test_support::pump_events_until(
            [&] { return firmware_->state().passes_started > 0; }, 60000));

        // Halfway through the file the estimate is held: the operator presses Return and Esc
        // on its dialog, and the printer must get three more bands before it goes on.
        bool shown_after_keys = false;
        bool bands_meanwhile = false;
        analysis::file_reads_detail::hold_read_at(
            kPrnHeaderSize + std::uint64_t{kRowBytes} * kPrnPlaneCount * kLines / 2, [&] {
                platform::ui::ui_call([&] {
                    platform::ui::Dialog* dialog = platform::ui::Dialog::innermost_modal();
                    ASSERT_NE(dialog, nullptr);
                    for (const int key : {Qt::Key_Return, Qt::Key_Escape}) {
                        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                        QApplication::sendEvent(dialog->window(), &press);
                    }
                    shown_after_keys = dialog->is_visible();
                });
                const int passes = firmware_->state().passes_started;
                bands_meanwhile = test_support::wait_until(
                    [&] { return firmware_->state().passes_started >= passes + 3; }, 20000);
            });
        EXPECT_EQ(c.run(), c.done);
        EXPECT_TRUE(shown_after_keys);
        EXPECT_TRUE(bands_meanwhile);
        EXPECT_EQ(boxes_.count(), 0u);

        ASSERT_TRUE(test_support::pump_events_until([&] { return printed.load(); }, 120000));
        print_thread.join();
        window_.jobs().delete_all_items();
        window_.printing().delete_all_items();
    }
}

}  // namespace
