#include "print_job_fixture.h"

#include <atomic>
#include <thread>
#include <utility>

#include "config/all_settings.h"
#include "config/program_globals.h"
#include "engine/printed_jobs_folder.h"
#include "engine/transfer_packing.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ui/ui_thread.h"
#include "printer/prn_file.h"
#include "printer/protocol_state.h"

namespace test_support {

void TestFirmware::count_request() {
    // Idle wins over maintenance ownership: a request while g_printer_idle is 1 counts as unowned
    // even if set_maintenance_owns(true) was called, so the maintenance count grows only while the
    // printer is taken.
    if (g_printer_idle == 1) {
        ++unowned_;
    } else if (maintenance_owns_) {
        ++maintenance_requests_;
    }
}

usb::sim::ClassAnswer TestFirmware::class_request(const usb::sim::SetupPacket& setup,
                                                  std::span<std::uint8_t> data) {
    count_request();
    // Only host-to-device requests are commands; status reads move neither the command count nor
    // the tick.
    if (!setup.device_to_host()) {
        last_command_tick_ = platform::tick_count();
        ++commands_;
    }
    std::function<void()> act;
    // data[1] is the command code, so a frame shorter than two bytes can neither fire the action
    // nor arm the busy reads.
    if (!setup.device_to_host() && data.size() > 1) {
        std::lock_guard lock(act_mutex_);
        // The action is moved out and cleared under the lock, so it fires for the first matching
        // command only and runs after the lock is released.
        if (act_ && data[1] == act_code_) {
            act = std::move(act_);
            act_ = nullptr;
        }
        // std::exchange arms busy_reads_ and disarms busy_after_reads_ in one step, so only the
        // first matching command after busy_after starts the busy reads.
        if (busy_after_reads_ > 0 && data[1] == busy_code_) {
            busy_reads_ = std::exchange(busy_after_reads_, 0);
        }
    }
    // The action goes through ui_call before the base firmware sees this command, so the command
    // is handled only after ui_call returns.
    if (act) {
        platform::ui::ui_call(act);
    }
    const usb::sim::ClassAnswer answer = Firmware::class_request(setup, data);
    // The override comes after the base firmware filled the reply, so it replaces the real status;
    // only completed one-byte replies are touched, and each uses up one busy read.
    if (setup.device_to_host() && answer.reply == usb::sim::ClassReply::Done &&
        answer.length == 1) {
        std::lock_guard lock(act_mutex_);
        if (busy_reads_ > 0) {
            --busy_reads_;
            data[0] = 0x00;
        }
    }
    return answer;
}

void TestFirmware::bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> data) {
    count_request();
    Firmware::bulk_out(endpoint, data);
}

// Arming again replaces an action that has not fired yet; code and action are read under the same
// mutex in class_request.
void TestFirmware::act_at(std::uint8_t code, std::function<void()> act) {
    std::lock_guard lock(act_mutex_);
    act_code_ = code;
    act_ = std::move(act);
}

void TestFirmware::busy_after(std::uint8_t code, int reads) {
    std::lock_guard lock(act_mutex_);
    busy_code_ = code;
    busy_after_reads_ = reads;
}

void PrintJobTest::SetUp() {
    previous_scale_ = platform::time_scale();
    platform::set_time_scale(25);
    const std::filesystem::path root = dir_ / "settings";
    std::filesystem::create_directories(root / "RIPCM");
    std::filesystem::create_directories(dir_ / "Output");
    g_settings_root = root.string();
    g_settings_dir = g_settings_root + "/";
    g_printed_folder = g_settings_dir + "RIPCM";
    // The globals outlive a test, so each test starts with the printer free, no stop pending,
    // rotary off for both the setting and the job, and slot n mapped to plane n.
    g_printer_idle = 1;
    g_stop_printing = 0;
    g_rotary_mode = 0;
    g_job_rotary_mode = 0;
    for (int slot = 0; slot < 8; ++slot) {
        g_ink_order[slot] = slot;
    }
    write_settings();
    firmware_ = std::make_shared<TestFirmware>(
        std::make_unique<usb::sim::Recorder>(dir_ / "capture", false));
    // The firmware is attached to the printer that add_printer returns; a test that swaps firmware
    // repeats the same set_model and attach pair.
    printer_ = bus_.add_printer(usb::sim::PrinterSpec::usb2(), firmware_);
    firmware_->attach(printer_.get());
    worker_ = std::make_unique<Monitoring_thread>(&bus_);
}

void PrintJobTest::TearDown() {
    // The worker is destroyed before the shared print file is closed and the flags and clock scale
    // are restored.
    worker_.reset();
    g_prn_file.close();
    g_printer_idle = 1;
    g_stop_printing = 0;
    platform::set_time_scale(previous_scale_);
}

void PrintJobTest::write_settings(const std::map<int, std::string>& changes) {
    // Defaults keyed by setting position 1 to 18; a change overrides a default or adds a position.
    // std::map keeps positions ascending, so the file lists them in that order under one section,
    // with CRLF endings; write_settings({{2, "0"}}) writes position 2 as "0" and the rest as
    // listed.
    std::map<int, std::string> values = {{1, "1"},  {2, "1"},   {3, "2"},  {4, "2"},  {5, "1"},
                                         {6, "0"},  {7, "1"},   {8, "2"},  {9, "3"},  {10, "4"},
                                         {11, "5"}, {12, "6"},  {13, "7"}, {14, "0"}, {15, "0"},
                                         {16, "0"}, {17, "60"}, {18, "2"}};
    for (const auto& [position, value] : changes) {
        values[position] = value;
    }
    std::string text = "[overall situation]\r\n";
    for (const auto& [position, value] : values) {
        text += std::string(AllSettings::entry(position).key) + "=" + value + "\r\n";
    }
    write_file(AllSettings::path(), text);
}

std::string PrintJobTest::queue_job(const PrnBuilder& prn, const std::string& name,
                                    const std::string& copies, const std::string& emboss,
                                    const std::string& direction) {
    const std::filesystem::path path = dir_ / "Output" / name;
    prn.write(path);
    // add_job gets the full path, so the printing list's job_path cell holds it and
    // print_first_row can read it back.
    window_.add_job(path.string(), copies, emboss, direction);
    return path.string();
}

void PrintJobTest::print_first_row() {
    const std::string path = window_.printing().item_text(0, PrintRow::job_path);
    // The ASSERT ends only this helper on failure; the calling test keeps running.
    ASSERT_TRUE(run_off_ui_thread([&] { worker_->PrintJob(path); }));
}

std::string PrintJobTest::progress_while_second_pass_hangs(const std::string& path) {
    // Passes and bytes are counted from here, so the hang falls in this job's second pass whatever
    // earlier jobs sent.
    const int passes_before = firmware_->state().passes_started;
    const std::uint64_t bulk_before = firmware_->state().bulk_bytes;
    firmware_->never_finish_pass(passes_before + 2);
    boxes_.queue_answer(platform::ui::Answer::Cancel);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        worker_->PrintJob(path);
        done = true;
    });
    // Band 3 is in once the printer has had two passes and three bands of this job.
    std::string progress;
    const bool reached = pump_events_until([&] {
        const usb::sim::Firmware::State state = firmware_->state();
        if (state.passes_started < passes_before + 2 || state.column_count == 0 ||
            state.bulk_bytes - bulk_before < 3ull * state.column_count * 360) {
            return false;
        }
        progress = printing_cell(PrintRow::progress);
        return true;
    });
    EXPECT_TRUE(reached);
    // Unplugging ends the hung job; done is awaited while pumping events before the join, and the
    // printer is plugged back for later steps.
    printer_->unplug();
    EXPECT_TRUE(pump_events_until([&] { return done.load(); }));
    worker.join();
    printer_->replug();
    return progress;
}

void PrintJobTest::expect_back_to_wait(const std::string& path) {
    EXPECT_EQ(window_.printing().item_count(), 0);
    EXPECT_EQ(job_cell(JobRow::state), JobState::wait);
    EXPECT_TRUE(platform::exists(path));
    EXPECT_EQ(g_printer_idle, 1);
    EXPECT_FALSE(g_prn_file.is_open());
}

std::vector<std::uint8_t> PrintJobTest::codes() const {
    std::vector<std::uint8_t> result;
    for (const Frame& frame : firmware_->state().commands) {
        // A frame shorter than two bytes gives code 0, so the list keeps one entry per command
        // frame.
        result.push_back(frame.size() > 1 ? frame[1] : 0);
    }
    return result;
}

std::vector<Frame> PrintJobTest::frames(std::uint8_t code) const {
    std::vector<Frame> result;
    for (const Frame& frame : firmware_->state().commands) {
        if (frame.size() > 1 && frame[1] == code) {
            result.push_back(frame);
        }
    }
    return result;
}

std::filesystem::path PrintJobTest::printed_folder(int n) const {
    // Folder n of today under the printed-jobs folder is named by the local date text followed by
    // "-n".
    return std::filesystem::path(g_printed_folder) /
           (engine::local_date_text() + "-" + std::to_string(n));
}

PrnBuilder small_job(std::uint32_t lines, std::uint32_t y_dpi, std::uint8_t ink_mode) {
    // 10 bytes a row, which the header reads as 40 pixels; planes 0 to 5 each get a solid block
    // over every line, its start stepping by 4 per plane.
    PrnBuilder prn(10, lines);
    prn.resolution(720, y_dpi).ink_mode(ink_mode);
    for (int plane = 0; plane < 6; ++plane) {
        prn.solid(static_cast<PrnPlane>(plane), 0, lines, 4 * plane, 8);
    }
    return prn;
}

}  // namespace test_support
