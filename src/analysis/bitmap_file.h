#pragma once

#include <optional>
#include <string>

#include "analysis/preview_builder.h"

// The preview's bitmap file, written by our own writer so that its form never depends on a
// picture library's choice: a 14-byte file header ("BM", file size, pixel offset), a 40-byte
// information header, and the pixel rows bottom-up, 32 bits a pixel (blue, green, red, 0),
// uncompressed and without a palette. The file is exactly as long as its size field says.

// The whole file as bytes.
std::string bitmap_file_bytes(const PreviewPicture& picture);

// Writes the file under a temporary name beside the target and renames it into place, so a
// reader never loads half a bitmap and a failed write leaves an older file as it was. The print
// file it shows, when given, is kept with it as a note of the file system (not in its bytes,
// which stay a plain bitmap, and in no file of its own, which the start-up scan would take for
// none of a job's); on a file system without notes the program remembers it while it runs (see
// bitmap_source), and after a restart it is built again. False when the file could not be
// written.
bool save_bitmap_to_file(const PreviewPicture& picture, const std::string& path,
                         const PreviewSource* source = nullptr);

// The print file a bitmap was built from, as kept with it; nothing for a bitmap that keeps
// none (made otherwise, or on a file system without notes) and for a link, which is never the
// bitmap itself. On a file system without notes, a bitmap this process wrote and that stands
// unchanged keeps its print file all the same, for as long as the process runs.
std::optional<PreviewSource> bitmap_source(const std::string& path);
