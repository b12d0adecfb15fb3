/*
 * Tests the hot folder watch: start_hot_folder_watch sets up a watch on g_job_folder, and
 * watch_hot_folder, run as the WM_MT_WATCH_HOT_FOLDER role of a Monitoring_thread, turns name
 * changes of .prn files into entries of a change queue read with take_hot_folder_change. The
 * fixture points the settings and job folders at temporary folders, resets the watch state and
 * drains the queue before and after each test. Each test sets up the watch first, then starts the
 * watcher thread, then changes files and collects the entries that follow within a deadline.
 */
#include "jobs/hot_folder_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "config/program_globals.h"
#include "engine/monitoring_thread.h"
#include "jobs/job_intake.h"
#include "message_box_recorder.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, std::string>>;
using test_support::write_file;

// Drains entries left from an earlier watch so they are not counted by the next collect.
void clear_change_queue() {
    while (take_hot_folder_change()) {
    }
}

class HotFolderWatchTest : public ::testing::Test {
  protected:
    // g_settings_dir is the root with a closing slash; the watch state is reset before draining so
    // the test starts with no watch and an empty queue.
    void SetUp() override {
        g_settings_root = settings_.path().string();
        g_settings_dir = g_settings_root + "/";
        g_job_folder = jobs_.path().string();
        hot_folder_watch_detail::reset();
        clear_change_queue();
    }
    // The worker is stopped first, then the watch state is reset and the queue drained, so each
    // test ends with no thread and no entries.
    void TearDown() override {
        stop_watcher();
        hot_folder_watch_detail::reset();
        clear_change_queue();
    }

    // The role body is set and the role message posted before the thread starts, so the watch loop
    // is the thread's first work.
    void start_watcher() {
        Monitoring_thread::set_role_body(WM_MT_WATCH_HOT_FOLDER, watch_hot_folder);
        worker_ = std::make_unique<Monitoring_thread>();
        worker_->post(WM_MT_WATCH_HOT_FOLDER);
        worker_->start();
    }
    // Clears the role body so a later worker does not run the watch unless a test sets it again.
    void stop_watcher() {
        if (worker_) {
            worker_->stop_and_join();
            worker_.reset();
        }
        Monitoring_thread::set_role_body(WM_MT_WATCH_HOT_FOLDER, {});
    }

    // Takes entries from the change queue until `count` came (3 s at most), then waits a
    // little longer so that an entry too many shows as well.
    Entries collect(std::size_t count) {
        // The first phase stops at `count` entries or after 3 s; the second runs a full 80 ms
        // regardless, so one entry too many still lands in `out` and fails the comparison; with
        // count 0 only the 80 ms phase collects.
        Entries out;
        const auto take_for = [&](std::chrono::milliseconds span, bool stop_at_count) {
            const auto end = std::chrono::steady_clock::now() + span;
            while (std::chrono::steady_clock::now() < end &&
                   !(stop_at_count && out.size() >= count)) {
                if (auto change = take_hot_folder_change()) {
                    out.emplace_back(change->path, change->code);
                } else {
                    // An empty queue is polled every 5 ms rather than spun on.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
        };
        take_for(std::chrono::seconds(3), true);
        take_for(std::chrono::milliseconds(80), false);
        return out;
    }

    // Entry paths are g_job_folder, a slash and the name relative to it.
    static std::pair<std::string, std::string> appeared(const std::string& name) {
        return {g_job_folder + "/" + name, std::string(kChangeAppeared)};
    }
    static std::pair<std::string, std::string> gone(const std::string& name) {
        return {g_job_folder + "/" + name, std::string(kChangeGone)};
    }
    fs::path job(const std::string& name) const { return jobs_.path() / name; }

    test_support::MessageBoxRecorder boxes_;
    test_support::TempDir settings_;
    test_support::TempDir jobs_;
    std::unique_ptr<Monitoring_thread> worker_;
};

TEST_F(HotFolderWatchTest, FileNameChangesOfPrintFilesBecomeQueueEntries) {
    write_file(job("a.prn"), "x");
    write_file(job("old.prn"), "x");
    write_file(job("a.bmp"), "x");
    fs::create_directory(job("folder"));
    // Files already present at set-up give no entries; set-up returns 0 and shows no box.
    EXPECT_EQ(start_hot_folder_watch(), 0);
    EXPECT_TRUE(boxes_.texts().empty());
    start_watcher();
    struct Step {
        const char* what;
        std::function<void()> change;
        Entries expected;
    };
    // The steps run in order and share files: b.prn made by one step is renamed by the next, and
    // a.prn becomes c.prn before being overwritten.
    const Step steps[] = {
        // Reported when created, before the writer is done with it.
        {"written under its final name",
         [&] { write_file(job("new.prn"), "x"); },
         {appeared("new.prn")}},
        {"temporary name to .prn",
         [&] {
             write_file(job("b.tmp"), "x");
             fs::rename(job("b.tmp"), job("b.prn"));
         },
         {appeared("b.prn")}},
        {".prn to .txt", [&] { fs::rename(job("b.prn"), job("b.txt")); }, {gone("b.prn")}},
        {".prn to .prn",
         [&] { fs::rename(job("a.prn"), job("c.prn")); },
         {gone("a.prn"), appeared("c.prn")}},
        {"overwritten in place", [&] { write_file(job("c.prn"), "new contents"); }, {}},
        {"letter case",
         [&] {
             // The extension is matched without letter case but must end the name: .prn.tmp and
             // .pr give nothing.
             write_file(job("D.PRN"), "x");
             write_file(job("e.Prn"), "x");
             write_file(job("f.prn.tmp"), "x");
             write_file(job("g.pr"), "x");
         },
         {appeared("D.PRN"), appeared("e.Prn")}},
        // Names are bytes: one that is not valid text still names its file exactly.
        {"any bytes", [&] { write_file(job("\xe9t\xff.prn"), "x"); }, {appeared("\xe9t\xff.prn")}},
        {"preview and folders",
         [&] {
             // Deleting a file of another extension and making, renaming or removing folders give
             // no entries.
             fs::remove(job("a.bmp"));
             fs::rename(job("folder"), job("renamed"));
             fs::remove(job("renamed"));
             fs::create_directory(job("made"));
         },
         {}},
        {"deleted", [&] { fs::remove(job("old.prn")); }, {gone("old.prn")}},
    };
    // Each step must yield exactly its entries, nothing more within the extra 80 ms.
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(collect(step.expected.size()), step.expected) << step.what;
    }
}

// Entries for a file in a newly made sub folder carry the sub folder in their path, for each new
// folder and for later files in one already watched.
TEST_F(HotFolderWatchTest, APrnCopiedIntoANewDatedSubFolderCarriesTheSubFolderFirstAndLater) {
    start_hot_folder_watch();
    start_watcher();
    write_file(settings_ / "source.prn", "print data");
    for (const char* folder : {"20261210120102", "20261210120103"}) {
        fs::create_directory(job(folder));
        fs::copy_file(settings_ / "source.prn", job(folder) / "job.prn");
        EXPECT_EQ(collect(1), Entries{appeared(std::string(folder) + "/job.prn")});
    }
    fs::copy_file(settings_ / "source.prn", job("20261210120102") / "again.prn");
    EXPECT_EQ(collect(1), Entries{appeared("20261210120102/again.prn")});
    // A deleted folder takes its print files with it.
    fs::remove_all(job("20261210120103"));
    EXPECT_EQ(collect(1), Entries{gone("20261210120103/job.prn")});
}

// The job folder deleted and made again under the running watch, as an operator does with
// rm -rf and mkdir while something (the workstation's lock) holds the old folder open: the new
// folder is watched and listed as at the start, its print files appear, the kernel's reports of
// the writes into it are known from then on, and whoever asked to hear of it hears of it.
TEST_F(HotFolderWatchTest, AJobFolderDeletedAndMadeAgainIsWatchedAgainForNamesAndWrites) {
    write_file(job("old.prn"), "x");
    // Holding the job folder open keeps the removed folder alive while a new one is made at the
    // same path.
    const int held = ::open(jobs_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    std::atomic<int> replaced{0};
    // Counts how often the watch reports that the job folder was replaced.
    set_job_folder_replaced_handler([&] { ++replaced; });
    start_hot_folder_watch();
    start_watcher();

    // The old print file is reported gone, the copy into the new folder appears, and the handler
    // runs once.
    fs::remove_all(jobs_.path());
    fs::create_directory(jobs_.path());
    write_file(settings_ / "job.prn", "print data");
    fs::copy_file(settings_ / "job.prn", job("job.prn"));
    EXPECT_EQ(collect(2), (Entries{gone("old.prn"), appeared("job.prn")}));
    EXPECT_EQ(replaced.load(), 1);

    // The stream keeps written.prn open, so its write activity reads Writing until the stream
    // closes.
    std::ofstream writer(job("written.prn"), std::ios::binary);
    writer << "print data" << std::flush;
    EXPECT_EQ(collect(1), Entries{appeared("written.prn")});
    // Loading the shared pointer keeps the WriteWatch alive for the checks even if the watch swaps
    // it.
    const std::shared_ptr<platform::WriteWatch> writes = g_job_folder_writes.load();
    ASSERT_TRUE(writes);
    EXPECT_EQ(writes->activity(job("written.prn")), platform::WriteActivity::Writing);
    writer.close();
    EXPECT_EQ(writes->activity(job("written.prn")), platform::WriteActivity::Closed);
    // The watcher is stopped before the handler is cleared and the held folder closed.
    stop_watcher();
    set_job_folder_replaced_handler({});
    ::close(held);
}

TEST_F(HotFolderWatchTest, AJobFolderSetWithAClosingSlashGivesThePathsTheStartUpScanBuilds) {
    // With a closing slash the entries still carry one slash between the folder and "sub/a.prn".
    g_job_folder = jobs_.path().string() + "/";
    start_hot_folder_watch();
    start_watcher();
    fs::create_directory(job("sub"));
    write_file(job("sub") / "a.prn", "x");
    const std::string path = jobs_.path().string() + "/sub/a.prn";
    EXPECT_EQ(collect(1), (Entries{{path, std::string(kChangeAppeared)}}));
    fs::remove(job("sub") / "a.prn");
    EXPECT_EQ(collect(1), (Entries{{path, std::string(kChangeGone)}}));
}

// For each failure set-up returns 0, shows the listed boxes and leaves g_hot_folder_watch empty;
// the watcher still starts and stops and reports nothing.
TEST_F(HotFolderWatchTest, EachSetUpFailureShowsItsBoxAndTheWatcherStillStartsAndStops) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"job folder missing",
         [&] { g_job_folder = (jobs_ / "missing").string(); },
         {"Failed to open hot folder"}},
        {"job folder is a file",
         [&] {
             write_file(jobs_ / "file", "x");
             g_job_folder = (jobs_ / "file").string();
         },
         {"Failed to open hot folder"}},
        {"no port",
         [] { platform::dir_watch_detail::refuse_ports(1); },
         {"Create IOCP error", "mh_IOCP NULL"}},
        {"no port and job folder missing",
         [&] {
             platform::dir_watch_detail::refuse_ports(1);
             g_job_folder = (jobs_ / "missing").string();
         },
         {"Failed to open hot folder", "mh_IOCP NULL"}},
        {"first read refused",
         [] { platform::dir_watch_detail::refuse_watches(1); },
         {"Failed to watch hot folder: No space left on device"}},
    };
    for (const Case& c : cases) {
        // A recorder per case keeps the boxes of one case apart from the next.
        test_support::MessageBoxRecorder boxes;
        // The job folder is reset before prepare, since some cases point it elsewhere.
        g_job_folder = jobs_.path().string();
        c.prepare();
        EXPECT_EQ(start_hot_folder_watch(), 0) << c.what;
        EXPECT_EQ(boxes.texts(), c.boxes) << c.what;
        EXPECT_FALSE(g_hot_folder_watch.load()) << c.what;
        // The virtual hot folders are made whatever becomes of the watch.
        EXPECT_TRUE(fs::is_directory(settings_ / "VirtualHotFolder")) << c.what;
        start_watcher();
        write_file(jobs_ / "late.prn", "x");
        EXPECT_EQ(collect(0), Entries{}) << c.what;
        stop_watcher();
        fs::remove(jobs_ / "late.prn");
        // Resetting makes the next case's set-up a first one; a second set-up would add the "mh
        // IOCP error" box.
        hot_folder_watch_detail::reset();
    }
}

// A second set-up shows "mh IOCP error", and a new file still gives exactly one entry.
TEST_F(HotFolderWatchTest, ASecondSetUpSaysSoAndTheNewWatchReportsEachChangeOnce) {
    start_hot_folder_watch();
    EXPECT_TRUE(boxes_.texts().empty());
    start_hot_folder_watch();
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"mh IOCP error"});
    start_watcher();
    write_file(job("a.prn"), "x");
    EXPECT_EQ(collect(1), Entries{appeared("a.prn")});
}

// Twenty set-ups while the watcher waits each show the box, and a later file is still reported.
TEST_F(HotFolderWatchTest, ASetUpWhileTheWatcherWaitsReplacesTheWatchItWaitsOnSafely) {
    start_hot_folder_watch();
    start_watcher();
    for (int i = 0; i < 20; ++i) {
        start_hot_folder_watch();  // frees no watch that the watcher still waits on
    }
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>(20, "mh IOCP error"));
    write_file(job("a.prn"), "x");
    // The earlier watch may still see the file while the watcher finishes its wait on it.
    const Entries entries = collect(1);
    ASSERT_FALSE(entries.empty());
    for (const auto& entry : entries) {
        EXPECT_EQ(entry, appeared("a.prn"));
    }
}

}  // namespace
