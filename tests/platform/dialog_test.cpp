/*
 * Exercises ui::Dialog and the platform UI around it under a Qt application that each test builds:
 * modal runs and their end codes, nested runs, posted and sent messages, scaled timers, controls
 * driven from worker threads, keys, input blocking during work, menus, file dialogs, the tray,
 * screen metrics and drawn frames. Most tests use StartingDialog, which posts itself kStart from
 * on_init_dialog, so a test's callback runs inside the open run. Worker threads started there call
 * controls and end_dialog while the UI thread's run serves them. The time scale and the menu and
 * file dialog responders are global, so each test that sets one restores it before returning.
 */
#include "platform/ui/dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "message_box_recorder.h"
#include "platform/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/draw_context.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/list_ctrl.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "platform/ui/tray_icon.h"
#include "qt_application.h"

namespace {

namespace ui = platform::ui;

// Message id that StartingDialog both registers a handler for and posts from on_init_dialog, so
// its callback runs only after the run has opened.
constexpr std::uint32_t kStart = 0x465;
// Control id that a test body uses to add the list and that workers use to look it up again
// through control<ui::ListCtrl>.
constexpr int kList = 1006;

// Every TEST_F gets a fresh Qt application through this member; the plain TEST for screen metrics
// builds its own instead.
class DialogTest : public ::testing::Test {
  protected:
    test_support::QtApplication app_;
};

// A dialog that posts itself a start message when it opens, as the work dialogs do.
class StartingDialog : public ui::Dialog {
  public:
    // on_start runs once per kStart message, so a dialog that is run twice calls it twice; tests
    // capture their locals by reference in it.
    explicit StartingDialog(std::function<void()> on_start)
        : Dialog("Test", ui::Size{400, 300}), on_start_(std::move(on_start)) {
        // The handler's result is 0, since nothing in these tests reads the return of a posted
        // message.
        on_message(kStart, [this](std::uintptr_t, std::intptr_t) {
            on_start_();
            return 0;
        });
    }

    using Dialog::on_command;
    using Dialog::on_message;

  protected:
    // Posting, rather than calling on_start_ here, lets the callback run from the open run's
    // message handling after initialisation has finished.
    void on_init_dialog() override { post(kStart); }

  private:
    std::function<void()> on_start_;
};

// Trace: the worker appends job0..job39 each in state Wait, waits for the nested run, deletes
// job0, ends the inner run with 3, marks the new row 0, then shows a box that the recorder answers
// Retry, ending the outer run with 7.
TEST_F(DialogTest, WorkerChangesCellsWhileNestedModalRunsAreOpen) {
    // Answers every message box with Retry and keeps each text, so no box waits for an operator.
    test_support::MessageBoxRecorder recorder(ui::Answer::Retry);
    std::thread worker;
    ui::Dialog inner("Inner", ui::Size{100, 100});
    int inner_code = -1;
    StartingDialog outer([&] {
        // The worker's calls are served first by the inner run, then by the outer one.
        worker = std::thread([&] {
            // The list is added before do_modal, so the lookup from the worker finds it.
            auto* list = outer.control<ui::ListCtrl>(kList);
            for (int i = 0; i < 40; ++i) {
                // The returned row is used for the second column, so the append and its state stay
                // together.
                const int row = list->insert_item(list->item_count(), "job" + std::to_string(i));
                list->set_item_text(row, 1, "Wait");
            }
            // The end must reach an open run: an end while no run is open is ignored (see
            // AnEndWhileNoRunIsOpenIsIgnored), so ending the inner dialog too early would leave it
            // waiting.
            while (!inner.in_modal_run()) {
                std::this_thread::yield();
            }
            list->delete_item(0);
            inner.end_dialog(3);
            // With job0 deleted, row 0 holds job1, so its state becomes "job1 printed".
            list->set_item_text(0, 1, list->item_text(0, 0) + " printed");
            const ui::Answer answer =
                ui::message_box("Transfer failed", "", ui::Buttons::RetryCancel, ui::Icon::Stop);
            outer.end_dialog(answer == ui::Answer::Retry ? 7 : 8);
        });
        // This nested run blocks the UI thread inside the start handler and serves the worker's
        // calls until the worker ends it.
        inner_code = inner.do_modal();
    });
    auto& list = outer.add<ui::ListCtrl>(kList, ui::Rect::from_size(0, 0, 400, 300));
    list.insert_column(0, "Job Title", 200);
    list.insert_column(1, "State", 100);

    // 7, because the recorder answered Retry.
    EXPECT_EQ(outer.do_modal(), 7);
    worker.join();
    EXPECT_EQ(inner_code, 3);
    // 40 rows appended minus the one deleted.
    ASSERT_EQ(list.item_count(), 39);
    EXPECT_EQ(list.item_text(0, 0), "job1");
    EXPECT_EQ(list.item_text(0, 1), "job1 printed");
    // Row 38 is job39, whose state nothing changed after it was written.
    EXPECT_EQ(list.item_text(38, 1), "Wait");
    EXPECT_EQ(recorder.texts(), std::vector<std::string>{"Transfer failed"});
    EXPECT_FALSE(outer.is_visible());
}

// Three workers each append 150 rows with no lock of their own; the list must end with 450 rows
// and each worker's rows in the order it wrote them.
TEST_F(DialogTest, SeveralWorkersShareAListWithoutALock) {
    constexpr int kWorkers = 3;
    constexpr int kRows = 150;
    std::vector<std::thread> workers;
    // ++finished returns the new count, so exactly one worker sees 3 and ends the run.
    std::atomic<int> finished{0};
    StartingDialog dialog([&] {
        for (int w = 0; w < kWorkers; ++w) {
            // w is captured by value, since the loop variable changes before the worker reads it.
            workers.emplace_back([&, w] {
                auto* list = dialog.control<ui::ListCtrl>(kList);
                for (int i = 0; i < kRows; ++i) {
                    // Appended in one call (an index past the end), so the row keeps the
                    // index it got: the count read by a call of its own could be stale by
                    // the time of the insert, as every call is a message of its own.
                    const int row = list->insert_item(INT_MAX, std::to_string(w));
                    list->set_item_text(row, 1, std::to_string(i));
                }
                if (++finished == kWorkers) {
                    dialog.end_dialog(1);
                }
            });
        }
    });
    auto& list = dialog.add<ui::ListCtrl>(kList, ui::Rect::from_size(0, 0, 400, 300));
    list.insert_column(0, "Worker", 100);
    list.insert_column(1, "Row", 100);
    EXPECT_EQ(dialog.do_modal(), 1);
    // Joined only after the run, since the last worker may still be returning from end_dialog when
    // do_modal returns.
    for (std::thread& worker : workers) {
        worker.join();
    }
    ASSERT_EQ(list.item_count(), kWorkers * kRows);
    // next[w] is the index the next row of worker w must carry; worker 2's rows, for example, must
    // read 0, 1, 2 and on, whatever rows of other workers lie between them.
    std::vector<int> next(kWorkers, 0);
    for (int row = 0; row < list.item_count(); ++row) {
        // Each worker's rows keep their order.
        const int w = std::stoi(list.item_text(row, 0));
        EXPECT_EQ(list.item_text(row, 1), std::to_string(next[w]++));
    }
}

// An end from on_init_dialog, before the window is shown, makes do_modal return that code with the
// dialog never visible.
TEST_F(DialogTest, EndingWhileOpeningReturnsWithoutShowing) {
    class Failing : public ui::Dialog {
      public:
        Failing() : Dialog("Failing", ui::Size{10, 10}) {}
        // Records visibility right after the end, while still inside initialisation.
        bool shown = false;

      protected:
        void on_init_dialog() override {
            end_dialog(0);
            shown = is_visible();
        }
    } dialog;
    EXPECT_EQ(dialog.do_modal(), 0);
    EXPECT_FALSE(dialog.shown);
}

// Each run ends from its start callback with 10 plus the number of starts, so runs return 11 and
// 12; the ends of 6 and 7, both given while no run is open, must leave no trace.
TEST_F(DialogTest, AnEndWhileNoRunIsOpenIsIgnored) {
    int starts = 0;
    StartingDialog dialog([&] {
        ++starts;
        // 11 on the first run, 12 on the second.
        dialog.end_dialog(10 + starts);
    });
    // Bounds the test should a run wait for an end that was ignored.
    QTimer::singleShot(5000, dialog.window(), [&] { dialog.end_dialog(-1); });
    // From a worker before the first run, as a late close of a wait that was cancelled.
    std::atomic<bool> ended{false};
    // The worker ends the dialog before its first run has opened.
    std::thread worker([&] {
        dialog.end_dialog(6);
        ended = true;
    });
    // The UI thread handles events until the worker's end_dialog has returned, so anything it
    // queued is handled before the first run opens; had it been kept, the first run would return
    // 6.
    ASSERT_TRUE(test_support::pump_events_until([&] { return ended.load(); }));
    worker.join();
    // 11 rather than 6: the early end was dropped.
    EXPECT_EQ(dialog.do_modal(), 11);
    // From the UI thread after a run has ended.
    dialog.end_dialog(7);
    // 12 rather than 7: the end given after the first run was dropped too.
    EXPECT_EQ(dialog.do_modal(), 12);
    EXPECT_EQ(starts, 2);
    EXPECT_FALSE(dialog.in_modal_run());
}

// Trace: the first start opens a second run of the same dialog, whose init posts kStart again;
// that second start ends the inner run with 4, and control returns to the first handler, which
// ends the outer run with 5.
TEST_F(DialogTest, ARunOpenedAgainFromTheDialogsOwnHandlerLeavesTheOuterRunEndable) {
    int starts = 0;
    int inner_code = 0;
    StartingDialog dialog([&] {
        if (++starts == 1) {
            // The nested run calls on_init_dialog again, so the handler runs once more with starts
            // at 2.
            inner_code = dialog.do_modal();
            dialog.end_dialog(5);
        } else {
            dialog.end_dialog(4);
        }
    });
    // Were the outer run taken for closed, nothing could end it: the test would hang.
    EXPECT_EQ(dialog.do_modal(), 5);
    EXPECT_EQ(inner_code, 4);
}

// At time scale 100 a timer of 1000 program ms fires after about 10 ms of real time.
TEST_F(DialogTest, EndingADialogStopsItsTimers) {
    platform::set_time_scale(100.0);
    class Ticking : public ui::Dialog {
      public:
        Ticking() : Dialog("Ticking", ui::Size{10, 10}) {}
        int ticks = 0;

      protected:
        // 1000 ms of program time: 10 ms at this scale. Neither timer is killed by the dialog.
        void on_init_dialog() override {
            // Timer 2 is counted nowhere; it runs only so that the assertions would also catch a
            // second timer left running.
            set_timer(1, 1000);
            set_timer(2, 1000);
        }
        void on_timer(std::uint32_t id) override {
            if (id == 1) {
                ++ticks;
                end_dialog(3);
            }
        }
    } dialog;
    // The first tick of timer 1 ends the run with 3.
    EXPECT_EQ(dialog.do_modal(), 3);
    EXPECT_EQ(dialog.ticks, 1);
    // Twenty periods later nothing more has run.
    test_support::pump_events_until([] { return false; }, 200);
    EXPECT_EQ(dialog.ticks, 1);
    // A new run starts its timers again.
    EXPECT_EQ(dialog.do_modal(), 3);
    // The second run's on_init_dialog sets the timers again; the first tick of timer 1 brings
    // ticks to 2.
    EXPECT_EQ(dialog.ticks, 2);
    // The scale is global, so it goes back to 1.0 for the tests that follow.
    platform::set_time_scale(1.0);
}

// send runs the handler at once and returns its result; posted messages are handled during the run
// in the order they were posted, and ids without a handler are skipped.
TEST_F(DialogTest, MessagesRunInOrderAndTimersRunOnTheScaledClock) {
    platform::set_time_scale(100.0);
    class Timed : public ui::Dialog {
      public:
        Timed() : Dialog("Timed", ui::Size{10, 10}) {
            for (std::uint32_t message : {0x401u, 0x402u}) {
                on_message(message, [this, message](std::uintptr_t w, std::intptr_t l) {
                    // message - 0x400 gives "1" or "2", so 0x402 with 1 and 2 logs "2:1,2".
                    log.push_back(std::to_string(message - 0x400) + ":" + std::to_string(w) + "," +
                                  std::to_string(l));
                    // The reply is w + 1, so send(0x401, 41) returns 42.
                    return static_cast<std::intptr_t>(w + 1);
                });
            }
        }
        std::vector<std::string> log;
        int ticks = 0;

      protected:
        void on_init_dialog() override {
            post(0x402, 1, 2);
            post(0x499);  // no handler: ignored
            post(0x401, 3, 4);
            // 1000 ms of program time: 10 ms at this scale.
            set_timer(5, 1000);
        }
        void on_timer(std::uint32_t id) override {
            log.push_back("timer" + std::to_string(id));
            // The third tick kills the timer and ends the run with 9, so three timer entries close
            // the log.
            if (++ticks == 3) {
                kill_timer(5);
                end_dialog(9);
            }
        }
    } dialog;
    // Handled before the run opens, which puts "1:41,0" first in the log.
    EXPECT_EQ(dialog.send(0x401, 41), 42);
    // A message with no handler answers 0.
    EXPECT_EQ(dialog.send(0x499), 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(dialog.do_modal(), 9);
    // Three periods take about 30 ms at scale 100 but 3 s on the unscaled clock, so this bound
    // fails if timers ignore the scale.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(dialog.log,
              (std::vector<std::string>{"1:41,0", "2:1,2", "1:3,4", "timer5", "timer5", "timer5"}));
    platform::set_time_scale(1.0);
}

// Form adds controls 10 to 17; a worker drives them, and the UI thread handles events until the
// worker is done.
TEST_F(DialogTest, ControlsAreFoundByIdAndWorkFromAnyThread) {
    class Form : public ui::Dialog {
      public:
        Form() : Dialog("Form", ui::Size{300, 300}) {
            add<ui::Button>(10, ui::Rect::from_size(0, 0, 80, 25), "Print");
            add<ui::ImageButton>(11, ui::Rect::from_size(0, 30, 40, 40),
                                 ui::Bitmap(32, 32, ui::Rgb{0, 128, 0}));
            add<ui::Static>(12, ui::Rect::from_size(0, 80, 100, 20), "Job queue ( 0 )");
            add<ui::Picture>(13, ui::Rect::from_size(0, 100, 20, 20));
            add<ui::ComboBox>(14, ui::Rect::from_size(0, 120, 100, 25));
            add<ui::Edit>(15, ui::Rect::from_size(0, 150, 100, 25));
            add<ui::ProgressBar>(16, ui::Rect::from_size(0, 180, 100, 20));
            add<ui::CheckBox>(17, ui::Rect::from_size(0, 210, 100, 20), "Rotary");
            // commands records the command ids that ran, in order.
            on_command(10, [this] { commands.push_back(10); });
            on_command(17, [this] { commands.push_back(17); });
            // These counters tell apart changes the program makes from those the handlers report.
            control<ui::ComboBox>(14)->on_selection_change([this] { ++selection_changes; });
            control<ui::Edit>(15)->on_change([this] { ++edits; });
        }
        std::vector<int> commands;
        int selection_changes = 0;
        int edits = 0;
    } form;

    std::atomic<bool> done{false};
    std::thread worker([&] {
        form.control<ui::Static>(12)->set_text("Job queue ( 3 )");
        form.enable_control(10, false);
        // A click on a disabled button runs no command, so commands ends with only one 10.
        form.control<ui::Button>(10)->click();  // disabled: no command
        form.enable_control(10, true);
        form.control<ui::Button>(10)->click();
        form.show_control(11, false);
        form.enable_control(999, false);  // no such control: nothing
        form.control<ui::Picture>(13)->set_bitmap(ui::Bitmap(8, 8, ui::Rgb{255, 0, 0}));
        auto* combo = form.control<ui::ComboBox>(14);
        combo->add_item("N/A");
        combo->add_item("YMoveB");
        combo->set_current(1);
        form.control<ui::Edit>(15)->set_text("58");
        auto* bar = form.control<ui::ProgressBar>(16);
        bar->set_range(0, 160);
        bar->set_pos(100);
        // 500 lies past the range 0..160; pos() then reads 160.
        bar->set_pos(500);
        // Toggles the box and runs command 17.
        form.control<ui::CheckBox>(17)->click();
        // A control made from a worker is built on the UI thread all the same.
        form.add<ui::Static>(18, ui::Rect::from_size(0, 240, 100, 20), "late").set_text("later");
        done = true;
    });
    // No run is open here, so this pump is what handles the worker's calls on the UI thread.
    ASSERT_TRUE(test_support::pump_events_until([&] { return done.load(); }));
    worker.join();

    // control<T> gives null when the id belongs to a control of another type; 12 is a Static.
    EXPECT_EQ(form.control<ui::Button>(12), nullptr);  // another type
    EXPECT_EQ(form.item(999), nullptr);
    EXPECT_EQ(form.control<ui::Static>(12)->text(), "Job queue ( 3 )");
    // 10 from the enabled click, 17 from the check box; the disabled click added none.
    EXPECT_EQ(form.commands, (std::vector<int>{10, 17}));
    EXPECT_FALSE(form.item(11)->is_visible());
    EXPECT_TRUE(form.item(10)->is_enabled());
    EXPECT_EQ(form.control<ui::Picture>(13)->bitmap().pixel(0, 0), (ui::Rgb{255, 0, 0}));
    // The program's own choice is no operator's selection change.
    EXPECT_EQ(form.control<ui::ComboBox>(14)->current(), 1);
    EXPECT_EQ(form.control<ui::ComboBox>(14)->item_text(1), "YMoveB");
    EXPECT_EQ(form.selection_changes, 0);
    // Unlike the combo box's set_current, the edit's set_text runs its change handler, once.
    EXPECT_EQ(form.edits, 1);
    EXPECT_EQ(form.control<ui::ProgressBar>(16)->pos(), 160);
    EXPECT_TRUE(form.control<ui::CheckBox>(17)->checked());
    ASSERT_NE(form.control<ui::Static>(18), nullptr);
    EXPECT_EQ(form.control<ui::Static>(18)->text(), "later");
    // The control made from the worker belongs to the application's thread.
    EXPECT_EQ(form.control<ui::Static>(18)->widget()->thread(), qApp->thread());
}

// Escape ends with kIdCancel, Return with kIdOk and the close box with kIdCancel; once a kIdCancel
// handler exists, the close box runs it instead, and here it hides the dialog and ends with 5.
TEST_F(DialogTest, EscEnterAndCloseEndTheRunUnlessTheDialogHandlesThem) {
    struct Case {
        int key;  // 0: the caption's close box
        bool handled;
        int expected;
    };
    for (const Case& c :
         {Case{Qt::Key_Escape, false, ui::kIdCancel}, Case{Qt::Key_Return, false, ui::kIdOk},
          Case{0, false, ui::kIdCancel}, Case{0, true, 5}}) {
        // Set before do_modal, so the callback, which runs only inside the run, finds it set.
        StartingDialog* self = nullptr;
        StartingDialog dialog([&] {
            if (c.key == 0) {
                // Closing the window stands for the caption's close box.
                self->window()->close();
            } else {
                QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
                QApplication::sendEvent(self->window(), &press);
            }
        });
        self = &dialog;
        if (c.handled) {
            // As the main window hides instead of closing.
            dialog.on_command(ui::kIdCancel, [&] {
                dialog.show(false);
                dialog.end_dialog(5);
            });
        }
        // The key is streamed so a failure names its case.
        EXPECT_EQ(dialog.do_modal(), c.expected) << c.key;
    }
}

// Return and Enter press the dialog's default button as a click would, so its own handler
// runs; a default button the operator could not click (disabled or hidden) takes no press, and
// without a default button they send the standard OK.
TEST_F(DialogTest, ReturnAndEnterPressTheDefaultButtonAsAClickWould) {
    // Each case ends the run with 9 after the key, so pressed alone tells which command ran; a
    // default button that is disabled or hidden takes the press and runs nothing, without falling
    // back to OK.
    constexpr int kSave = 7;
    struct Case {
        const char* name;
        int key;
        bool has_default;
        bool enabled;
        bool shown;
        const char* pressed;  // which command ran: "save", "ok" or "" for none
    };
    for (const Case& c : {
             Case{"Return", Qt::Key_Return, true, true, true, "save"},
             Case{"Enter", Qt::Key_Enter, true, true, true, "save"},
             Case{"disabled", Qt::Key_Return, true, false, true, ""},
             Case{"hidden", Qt::Key_Return, true, true, false, ""},
             Case{"no default", Qt::Key_Return, false, true, true, "ok"},
         }) {
        SCOPED_TRACE(c.name);
        std::string pressed;
        StartingDialog* self = nullptr;
        StartingDialog dialog([&] {
            // On the combo box, which leaves Return to its dialog, as a list does.
            QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
            // Sent to the combo box's widget, so the dialog sees the key only if the combo passes
            // it on.
            QApplication::sendEvent(self->control<ui::ComboBox>(3)->widget(), &press);
            self->end_dialog(9);
        });
        self = &dialog;
        dialog.add<ui::ComboBox>(3, ui::Rect::from_size(10, 10, 100, 24));
        dialog.add<ui::Button>(kSave, ui::Rect::from_size(10, 50, 80, 26), "Save");
        // A kIdCancel button is present but never the default, so no case may run it.
        dialog.add<ui::Button>(ui::kIdCancel, ui::Rect::from_size(100, 50, 80, 26), "Cancel");
        dialog.on_command(kSave, [&] { pressed += "save"; });
        dialog.on_command(ui::kIdOk, [&] { pressed += "ok"; });
        if (c.has_default) {
            dialog.set_default_button(kSave);
        }
        // Applied in every case; the cases that keep the button enabled and shown pass true.
        dialog.enable_control(kSave, c.enabled);
        dialog.show_control(kSave, c.shown);
        EXPECT_EQ(dialog.do_modal(), 9);
        EXPECT_EQ(pressed, c.pressed);
    }
}

// While work runs that a dialog waits for, the keys and clicks on that dialog and on the windows
// under it are dropped, not kept for later; a dialog that opens meanwhile (as a box of the work)
// takes them as usual, and once the work is done the waiting dialog takes them again.
TEST_F(DialogTest, InputToADialogThatWaitsForWorkIsDroppedButNotToOneThatOpensMeanwhile) {
    constexpr int kSave = 7;
    std::vector<std::string> pressed;
    // Sends Return to the dialog's window, which its default button takes.
    const auto press_return = [](ui::Dialog& dialog) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(dialog.window(), &key);
    };
    // A press and a release at the button's centre, with the global position mapped from it.
    const auto click = [](ui::Dialog& dialog, int id) {
        QWidget* button = dialog.item(id)->widget();
        const QPointF centre(button->width() / 2.0, button->height() / 2.0);
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, centre, button->mapToGlobal(centre), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QApplication::sendEvent(button, &event);
        }
    };
    StartingDialog* box = nullptr;
    StartingDialog box_dialog([&] {
        press_return(*box);
        // Reports whether input is still blocked while the box, opened by the work, is running.
        pressed.push_back(ui::input_blocked() ? "blocked" : "free");
    });
    box = &box_dialog;
    box_dialog.add<ui::Button>(kSave, ui::Rect::from_size(10, 10, 80, 26), "Box");
    box_dialog.on_command(kSave, [&] {
        pressed.push_back("box");
        box_dialog.end_dialog(0);
    });
    box_dialog.set_default_button(kSave);

    StartingDialog* self = nullptr;
    StartingDialog dialog([&] {
        // The work runs on a helper thread while the dialog waits for it; ui_call hands each part
        // back to the UI thread.
        ui::run_on_helper_thread([&] {
            ui::ui_call([&] {
                press_return(*self);
                click(*self, kSave);
                // Return and the click reach a dialog that waits for work, so neither runs "save".
                pressed.push_back(ui::input_blocked() ? "blocked" : "free");
            });
            // The box opened by the work takes its Return: its default button logs "box" and ends
            // it.
            ui::ui_call([&] { box_dialog.do_modal(); });
        });
        // The work has returned, so input is free again and the next click runs "save".
        pressed.push_back(ui::input_blocked() ? "blocked" : "free");
        click(*self, kSave);
        self->end_dialog(3);
    });
    self = &dialog;
    dialog.add<ui::Button>(kSave, ui::Rect::from_size(10, 10, 80, 26), "Save");
    dialog.on_command(kSave, [&] { pressed.push_back("save"); });
    dialog.set_default_button(kSave);
    // The program's own run blocks no window: only the work keeps input from it.
    dialog.set_application_modal(false);
    EXPECT_EQ(dialog.do_modal(), 3);
    // Trace: the dropped Return and click log "blocked", the box logs "box" then "blocked", and
    // after the work "free" and "save".
    EXPECT_EQ(pressed, (std::vector<std::string>{"blocked", "box", "blocked", "free", "save"}));
}

// The responder stands in for the operator: it records which items were shown grayed and answers
// choice; a grayed answer makes track return 0.
TEST_F(DialogTest, ContextMenuGrayedItemsCannotBeChosen) {
    ui::Menu menu;
    menu.add_item(1, "Move Up").add_item(2, "Set", true).add_separator().add_item(3, "Preview");
    menu.set_grayed(3, true);
    std::vector<int> grayed;
    int choice = 0;
    // The previous responder is kept, since the responder is global, and put back at the end.
    const ui::MenuResponder previous =
        ui::set_menu_responder([&](const ui::Menu& shown, ui::Point) {
            grayed.clear();
            for (const ui::MenuItem& item : shown.items()) {
                if (item.grayed) {
                    grayed.push_back(item.id);
                }
            }
            return choice;
        });
    choice = 2;
    // The responder answers 2, a grayed item, so track returns 0.
    EXPECT_EQ(menu.track(ui::Point{5, 5}), 0);
    choice = 1;
    int from_worker = -1;
    // track from a worker still reaches the responder and returns its answer of 1.
    std::thread worker([&] { from_worker = menu.track(ui::Point{5, 5}); });
    worker.join();
    EXPECT_EQ(from_worker, 1);
    // Item 2 is grayed by the third argument of add_item, item 3 by set_grayed; grayed holds only
    // the last call's items, as the responder clears it each time.
    EXPECT_EQ(grayed, (std::vector<int>{2, 3}));
    ui::set_menu_responder(previous);
}

TEST_F(DialogTest, FileDialogsFromAWorkerAreAnsweredByTheResponder) {
    std::vector<ui::FileDialogRecord> asked;
    const ui::FileDialogResponder previous =
        ui::set_file_dialog_responder([&](const ui::FileDialogRecord& record) {
            asked.push_back(record);
            return record.kind == ui::FileDialogKind::Open
                       ? std::vector<std::string>{"/jobs/a.prn", "/jobs/b.prn"}
                       : std::vector<std::string>{};
        });
    std::vector<std::string> opened;
    // Starts with a value, so an empty optional afterwards shows that the save call set it.
    std::optional<std::string> saved = "untouched";
    std::thread worker([&] {
        opened = ui::open_file_dialog(
            {"Import File", {{"Postscript file(*.prn)", "*.PRN"}}, "", "", true, true});
        saved = ui::save_file_dialog({"Save File", {}, "prn", "", false, true});
    });
    worker.join();
    EXPECT_EQ(opened, (std::vector<std::string>{"/jobs/a.prn", "/jobs/b.prn"}));
    // An empty answer from the responder makes save_file_dialog return no value.
    EXPECT_FALSE(saved.has_value());
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].options.title, "Import File");
    EXPECT_EQ(asked[1].kind, ui::FileDialogKind::Save);
    ui::set_file_dialog_responder(previous);
}

TEST_F(DialogTest, WithoutATrayTheIconIsNotAddedAndSaysSo) {
    StartingDialog owner([] {});
    int messages = 0;
    // Counts messages to the owner, to show that a failed add sends none.
    owner.on_message(0x473, [&](std::uintptr_t, std::intptr_t) { return ++messages; });
    ui::TrayIcon tray;
    ASSERT_FALSE(ui::tray_available());  // the offscreen platform has none
    // With no tray, add returns false and leaves the icon not added.
    EXPECT_FALSE(tray.add(owner, 0x473, ui::Bitmap(16, 16, ui::Rgb{}), "Norvaxel"));
    EXPECT_FALSE(tray.added());
    EXPECT_EQ(messages, 0);
}

// show_normal_in_front brings the dialog back both from minimised and from hidden.
TEST_F(DialogTest, ShownNormallyFromMinimisedOrHiddenAndTheMinimiseBoxKeepsItShown) {
    StartingDialog dialog([] {});
    dialog.show(true);
    // Set while the dialog is shown; it must stay visible.
    dialog.set_minimize_box(true);
    EXPECT_TRUE(dialog.has_minimize_box());
    EXPECT_TRUE(dialog.is_visible());
    dialog.window()->showMinimized();
    dialog.show_normal_in_front();
    EXPECT_TRUE(dialog.is_visible());
    EXPECT_FALSE(dialog.window()->isMinimized());
    dialog.show(false);
    dialog.show_normal_in_front();
    EXPECT_TRUE(dialog.is_visible());
}

// innermost_modal is null with no run open, the outer dialog in its run, the inner one in the run
// opened over it, and the outer again once that run ends; the inner dialog keeps its size, is
// centred over its owner and takes the background given to run_modal_over.
TEST_F(DialogTest, TheInnermostOpenRunIsFoundAndADialogOpensCentredOverItsOwner) {
    std::vector<ui::Dialog*> seen;
    StartingDialog* outer_self = nullptr;
    StartingDialog inner([&] {
        seen.push_back(ui::Dialog::innermost_modal());
        // At this point the innermost run is the inner dialog's, so this ends it with kIdCancel.
        ui::Dialog::innermost_modal()->end_dialog(ui::kIdCancel);
    });
    inner.move(ui::Rect::from_size(0, 0, 200, 100));
    StartingDialog outer([&] {
        seen.push_back(ui::Dialog::innermost_modal());
        ui::run_modal_over(inner, outer_self, ui::Rgb::from_bgr(0xF2F2F2));
        // Taken after run_modal_over has returned, when the outer run is again the innermost.
        seen.push_back(ui::Dialog::innermost_modal());
        outer_self->end_dialog(ui::kIdOk);
    });
    outer_self = &outer;
    outer.move(ui::Rect::from_size(100, 80, 600, 400));
    EXPECT_EQ(ui::Dialog::innermost_modal(), nullptr);
    EXPECT_EQ(outer.do_modal(), ui::kIdOk);
    EXPECT_EQ(seen, (std::vector<ui::Dialog*>{&outer, &inner, &outer}));
    EXPECT_EQ(ui::Dialog::innermost_modal(), nullptr);
    const ui::Rect o = outer.window_rect();
    const ui::Rect i = inner.window_rect();
    EXPECT_EQ(i.width(), 200);
    EXPECT_EQ(inner.background(), ui::Rgb::from_bgr(0xF2F2F2));
    // Centred up to the width of a window frame, which the desktop draws.
    EXPECT_NEAR(i.left + i.width() / 2, o.left + o.width() / 2, 4);
    EXPECT_NEAR(i.top + i.height() / 2, o.top + o.height() / 2, 4);
}

// The handler cuts the text to three characters and moves the caret to 1; its own set_text runs
// the handler again with three characters, which stops the loop.
TEST_F(DialogTest, AnEditsCaretCountsCharactersAndItsHandlerMayChangeTheTextAgain) {
    StartingDialog form([] {});
    auto& edit = form.add<ui::Edit>(20, ui::Rect::from_size(0, 0, 100, 25));
    std::vector<std::string> runs;
    // Keeps three characters, as a filter does: the text it sets runs the handler again.
    edit.on_change([&] {
        runs.push_back(edit.text());
        // QString counts the two-byte character once, so the first run sees 6 and the second 3.
        const QString text = QString::fromStdString(edit.text());
        if (text.size() > 3) {
            edit.set_text(text.left(3).toStdString());
            edit.set_caret(1);
        }
    });
    const std::string two_bytes = "\xC3\xA4";  // one character
    edit.set_text(two_bytes + "bcdef");
    EXPECT_EQ(edit.text(), two_bytes + "bc");
    EXPECT_EQ(runs, (std::vector<std::string>{two_bytes + "bcdef", two_bytes + "bc"}));
    EXPECT_EQ(edit.caret(), 1);
    edit.set_caret(99);
    // Clamped to the text length counted in characters, 3, not the 4 bytes of the text.
    EXPECT_EQ(edit.caret(), 3);
    edit.set_caret(-4);
    // A negative caret clamps to 0.
    EXPECT_EQ(edit.caret(), 0);
}

TEST_F(DialogTest, AGroupBoxFramesTheControlsMadeAfterItWithoutCoveringThem) {
    StartingDialog form([] {});
    // A group box takes id -1 here and frames controls added after it.
    auto& group = form.add<ui::GroupBox>(-1, ui::Rect::from_size(10, 10, 200, 100), "File set");
    auto& combo = form.add<ui::ComboBox>(21, ui::Rect::from_size(20, 40, 120, 26));
    EXPECT_EQ(group.title(), "File set");
    // (30, 50) lies in the combo box (x 20..140, y 40..66), so the later control is on top.
    EXPECT_EQ(form.window()->childAt(30, 50), combo.widget());
    // (180, 90) lies in the group box (x 10..210, y 10..110) but outside the combo box.
    EXPECT_EQ(form.window()->childAt(180, 90), group.widget());
}

TEST(ScreenMetrics, ThePretendedScreenStandsUntilCleared) {
    // A plain TEST, so it builds its own application.
    test_support::QtApplication app;
    const ui::ScreenMetrics real = ui::screen_metrics();
    EXPECT_GT(real.full_screen_width, 0);
    EXPECT_GE(real.screen_height, real.work_area.height());
    ui::set_screen_metrics(ui::ScreenMetrics{1024, ui::Rect{0, 0, 1024, 728}, 768, 1024});
    EXPECT_EQ(ui::screen_metrics().work_area.bottom, 728);
    // nullopt clears the pretended screen and the real metrics return.
    ui::set_screen_metrics(std::nullopt);
    EXPECT_EQ(ui::screen_metrics().full_screen_width, real.full_screen_width);
}

}  // namespace

namespace {

// A frame that answers every press with what the test sets, and records what it was handed.
class ScriptedFrame : public ui::OwnFrame {
  public:
    // answer is returned from every press; presses, moves and paints record what the dialog handed
    // the frame.
    ui::FramePress answer = ui::FramePress::Nothing;
    std::vector<ui::Point> presses;
    std::vector<std::optional<ui::Point>> moves;
    int paints = 0;

    // The dialog test reads these as left 5, top 30, right 6 and bottom 7: the window grows by 5 +
    // 6 = 11 and 30 + 7 = 37, and a control at (10, 10) sits at (15, 40).
    Margins margins() const override { return Margins{5, 30, 6, 7}; }
    void paint(ui::DrawContext& dc, ui::Size window) override {
        ++paints;
        // Paints the whole window; the dialog clips this to the frame, so the client area keeps
        // its colour.
        dc.fill_rect(ui::Rect::from_size(0, 0, window.width, window.height), ui::Rgb{200, 0, 0});
    }
    ui::FramePress press(ui::Point at, ui::Size, bool) override {
        presses.push_back(at);
        return answer;
    }
    bool hover(std::optional<ui::Point> at, ui::Size) override {
        moves.push_back(at);
        return false;
    }
    std::optional<ui::Rect> region(ui::Size window) const override {
        // One pixel inside each edge, so a 411x337 window gets the mask 1,1 of size 409x335.
        return ui::Rect{1, 1, window.width - 1, window.height - 1};
    }
};

// Sends a mouse event at a window-local point with its global position, handled at once.
void send_mouse(QWidget* window, QEvent::Type type, QPoint at, Qt::MouseButton button,
                Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), QPointF(window->mapToGlobal(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(window, &event);
}

}  // namespace

// Trace: a press at (100, 100) lies in the client area and reaches no frame; (380, 10) lies in the
// top margin, and Close runs the kIdCancel command; Drag moves the window by the pointer's travel;
// Minimise minimises without another cancel.
TEST_F(DialogTest, AnOwnFrameKeepsTheClientAreaAndTakesThePointerOverTheFrame) {
    StartingDialog dialog([] {});
    auto& button = dialog.add<ui::Button>(7, ui::Rect::from_size(10, 10, 50, 20), "B");
    auto owned = std::make_unique<ScriptedFrame>();
    ScriptedFrame& frame = *owned;
    dialog.set_own_frame(std::move(owned));

    // The client area keeps its size and the control its place in it; the window grows.
    EXPECT_EQ(dialog.client_size().width, 400);
    EXPECT_EQ(dialog.client_size().height, 300);
    EXPECT_EQ(dialog.window_rect().width(), 400 + 11);
    EXPECT_EQ(dialog.window_rect().height(), 300 + 37);
    EXPECT_EQ(button.rect(), ui::Rect::from_size(10, 10, 50, 20));
    EXPECT_EQ(button.widget()->geometry(), QRect(15, 40, 50, 20));
    auto& later = dialog.add<ui::Button>(8, ui::Rect::from_size(0, 0, 5, 5), "L");
    EXPECT_EQ(later.widget()->geometry(), QRect(5, 30, 5, 5));
    EXPECT_TRUE(dialog.window()->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(dialog.window()->mask(), QRegion(1, 1, 411 - 2, 337 - 2));

    // The frame paints, clipped to itself: the client area keeps the dialog's colour.
    dialog.set_background(ui::Rgb{0, 0, 200});
    // Draws the whole window to a bitmap: (2, 2) lies in the frame inside the mask, (200, 200) in
    // the client area.
    const ui::Bitmap picture = dialog.render();
    EXPECT_GT(frame.paints, 0);
    EXPECT_EQ(picture.pixel(2, 2), (ui::Rgb{200, 0, 0}));
    EXPECT_EQ(picture.pixel(200, 200), (ui::Rgb{0, 0, 200}));

    int cancels = 0;
    // Close from the frame runs this command rather than closing the window.
    dialog.on_command(ui::kIdCancel, [&] { ++cancels; });
    dialog.show(true);
    QWidget* window = dialog.window();
    // A press in the client area is not the frame's.
    send_mouse(window, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(frame.presses.empty());

    frame.answer = ui::FramePress::Close;
    send_mouse(window, QEvent::MouseButtonPress, QPoint(380, 10), Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(frame.presses.size(), 1u);
    EXPECT_EQ(frame.presses[0].x, 380);
    EXPECT_EQ(frame.presses[0].y, 10);
    EXPECT_EQ(cancels, 1);
    // The handler only counts, so the window stays open.
    EXPECT_TRUE(window->isVisible());

    // Offscreen no window manager moves the window: it follows the pointer itself.
    frame.answer = ui::FramePress::Drag;
    const QPoint before = window->pos();
    send_mouse(window, QEvent::MouseButtonPress, QPoint(100, 10), Qt::LeftButton, Qt::LeftButton);
    send_mouse(window, QEvent::MouseMove, QPoint(130, 50), Qt::NoButton, Qt::LeftButton);
    send_mouse(window, QEvent::MouseButtonRelease, QPoint(130, 50), Qt::LeftButton, Qt::NoButton);
    // The pointer moved from (100, 10) to (130, 50), so the window moves by (30, 40).
    EXPECT_EQ(window->pos(), before + QPoint(30, 40));
    // Moves without a button only tell the frame where the pointer is: over the frame, or not.
    frame.moves.clear();
    send_mouse(window, QEvent::MouseMove, QPoint(100, 15), Qt::NoButton, Qt::NoButton);
    send_mouse(window, QEvent::MouseMove, QPoint(100, 100), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(window->pos(), before + QPoint(30, 40));
    ASSERT_EQ(frame.moves.size(), 2u);
    ASSERT_TRUE(frame.moves[0].has_value());
    EXPECT_EQ(frame.moves[0]->y, 15);
    EXPECT_FALSE(frame.moves[1].has_value());
    // Straight from the frame onto a control is a move off the frame too.
    send_mouse(window, QEvent::MouseMove, QPoint(100, 15), Qt::NoButton, Qt::NoButton);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(button.widget(), &enter);
    // Two earlier moves, then (100, 15), then the entry onto the button, reported as no point.
    ASSERT_EQ(frame.moves.size(), 4u);
    EXPECT_FALSE(frame.moves[3].has_value());

    frame.answer = ui::FramePress::Minimise;
    send_mouse(window, QEvent::MouseButtonPress, QPoint(350, 10), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(window->isMinimized());
    // Minimise runs no cancel command.
    EXPECT_EQ(cancels, 1);
}

TEST_F(DialogTest, ARunThatBlocksNoOtherWindowLeavesThemOpenToInput) {
    for (const bool blocks : {true, false}) {
        // A pointer of 1 equals neither the window nor null, so a callback that never ran fails
        // both cases.
        QWidget* modal = reinterpret_cast<QWidget*>(1);
        StartingDialog dialog([&] {
            modal = QApplication::activeModalWidget();
            ui::Dialog::innermost_modal()->end_dialog(ui::kIdOk);
        });
        dialog.set_application_modal(blocks);
        EXPECT_EQ(dialog.do_modal(), ui::kIdOk);
        // A blocking run is Qt's active modal widget; a non-blocking one leaves none.
        EXPECT_EQ(modal, blocks ? dialog.window() : nullptr) << blocks;
    }
}
