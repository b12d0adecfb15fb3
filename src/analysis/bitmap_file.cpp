#include "analysis/bitmap_file.h"

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/file_notes.h"
#include "platform/files.h"

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint16_t kBitsPerPixel = 32;
// The note that keeps the print file a bitmap was built from.
constexpr std::string_view kSourceNote = "preview-source";

// A bitmap file as it stands: the file itself, its size and its last write.
struct BitmapFileState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const BitmapFileState&) const = default;
};

BitmapFileState state_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size),
            info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec};
}

// Where the file system keeps no notes (some network mounts, sticks), the program remembers
// the bitmaps it wrote there itself, each as it wrote it, with the print file it shows: without
// them no bitmap built there would ever count as the preview of its job. Known while the
// program runs; after a restart such a bitmap is built again. The builds run on a helper thread.
struct UnnotedBitmap {
    BitmapFileState written;
    PreviewSource source;
};
std::mutex g_unnoted_lock;
std::map<std::string, UnnotedBitmap> g_unnoted_bitmaps;

void put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
    }
}

}  // namespace

std::string bitmap_file_bytes(const PreviewPicture& picture) {
    // 32 bits a pixel: every row is a whole number of 4-byte words already.
    const std::uint32_t stride = picture.width * 4;
    const std::uint32_t image_size = stride * picture.height;
    const std::uint32_t pixel_offset = kFileHeaderSize + kInfoHeaderSize;
    std::string out;
    out.reserve(pixel_offset + image_size);
    // File header.
    put16(out, 0x4D42);  // "BM"
    put32(out, pixel_offset + image_size);
    put16(out, 0);
    put16(out, 0);
    put32(out, pixel_offset);
    // Information header: a positive height means the rows run bottom-up.
    put32(out, kInfoHeaderSize);
    put32(out, picture.width);
    put32(out, picture.height);
    put16(out, 1);  // planes
    put16(out, kBitsPerPixel);
    put32(out, 0);  // uncompressed
    put32(out, 0);  // image size, left to the reader for uncompressed rows
    put32(out, 0);  // horizontal resolution
    put32(out, 0);  // vertical resolution
    put32(out, 0);  // colours used
    put32(out, 0);  // colours important
    for (std::uint32_t y = picture.height; y-- > 0;) {
        const std::uint32_t* row = &picture.pixels[std::size_t{y} * picture.width];
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            put32(out, row[x] & 0x00FFFFFF);  // blue, green, red, then a zero byte
        }
    }
    return out;
}

bool save_bitmap_to_file(const PreviewPicture& picture, const std::string& path,
                         const PreviewSource* source) {
    const std::string bytes = bitmap_file_bytes(picture);
    // The name itself is replaced: a link there must never carry one job's picture into
    // another job's bitmap, or into any other file.
    return platform::replace_file_contents(
        path, [&](platform::ContentWriter& out) { return out.append(bytes); },
        platform::Links::NotFollowed,
        [&](int fd) {
            // Set before the bitmap takes its name, so that it never stands there without it.
            // Where the file system keeps no notes the bitmap is written all the same, and
            // remembered as written.
            const std::lock_guard lock(g_unnoted_lock);
            g_unnoted_bitmaps.erase(path);
            struct stat written {};
            if (source != nullptr && !platform::set_file_note(fd, kSourceNote, source->text()) &&
                ::fstat(fd, &written) == 0) {
                g_unnoted_bitmaps[path] = {state_of(written), *source};
            }
            return true;
        });
}

std::optional<PreviewSource> bitmap_source(const std::string& path) {
    if (const std::optional<std::string> note = platform::file_note(path, kSourceNote)) {
        return PreviewSource::from_text(*note);
    }
    // Only the very file written here counts: one put at the name since, a link included, does
    // not.
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) {
        return std::nullopt;
    }
    const std::lock_guard lock(g_unnoted_lock);
    const auto found = g_unnoted_bitmaps.find(path);
    if (found == g_unnoted_bitmaps.end() || found->second.written != state_of(now)) {
        return std::nullopt;
    }
    return found->second.source;
}
