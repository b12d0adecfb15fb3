#include "platform/file_notes.h"

#include <sys/xattr.h>

#include <array>

namespace platform {
namespace {

// Notes are the program's own, in the namespace any owner of a file may write.
std::string attribute_name(std::string_view name) {
    return "user.velquorin." + std::string(name);
}

// A note is short: a longer attribute of that name is none of ours.
constexpr std::size_t kMaxNoteBytes = 256;

}  // namespace

bool set_file_note(int fd, std::string_view name, std::string_view text) {
    return text.size() <= kMaxNoteBytes &&
           ::fsetxattr(fd, attribute_name(name).c_str(), text.data(), text.size(), 0) == 0;
}

std::optional<std::string> file_note(const std::filesystem::path& path, std::string_view name) {
    std::array<char, kMaxNoteBytes> text{};
    const ssize_t size =
        ::lgetxattr(path.c_str(), attribute_name(name).c_str(), text.data(), text.size());
    if (size < 0) {
        return std::nullopt;
    }
    return std::string(text.data(), static_cast<std::size_t>(size));
}

}  // namespace platform
