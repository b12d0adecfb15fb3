// A job prints with the settings it started with: a Save in Setting while it prints changes
// nothing the printer receives for it, and the next job takes what was saved.
#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "config/all_settings.h"
#include "config/program_globals.h"
#include "engine/pass_masks.h"
#include "platform/ui/controls.h"
#include "print_job_fixture.h"
#include "printer/commands.h"
#include "settings/setting_dialog.h"
#include "usb/driver/sim/recorder.h"

namespace {

using test_support::PrintJobTest;
using test_support::small_job;
using Lines = std::vector<std::string>;

class JobStartSettingsTest : public PrintJobTest {
  protected:
    // A printer of its own, recording into `capture`, for the next print.
    void printer_recording_into(const std::string& capture) {
        firmware_ = std::make_shared<test_support::TestFirmware>(
            std::make_unique<usb::sim::Recorder>(dir_ / capture, false));
        printer_->set_model(firmware_);
        firmware_->attach(printer_.get());
    }

    // What the printer received: the command frames and the bands, in order. The status
    // answers are left out: how often a wait polls depends on the machine's pace.
    Lines received(const std::string& capture) const {
        std::ifstream in(dir_ / capture / "events.jsonl");
        Lines lines;
        for (std::string line; std::getline(in, line);) {
            if (line.find(R"("kind":"status")") == std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // The operator opens Setting, changes every choice the job printer reads and saves.
    static void save_other_settings() {
        QTimer::singleShot(0, [] {
            auto* dialog = dynamic_cast<allsetting*>(platform::ui::Dialog::innermost_modal());
            ASSERT_NE(dialog, nullptr);
            const std::pair<int, int> choices[] = {
                {AllSettings::feather_set, 0},         {AllSettings::uv_set, 1},
                {AllSettings::channle_1, 7},           {AllSettings::channle_1 + 1, 6},
                {AllSettings::channle_1 + 2, 5},       {AllSettings::channle_1 + 3, 4},
                {AllSettings::channle_1 + 4, 3},       {AllSettings::channle_1 + 5, 2},
                {AllSettings::channle_1 + 6, 1},       {AllSettings::channle_1 + 7, 8},
                {AllSettings::print_direction_set, 1}, {AllSettings::print_media, 1},
                {AllSettings::step_adjust, 5},
            };
            for (const auto& [position, item] : choices) {
                dialog->combo_for(position)->set_current(item);
            }
            dialog->control<platform::ui::Button>(IDC_SETTING_SAVE)->click();
        });
        open_setting_dialog(nullptr);
    }
};

TEST_F(JobStartSettingsTest, ASaveDuringAPrintLeavesTheJobAsItStartedAndTheNextJobTakesIt) {
    // The masks go on from job to job: both prints start from the same mask phase.
    const std::uint32_t pass_counter = g_pass_counter;
    printer_recording_into("alone");
    queue_job(small_job(900), "alone.prn");
    print_first_row();

    // The same job again; once its first pass is under way the operator saves rotary printing
    // and every other choice.
    g_pass_counter = pass_counter;
    printer_recording_into("saved");
    queue_job(small_job(900), "saved.prn");
    bool saved = false;
    firmware_->act_at(CMD_PASS_FORWARD, [&] {
        save_other_settings();
        saved = true;
    });
    print_first_row();
    ASSERT_TRUE(saved);
    ASSERT_EQ(boxes_.texts(), std::vector<std::string>{"Save succeed!"});
    ASSERT_EQ(g_rotary_mode, 1);

    const Lines alone = received("alone");
    const Lines job = received("saved");
    ASSERT_GT(alone.size(), 10u);
    EXPECT_EQ(job.size(), alone.size());
    const auto differs = std::mismatch(job.begin(), job.end(), alone.begin(), alone.end());
    EXPECT_TRUE(differs.first == job.end() && differs.second == alone.end())
        << "event " << (differs.first - job.begin()) << " differs";

    // The next job prints rotary.
    printer_recording_into("next");
    queue_job(small_job(900), "next.prn");
    print_first_row();
    const std::vector<test_support::Frame> rotary = {{0xFF, CMD_ROTARY_MODE, 1}};
    EXPECT_EQ(frames(CMD_ROTARY_MODE), rotary);
}

}  // namespace
