#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// A short text that a file system keeps with a file (an extended attribute of the user's
// namespace): it goes wherever the file is renamed, is deleted with it, and is no file of its
// own, so nothing that lists or cleans a folder ever meets it. Another file put at the name
// brings no note, or its own. File systems without such attributes keep no note.
namespace platform {

// Sets the note `name` on an open file; false when the file system keeps none.
bool set_file_note(int fd, std::string_view name, std::string_view text);

// The note `name` of the entry at the path itself (a link is not followed, and carries none);
// nothing when there is none, or no entry.
std::optional<std::string> file_note(const std::filesystem::path& path, std::string_view name);

}  // namespace platform
