#pragma once

// A job for the job printer's benchmarks: every line carries dots in every plane (no blank band
// to skip), one line of random bytes repeated, 720 x 720 dpi, bidirectional.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine/prn_header.h"

namespace bench_support {

// 500 mm at 720 dpi: 14172 pixels, 3543 bytes of 2-bit pixels a plane row.
inline constexpr std::uint32_t kWidestRowBytes = 3543;

// Writes the job and puts it on the disk before anything is timed, so that write-back does not
// run under the benchmark.
inline void write_inked_job(const std::filesystem::path& path, std::uint32_t row_bytes,
                            std::uint32_t lines) {
    PrnHeader header;
    header.width_dots = row_bytes * 4;
    header.line_count = lines;
    header.bits_per_pixel = 2;
    header.row_bytes = row_bytes;
    header.direction = 1;
    header.ink_mode = 1;
    std::vector<std::uint8_t> bytes(kPrnHeaderSize, 0);
    encode_prn_header(header, bytes.data());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::vector<std::uint8_t> line(kPrnPlaneCount * std::size_t{row_bytes});
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::uint8_t& b : line) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        b = static_cast<std::uint8_t>(state);
    }
    for (std::uint32_t l = 0; l < lines; ++l) {
        std::fwrite(line.data(), 1, line.size(), file);
    }
    std::fflush(file);
    ::fdatasync(::fileno(file));
    std::fclose(file);
}

}  // namespace bench_support
