// The printer's pace while the operator estimates the largest job: a job printed by the job
// printer on the simulated printer, with the main window's lists served by the window's thread,
// and, meanwhile, the ink estimate and then the time estimate of the largest job the size
// limits accept (501 x 701 mm at 720 x 2880 dpi, about 1.7 GB) run in their progress dialogs.
// Each estimate is run again and again for as long as each pace without an estimate is
// measured: first read from the disk every time, as the operator meets a job, then from the
// cache, where nothing but the window's thread stands between the estimate and the print
// thread. The bands the printer takes per second while the estimates count are compared with
// the pace just before and just after them, in the same run, with the window otherwise idle:
//
//   ratio band_pace_during_ink_estimate <during / without>
//   ratio band_pace_during_ink_estimate_cached <during / without>
//   ratio band_pace_during_time_estimate <during / without>
//   ratio band_pace_during_time_estimate_cached <during / without>
//
// A job printer whose per-band progress waits for a window busy counting gives ratios near 0;
// one that prints on gives ratios near 1; what reading the file from the disk takes from the
// machine shows as the rest. Run with a time scale (argument 1, default 50), the seconds of
// each pace (argument 2, default 3) and the printed job's length in raster lines (argument 3,
// default 70000: about 33 s of printing at the default scale). Both files are written into a
// folder under $TMPDIR (or /tmp) and deleted at the end; without twice the largest job's size
// free on that disk, the program says so and measures nothing.
//
//   build/bench/bench/analysis/bench_estimate_during_print [scale] [seconds] [lines]

#include <fcntl.h>
#include <unistd.h>
#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis/ink_cost_dialogs.h"
#include "analysis/print_time_dialogs.h"
#include "bench_main_window.h"
#include "config/program_globals.h"
#include "engine/job_list_rows.h"
#include "engine/main_window_access.h"
#include "engine/monitoring_thread.h"
#include "engine/prn_header.h"
#include "inked_job.h"
#include "largest_job.h"
#include "platform/clock.h"
#include "platform/ui/dialog.h"
#include "platform/ui/list_ctrl.h"
#include "platform/ui/message_box.h"
#include "positional_numbers.h"
#include "printer/protocol_state.h"
#include "usb/driver/sim/bus.h"
#include "usb/driver/sim/firmware.h"

namespace {

namespace ui = platform::ui;
using Clock = std::chrono::steady_clock;

// Bands the printer took, and the real seconds it took them in.
struct Pace {
    int bands = 0;
    double seconds = 0;
    double per_second() const { return seconds > 0 ? bands / seconds : 0; }
};

class PaceMeter {
  public:
    explicit PaceMeter(const usb::sim::Firmware& firmware) : firmware_(firmware) {}

    // The pace while `work` runs on this thread.
    Pace during(const std::function<void()>& work) const {
        const int before = firmware_.state().passes_started;
        const Clock::time_point start = Clock::now();
        work();
        const std::chrono::duration<double> took = Clock::now() - start;
        return {firmware_.state().passes_started - before, took.count()};
    }
    // The pace while this thread only serves the window, for `seconds`.
    Pace serving(double seconds) const {
        return during([&] {
            const Clock::time_point end =
                Clock::now() + std::chrono::microseconds(static_cast<long>(seconds * 1e6));
            while (Clock::now() < end) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
        });
    }

  private:
    const usb::sim::Firmware& firmware_;
};

// Runs an estimate of `path` again and again until `seconds` have passed: from the disk, as a
// job the operator has not opened yet (its cached pages dropped first), or from the cache.
int repeat_for(double seconds, const std::string& path, bool from_disk,
               const std::function<void()>& estimate) {
    const Clock::time_point end =
        Clock::now() + std::chrono::microseconds(static_cast<long>(seconds * 1e6));
    int runs = 0;
    do {
        if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            ::posix_fadvise(fd, 0, 0, from_disk ? POSIX_FADV_DONTNEED : POSIX_FADV_WILLNEED);
            ::close(fd);
        }
        estimate();
        ++runs;
    } while (Clock::now() < end);
    return runs;
}

Pace sum(const Pace& a, const Pace& b) {
    return {a.bands + b.bands, a.seconds + b.seconds};
}

void print_pace(const char* name, const Pace& pace) {
    std::printf("%-32s %5d bands in %6.2f s: %6.2f bands/s\n", name, pace.bands, pace.seconds,
                pace.per_second());
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<double> numbers = bench_support::positional_numbers(argc, argv);
    const double scale = numbers.size() > 0 ? numbers[0] : 50;
    const double baseline_seconds = numbers.size() > 1 ? numbers[1] : 3;
    const auto printed_lines = static_cast<std::uint32_t>(numbers.size() > 2 ? numbers[2] : 70000);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    platform::set_time_scale(scale);
    // Nothing here waits for an answer: any box would be a failure, told and counted.
    std::atomic<int> boxes = 0;
    ui::set_message_box_responder([&](const ui::MessageBoxRecord& box) {
        std::fprintf(stderr, "box: %s\n", box.text.c_str());
        ++boxes;
        return ui::Answer::Ok;
    });

    const std::filesystem::path dir = bench_support::make_bench_folder("estimate_during_print");
    if (dir.empty()) {
        return 1;
    }
    const std::string largest = (dir / "largest.prn").string();
    const std::uint64_t largest_bytes = bench_support::prn_file_bytes(bench_support::kLargestLines);
    if (!bench_support::enough_space(dir, largest_bytes) ||
        !bench_support::write_bench_file(largest, bench_support::kLargestLines)) {
        std::printf("the largest job (%.2f GB) cannot be written under %s: nothing measured\n",
                    largest_bytes / 1e9, dir.c_str());
        std::filesystem::remove_all(dir);
        return 0;
    }
    g_settings_root = (dir / "settings").string();
    g_settings_dir = g_settings_root + "/";
    g_printed_folder = g_settings_dir + "RIPCM";
    std::filesystem::create_directories(g_printed_folder);
    // Long enough to print through both estimates and the paces around them.
    const std::string printed = (dir / "printed.prn").string();
    bench_support::write_inked_job(printed, bench_support::kWidestRowBytes, printed_lines);

    bench_support::BenchWindow window;
    window.add_job(printed, true);
    window.add_job(largest, false);
    usb::sim::Bus bus;
    auto firmware = std::make_shared<usb::sim::Firmware>();
    auto printer = bus.add_printer(usb::sim::PrinterSpec::usb2(), firmware);
    firmware->attach(printer.get());
    auto worker = std::make_unique<Monitoring_thread>(&bus);
    std::atomic<bool> job_over = false;
    std::thread print_thread([&] {
        worker->PrintJob(printed);
        job_over = true;
    });

    const PaceMeter meter(*firmware);
    // The job is under way: its set-up is over and bands go out.
    while (firmware->state().passes_started < 3 && !job_over) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::printf("scale %.0f; the largest job: %.2f GB\n", scale, largest_bytes / 1e9);
    const std::function<void()> ink_estimate = [&] {
        ink_cost_create::SetInputs(largest, "N/A");
        ink_cost_create work;
        work.set_background(ui::kDialogGrey);
        if (work.do_modal() != ink_cost_create::kDone) {
            ++boxes;
        }
    };
    const std::function<void()> time_estimate = [&] {
        Print_Time_Creating::SetPrintFile(largest);
        Print_Time_Creating work;
        work.set_background(ui::kDialogGrey);
        if (work.do_modal() != Print_Time_Creating::kDone) {
            ++boxes;
        }
    };
    struct Phase {
        const char* name;
        const std::function<void()>* estimate;
        bool from_disk;
        int runs = 0;
        Pace during;
        Pace around;  // just before and just after, with the window otherwise idle
    };
    // From the disk, as the operator meets a job; from the cache, where nothing but the
    // window's thread stands between the estimate and the print thread.
    Phase phases[] = {
        {"ink_estimate", &ink_estimate, true, 0, {}, {}},
        {"ink_estimate_cached", &ink_estimate, false, 0, {}, {}},
        {"time_estimate", &time_estimate, true, 0, {}, {}},
        {"time_estimate_cached", &time_estimate, false, 0, {}, {}},
    };
    Pace idle = meter.serving(baseline_seconds);
    Pace without = idle;
    for (Phase& phase : phases) {
        phase.during = meter.during([&] {
            phase.runs = repeat_for(baseline_seconds, largest, phase.from_disk, *phase.estimate);
        });
        const Pace next = meter.serving(baseline_seconds);
        phase.around = sum(idle, next);
        without = sum(without, next);
        idle = next;
    }
    const bool printed_throughout = !job_over;

    g_stop_printing = 1;
    while (!job_over) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    print_thread.join();
    worker.reset();

    print_pace("without an estimate", without);
    for (const Phase& phase : phases) {
        char name[64];
        std::snprintf(name, sizeof name, "%d x %s", phase.runs, phase.name);
        print_pace(name, phase.during);
    }
    if (!printed_throughout || boxes > 0) {
        std::printf(
            "the job did not print throughout (give it more lines), or an estimate "
            "failed: no ratio\n");
    } else {
        for (const Phase& phase : phases) {
            std::printf("ratio band_pace_during_%s %.2f\n", phase.name,
                        phase.during.per_second() / phase.around.per_second());
        }
    }
    std::filesystem::remove_all(dir);
    return boxes > 0 ? 1 : 0;
}
