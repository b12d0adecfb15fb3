/*
 * Builds two small nozzle-check dialogs that only show pictures and text and report a button press
 * as their end code. nozzlefeedback sets a good pattern beside one that needs cleaning, so the
 * operator can compare them with the printed pattern. Clean Head ends it with
 * NOZZLE_FEEDBACK_CLEAN_HEAD and Close with Cancel, and the caller chooses from that code.
 * nozzlecheckwarning is the "Connect error" box that show_connect_error runs.
 */
#include "maintenance/nozzle_dialogs.h"

#include "maintenance/maintenance_common.h"
#include "maintenance/maintenance_pictures.h"
#include "platform/ui/controls.h"

namespace ui = platform::ui;
using ui::Rect;

namespace {

constexpr int kLabel = -1;
const ui::Font kDialogFont{"MS Shell Dlg", 80};

}  // namespace

// pass_confirmed false adds one more wrapped label at y 206, between the instructions and the
// buttons. The 380-pixel height leaves room for it in both cases.
nozzlefeedback::nozzlefeedback(bool pass_confirmed) : Dialog("Nozzle Check", ui::Size{560, 380}) {
    set_font(kDialogFont);
    add<ui::Picture>(kLabel, Rect::from_size(60, 16, 96, 96),
                     maintenance::nozzle_pattern_picture(false));
    add<ui::Static>(kLabel, Rect::from_size(60, 116, 96, 20), "Good");
    add<ui::Picture>(kLabel, Rect::from_size(230, 16, 96, 96),
                     maintenance::nozzle_pattern_picture(true));
    add<ui::Static>(kLabel, Rect::from_size(230, 116, 140, 20), "Cleaning needed");
    // The nozzle check's own picture, as its print dialog shows it.
    add<ui::Picture>(kLabel, Rect::from_size(420, 16, 96, 96),
                     maintenance::nozzle_pattern_picture(false));
    add<ui::Static>(kLabel, Rect::from_size(24, 150, 512, 20),
                    "Compare the printed pattern with the same above. If the nozzle check");
    add<ui::Static>(kLabel, Rect::from_size(24, 170, 512, 20),
                    "pattern does not print satisfactorily, click [Clean Head]. Click [Close] to "
                    "quit.");
    if (!pass_confirmed) {
        // The label is 40 pixels high, so the wrapped text can take two lines.
        maintenance::wrap_text(add<ui::Static>(kLabel, Rect::from_size(24, 206, 512, 40),
                                               maintenance::kPassNotConfirmedText));
    }
    add<ui::Button>(maintenance::IDC_MAINTENANCE_START, Rect::from_size(330, 330, 100, 28),
                    "Clean Head");
    add<ui::Button>(ui::kIdCancel, Rect::from_size(440, 330, 100, 28), "Close");
    // This button starts no cleaning itself. It only ends the dialog with a code the caller can
    // tell apart from Close.
    on_command(maintenance::IDC_MAINTENANCE_START,
               [this] { end_dialog(NOZZLE_FEEDBACK_CLEAN_HEAD); });
}

nozzlecheckwarning::nozzlecheckwarning() : Dialog("Connect error", ui::Size{480, 170}) {
    set_font(kDialogFont);
    add<ui::Picture>(kLabel, Rect::from_size(16, 16, 96, 96), maintenance::cable_picture());
    // Room for each sentence on one line in the usual fonts, and on two in larger ones.
    maintenance::wrap_text(
        add<ui::Static>(kLabel, Rect::from_size(124, 18, 340, 40),
                        "Make sure the printer is not connected to your computer!"));
    maintenance::wrap_text(add<ui::Static>(kLabel, Rect::from_size(124, 62, 340, 40),
                                           "Please check your connection and try again."));
    add<ui::Button>(maintenance::IDC_MAINTENANCE_START, Rect::from_size(360, 126, 100, 28), "OK");
    // OK ends with the same kIdCancel code as closing the window, so the caller gets one result
    // however the box is dismissed.
    on_command(maintenance::IDC_MAINTENANCE_START, [this] { end_dialog(ui::kIdCancel); });
    set_default_button(maintenance::IDC_MAINTENANCE_START);
}
