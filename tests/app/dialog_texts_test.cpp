// Every label of every dialog of the program shows its whole text in the fonts this desktop
// gives the dialogs' fonts: none is cut at its edge.

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/createbmpdlg.h"
#include "analysis/ink_cost_dialogs.h"
#include "analysis/print_time_dialogs.h"
#include "analysis/printpreview.h"
#include "app/about_dialog.h"
#include "app/after_print_chooser.h"
#include "app/designer_start_progress.h"
#include "app/import_wait_dialog.h"
#include "jobs/job_print_settings.h"
#include "jobs/printed_list.h"
#include "maintenance/maintenance_progress.h"
#include "maintenance/maintenance_start.h"
#include "maintenance/nozzle_dialogs.h"
#include "maintenance/nozzle_print.h"
#include "maintenance/print_maintenance.h"
#include "maintenance/restart_service.h"
#include "printer/printer_claim.h"
#include "qt_application.h"
#include "scoped_env.h"
#include "settings/rotary_print_set.h"
#include "settings/setting_dialog.h"
#include "settings/vsprinter_set.h"

namespace {

// The labels of a dialog whose text does not fit: their texts.
std::vector<std::string> cut_labels(const platform::ui::Dialog& dialog) {
    // Texts are collected in the order findChildren returns the labels, so a failure lists every
    // cut label of the dialog, not just the first.
    std::vector<std::string> cut;
    // findChildren searches recursively, so labels nested inside group boxes or inner widgets of
    // the dialog's window are checked too.
    for (const QLabel* label : dialog.window()->findChildren<QLabel*>()) {
        // A label with no text or one showing a picture has nothing that could be cut, so it is
        // skipped.
        if (label->text().isEmpty() || !label->pixmap().isNull()) {
            continue;
        }
        // contentsRect leaves out the frame and margins, so a single line is measured against the
        // space its text really gets, not the whole widget.
        const QRect room = label->contentsRect();
        // A wrapping label fits when the height it needs at its current width is no more than its
        // height; any other label fits when its text's advance in the label's own font is no wider
        // than the room, e.g. 120 px of text in 118 px of room is cut.
        const bool fits =
            label->wordWrap()
                ? label->heightForWidth(label->width()) <= label->height()
                : label->fontMetrics().horizontalAdvance(label->text()) <= room.width();
        if (!fits) {
            cut.push_back(label->text().toStdString());
        }
    }
    return cut;
}

TEST(DialogTexts, EveryLabelOfEveryDialogShowsItsWholeText) {
    // The dialogs that talk to the printer find the simulated one; none is opened here.
    test_support::ScopedEnv printer("VELQUORIN_PRINTER", "sim");
    // The application has to exist before any widget is built, so it comes before the table's
    // dialogs are made.
    test_support::QtApplication app;
    // The claim has to outlive the head-cleaning and ink-charging dialogs, which take it by
    // reference through the capturing lambdas below.
    PrinterClaim claim;
    // Each entry is a name and a factory, so a dialog is built only on its turn and only one lives
    // at a time.
    const std::vector<
        std::pair<const char*, std::function<std::unique_ptr<platform::ui::Dialog>()>>>
        dialogs = {
            {"about", [] { return std::make_unique<aboutus>(); }},
            {"after-print chooser", [] { return std::make_unique<ascadd>(); }},
            {"designer start", [] { return std::make_unique<designer_start_progress>(); }},
            {"import wait", [] { return std::make_unique<mynewdlg2>(); }},
            {"printing set", [] { return std::make_unique<printingset>(); }},
            {"printed list", [] { return std::make_unique<printedlist>(); }},
            {"rotary", [] { return std::make_unique<rotary_print_set>(); }},
            {"setting", [] { return std::make_unique<allsetting>(); }},
            {"virtual printers", [] { return std::make_unique<vsprinter_set>(); }},
            {"virtual printer set-up",
             [] { return std::make_unique<vsprinter_setting_progress>(); }},
            {"maintenance", [] { return std::make_unique<printmaintenance>(); }},
            {"nozzle check", [] { return std::make_unique<nozzleprint>(); }},
            {"nozzle feedback", [] { return std::make_unique<nozzlefeedback>(false); }},
            {"connect error", [] { return std::make_unique<nozzlecheckwarning>(); }},
            {"head cleaning start", [] { return std::make_unique<headcleaninfo>(); }},
            {"ink charging start", [] { return std::make_unique<inkchargininfo>(); }},
            {"head cleaning", [&] { return std::make_unique<headclean>(claim); }},
            {"ink charging", [&] { return std::make_unique<inkcharging>(claim); }},
            {"restart", [] { return std::make_unique<restart_service>(); }},
            {"preview build", [] { return std::make_unique<createbmpdlg>(); }},
            {"preview", [] { return std::make_unique<printpreview>(); }},
            {"ink cost", [] { return std::make_unique<ink_cost_create>(); }},
            {"ink cost result", [] { return std::make_unique<ink_cost_view>(); }},
            {"print time", [] { return std::make_unique<Print_Time_Creating>(); }},
            {"print time result", [] { return std::make_unique<showprinttime>(); }},
        };
    for (const auto& [name, make] : dialogs) {
        // The dialog is destroyed at the end of each pass, before the next one is built.
        const std::unique_ptr<platform::ui::Dialog> dialog = make();
        // Comparing against an empty list makes a failure print the cut texts, and the streamed
        // name tells which dialog they belong to.
        EXPECT_EQ(cut_labels(*dialog), std::vector<std::string>{}) << name;
    }
}

}  // namespace
