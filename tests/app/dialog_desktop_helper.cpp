// Dialogs of the main window on the desktop of $DISPLAY, over a main window with both job lists,
// for the tests that press keys and click in them as the operator does. The first argument
// names the dialog, the last one the file that takes what the dialog left in the lists once it
// has ended:
//   set RESULT           "Printing set" for a job of 1 copy, 3D "N/A", "UniDirection";
//                        RESULT: copies|3D|direction of its row
//   chooser RESULT       the after-print chooser for a printing row reading "N/A";
//                        RESULT: the row's after-print command
//   preview JOB NEXT RESULT
//                        the preview of the job JOB, before the job NEXT in the queue, both
//                        waiting; RESULT: the number of printing rows|the selected queue row
// A box a dialog shows is answered at once and said on standard error.

#include <cstdio>
#include <fstream>
#include <string>

#include "analysis/printpreview.h"
#include "app/after_print_chooser.h"
#include "engine/job_list_rows.h"
#include "jobs/job_print_settings.h"
#include "platform/ui/message_box.h"
#include "test_main_window.h"

namespace {

namespace ui = platform::ui;

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s set|chooser RESULT, or %s preview JOB NEXT RESULT\n", program,
                 program);
    return 2;
}

// A job-queue row waiting to be printed.
void add_waiting_job(ui::ListCtrl& jobs, const std::string& path) {
    const int row = jobs.insert_item(jobs.item_count(), path);
    jobs.set_item_text(row, JobRow::state, JobState::wait);
    jobs.set_item_text(row, JobRow::print_mode, "WWWWKCMY");
    jobs.set_item_text(row, JobRow::output_size, "10.58*35.28cm");
    jobs.set_item_text(row, JobRow::date_modified, "2026/12/10");
    jobs.set_item_text(row, JobRow::copies, "1");
    jobs.set_item_text(row, JobRow::resolution, "720*2880dpi");
    jobs.set_item_text(row, JobRow::embossed_3d, "N/A");
    jobs.set_item_text(row, JobRow::print_direction, "UniDirection");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "set" || mode == "chooser") && argc == 3) && !(mode == "preview" && argc == 5)) {
        return usage(argv[0]);
    }
    test_support::TestMainWindow window;
    ui::set_message_box_responder([](const ui::MessageBoxRecord& box) {
        std::fprintf(stderr, "box: %s\n", box.text.c_str());
        return ui::Answer::Ok;
    });
    ui::ListCtrl& jobs = window.jobs();
    ui::ListCtrl& printing = window.printing();
    std::string result;
    if (mode == "set") {
        add_waiting_job(jobs, "/jobs/a.prn");
        printingset dialog;
        printingset::SetJob(0, "WWWWKCMY");
        ui::run_modal_over(dialog, nullptr, ui::kDialogGrey);
        result = jobs.item_text(0, JobRow::copies) + "|" + jobs.item_text(0, JobRow::embossed_3d) +
                 "|" + jobs.item_text(0, JobRow::print_direction);
    } else if (mode == "chooser") {
        window.add_job("/jobs/a.prn");
        ascadd dialog;
        ascadd::SetJob(0, printing.item_text(0, PrintRow::after_print_command));
        ui::run_modal_over(dialog, nullptr, ui::kDialogGrey);
        result = printing.item_text(0, PrintRow::after_print_command);
    } else {
        const std::string job = argv[2];
        add_waiting_job(jobs, job);
        add_waiting_job(jobs, argv[3]);
        jobs.set_item_state(0, ui::kItemSelected | ui::kItemFocused,
                            ui::kItemSelected | ui::kItemFocused);
        printpreview::SetPreviewInfo(job.substr(0, job.size() - 4) + ".bmp", job, "WWWWKCMY",
                                     "10.58*35.28cm", "2026/12/10", "720*2880dpi", "UniDirection",
                                     std::string(JobState::wait));
        printpreview dialog;
        ui::run_modal_over(dialog, nullptr, ui::kDialogGrey);
        result = std::to_string(printing.item_count()) + "|" + std::to_string(jobs.next_selected());
    }
    std::ofstream(argv[argc - 1]) << result << "\n";
    return 0;
}
