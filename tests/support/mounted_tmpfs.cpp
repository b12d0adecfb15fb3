#include "mounted_tmpfs.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace test_support {

MountedTmpfs::MountedTmpfs(const std::filesystem::path& folder, std::size_t bytes)
    : folder_(folder) {
    if (::geteuid() != 0) {
        why_ = "only root may mount a file system";
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("velquorin-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
        0) {
        why_ = std::string("mount of a memory file system failed: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

MountedTmpfs::~MountedTmpfs() {
    if (mounted_) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

}  // namespace test_support
