#pragma once

// The main window as the job printer's benchmarks need it: the job queue and the printing list
// with their columns, registered for the workers while it lives and served by the thread that
// made it, which is the window's thread (a QApplication must exist there first).
#include <string>
#include <string_view>

#include "engine/job_list_rows.h"
#include "engine/main_window_access.h"
#include "platform/ui/dialog.h"
#include "platform/ui/list_ctrl.h"

namespace bench_support {

class BenchWindow : public engine::MainWindowAccess {
  public:
    BenchWindow() {
        for (int c = 0; c < JobRow::kColumnCount; ++c) {
            jobs_.insert_column(c, JobRow::kColumns[c].title, 80);
        }
        for (int c = 0; c < PrintRow::kColumnCount; ++c) {
            printing_.insert_column(c, PrintRow::kColumns[c].title, 60);
        }
        engine::register_main_window(this);
    }
    ~BenchWindow() override { engine::register_main_window(nullptr); }

    platform::ui::ListCtrl* list(int id) override {
        return id == IDC_JOB_QUEUE_LIST ? &jobs_ : id == IDC_PRINTING_LIST ? &printing_ : nullptr;
    }
    void show_bitmap(int, int) override {}
    void enable_button(int, bool) override {}
    void set_control_text(int, std::string_view) override {}

    // A job row "Ready to print" and, when asked, its printing row, as Print makes them.
    void add_job(const std::string& path, bool to_printing) {
        const int row = jobs_.insert_item(jobs_.item_count(), path);
        jobs_.set_item_text(row, JobRow::state, JobState::ready_to_print);
        jobs_.set_item_text(row, JobRow::copies, "1");
        jobs_.set_item_text(row, JobRow::embossed_3d, "N/A");
        jobs_.set_item_text(row, JobRow::print_direction, "BiDirection");
        if (to_printing) {
            append_print_row(printing_, read_job_row(jobs_, row));
        }
    }

  private:
    platform::ui::Dialog dialog_{"Velquorin", platform::ui::Size{800, 600}};
    platform::ui::ListCtrl& jobs_ = dialog_.add<platform::ui::ListCtrl>(
        IDC_JOB_QUEUE_LIST, platform::ui::Rect::from_size(0, 0, 800, 300));
    platform::ui::ListCtrl& printing_ = dialog_.add<platform::ui::ListCtrl>(
        IDC_PRINTING_LIST, platform::ui::Rect::from_size(0, 300, 800, 300));
};

}  // namespace bench_support
