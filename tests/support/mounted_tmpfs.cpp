/*
 * Mounts a file system on a folder for as long as the object lives. ok() turns true only after
 * ::mount succeeds. A non-root caller gets a reason without any attempt, and a failed mount
 * records strerror(errno). The destructor unmounts with MNT_DETACH only what it mounted. Each
 * subclass fixes the type and flags: tmpfs and ramfs get nosuid and nodev, and a bind mount uses
 * MS_BIND with no type.
 */
#include "mounted_tmpfs.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace test_support {

ScopedMount::ScopedMount(const char* source, const std::filesystem::path& folder, const char* type,
                         unsigned long flags, const std::string& options)
    : folder_(folder) {
    if (::geteuid() != 0) {
        why_ = "only root may mount a file system";
        return;
    }
    // Empty options are passed as null rather than an empty string, which the bind mount relies
    // on.
    if (::mount(source, folder.c_str(), type, flags, options.empty() ? nullptr : options.c_str()) !=
        0) {
        why_ = "mount on " + folder.string() + " failed: " + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

ScopedMount::~ScopedMount() {
    if (mounted_) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

MountedTmpfs::MountedTmpfs(const std::filesystem::path& folder, std::size_t bytes)
    : ScopedMount("velquorin-test", folder, "tmpfs", MS_NOSUID | MS_NODEV,
                  "size=" + std::to_string(bytes) + ",mode=0755") {}

MountedRamfs::MountedRamfs(const std::filesystem::path& folder)
    : ScopedMount("velquorin-test", folder, "ramfs", MS_NOSUID | MS_NODEV, "mode=0755") {}

BindMount::BindMount(const std::filesystem::path& source, const std::filesystem::path& folder)
    : ScopedMount(source.c_str(), folder, nullptr, MS_BIND, {}) {}

}  // namespace test_support
