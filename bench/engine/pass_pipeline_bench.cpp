// One full pass of the widest job the size limits accept (501 mm: 14,220 pixels, rows of
// 3,555 bytes), through arrangement, masks, expansion and packing, against the literal
// per-pixel loops and a plain copy of the band, all in the same run. Each is repeated and the
// fastest repetition counts. Prints one "ratio <name> <value>" line per comparison after the
// benchmark table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/channel_arrangement.h"
#include "engine/pass_expansion.h"
#include "engine/pass_masks.h"
#include "engine/prn_reader.h"
#include "engine/stepping.h"
#include "engine/transfer_packing.h"
#include "engine_reference.h"
#include "ratio_reporter.h"

namespace {

// Times one pass of the widest accepted job through the engine's arrangement, mask, expansion and
// packing steps, against the reference per-pixel functions and a plain copy of a band-sized
// buffer. For each config, set_up writes the shared globals, selects stepping, fills the input
// planes with fixed pseudo-random bytes and advances five passes; the engine and literal runs then
// repeat the same five steps on that state. After the run, main reads each time from the reporter
// and prints per-config ratios and the worst of each kind.
constexpr std::uint32_t kRowBytes = 3555;

struct Config {
    const char* name;
    std::uint32_t passes;
    std::uint8_t ink_mode;
    // set_up copies this into both g_direction and g_pass_toggle, so 1 gives a backward pass.
    std::uint8_t direction;  // 0 forward; 1 with the toggle set: backward
};

const Config kConfigs[] = {
    {"single4_forward", 4, 1, 0},
    {"single4_backward", 4, 1, 1},
    {"two8_forward", 8, 5, 0},
    {"two8_backward", 8, 5, 1},
};

void set_up(const Config& c) {
    g_row_bytes = kRowBytes;
    g_line_pixels = kRowBytes * 4;
    // For 3,555-byte rows: 14,220 pixels plus 904 gives 15,124 columns, which also sets the bytes
    // credited to each pass.
    g_column_count = g_line_pixels + 904;
    g_pass_count = c.passes;
    g_ink_mode = c.ink_mode;
    g_edge_kind = EDGE_GAUSSIAN;
    g_job_rotary_mode = 0;
    g_direction = c.direction;
    g_pass_toggle = c.direction;
    // An identity ink order, so each channel keeps its own plane.
    for (int k = 0; k < 8; ++k)
        g_ink_order[k] = k;
    select_stepping();
    // A fixed seed gives every config and every run the same input bytes.
    std::uint64_t state = 12345;
    for (auto& plane : g_input_planes) {
        for (std::uint32_t r = 0; r < g_window_start_row + g_step_rows; ++r) {
            // Each step writes 8 bytes of generator state; 3,555 is 444 words of 8 plus 3, so the
            // last copy of a row is cut to 3 bytes.
            for (std::uint32_t i = 0; i < kRowBytes; i += 8) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                std::memcpy(plane[r] + i, &state, std::min<std::uint32_t>(8, kRowBytes - i));
            }
        }
    }
    // Five advance_pass calls before any timing.
    for (int i = 0; i < 5; ++i)
        advance_pass();
}

void engine_pass(benchmark::State& state, const Config& c) {
    set_up(c);
    for (auto _ : state) {
        copy_lines_for_mode();
        apply_pass_masks();
        clear_staging_planes();
        expand_pass_buffers();
        pack_transfer_buffer_8ch();
        benchmark::ClobberMemory();
    }
    // Credited bytes are columns times 360, the same count band_memcpy moves, so the memcpy ratio
    // compares equal work.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * g_column_count * 360);
}

void literal_pass(benchmark::State& state, const Config& c) {
    set_up(c);
    for (auto _ : state) {
        test_support::literal_copy_lines_for_mode();
        test_support::literal_apply_pass_masks();
        test_support::literal_clear_staging_planes();
        test_support::literal_expand_pass_buffers();
        test_support::literal_pack_transfer_buffer_8ch();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * g_column_count * 360);
}

// 15,124 columns times 360 is 5,444,640 bytes, matching what each engine or literal pass is
// credited with.
std::vector<std::uint8_t> g_band_copy(std::size_t{kRowBytes * 4 + 904} * 360);

void band_memcpy(benchmark::State& state) {
    const std::size_t bytes = g_band_copy.size();
    for (auto _ : state) {
        // band_memcpy runs without set_up, so it copies g_transfer_buffer whatever it holds.
        std::memcpy(g_band_copy.data(), g_transfer_buffer, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    constexpr int kRepetitions = 5;
    benchmark::RegisterBenchmark("band_memcpy", band_memcpy)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(false);
    for (const Config& c : kConfigs) {
        benchmark::RegisterBenchmark((std::string("engine/") + c.name).c_str(), engine_pass, c)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(kRepetitions);
        benchmark::RegisterBenchmark((std::string("literal/") + c.name).c_str(), literal_pass, c)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(kRepetitions);
    }
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto memcpy_time = reporter.times.find("band_memcpy");
    double worst_speedup = 0, worst_memcpy = 0;
    for (const Config& c : kConfigs) {
        const auto e = reporter.times.find(std::string("engine/") + c.name);
        const auto l = reporter.times.find(std::string("literal/") + c.name);
        // A config with no engine time, or a zero one, prints no ratio, which also keeps the
        // divisions below off zero.
        if (e == reporter.times.end() || e->second <= 0)
            continue;
        if (l != reporter.times.end()) {
            const double speedup = l->second / e->second;
            std::printf("ratio literal_over_engine/%s %.2f\n", c.name, speedup);
            // Zero means no speedup seen yet, so the first ratio sets it; after that the smallest
            // is kept, e.g. 3.1 then 2.4 leaves 2.4.
            worst_speedup = worst_speedup == 0 ? speedup : std::min(worst_speedup, speedup);
        }
        if (memcpy_time != reporter.times.end() && memcpy_time->second > 0) {
            const double over = e->second / memcpy_time->second;
            std::printf("ratio engine_over_band_memcpy/%s %.2f\n", c.name, over);
            // The largest engine-over-memcpy ratio is the worst, so max is kept here.
            worst_memcpy = std::max(worst_memcpy, over);
        }
    }
    if (worst_speedup > 0)
        std::printf("ratio literal_over_engine_min %.2f\n", worst_speedup);
    if (worst_memcpy > 0)
        std::printf("ratio engine_over_band_memcpy_max %.2f\n", worst_memcpy);
    benchmark::Shutdown();
    return 0;
}
