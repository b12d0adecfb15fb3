/*
 * Locks each folder with an exclusive, non-blocking flock on a descriptor opened on the folder
 * itself, and holds the descriptors until the lock object is destroyed. take locks in the given
 * order and gives up at the first folder another process holds; follow re-locks a folder whose
 * path now names a different directory, comparing device and inode. Failures other than contention
 * go to standard error, and the folder stays listed with descriptor -1.
 */
#include "app/workstation_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace app {

namespace {

enum class Locked { Yes, InUse, Failed };

// Opens and locks a folder: the descriptor in *fd when it is locked.
Locked lock_folder(const std::filesystem::path& folder, int* fd) {
    *fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (*fd < 0) {
        std::fprintf(stderr, "velquorin: cannot open %s to lock it: %s\n", folder.c_str(),
                     std::strerror(errno));
        return Locked::Failed;
    }
    if (::flock(*fd, LOCK_EX | LOCK_NB) == 0) {
        return Locked::Yes;
    }
    // errno is saved before close, which may overwrite it.
    const int error = errno;
    ::close(*fd);
    *fd = -1;
    if (error == EWOULDBLOCK) {
        return Locked::InUse;
    }
    std::fprintf(stderr, "velquorin: cannot lock %s: %s\n", folder.c_str(), std::strerror(error));
    return Locked::Failed;
}

bool same_folder(const struct stat& a, const struct stat& b) {
    // The same device and inode mean the same directory, whatever path reached it.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

WorkstationLock::Taken WorkstationLock::take(const std::vector<std::filesystem::path>& folders) {
    std::unique_ptr<WorkstationLock> lock(new WorkstationLock);
    for (const auto& folder : folders) {
        int fd = -1;
        // Returning here drops `lock`, whose destructor closes the descriptors already taken, so
        // nothing stays held.
        if (lock_folder(folder, &fd) == Locked::InUse) {
            return Taken{nullptr, folder};
        }
        lock->held_.push_back({folder, fd});
    }
    return Taken{std::move(lock), {}};
}

bool WorkstationLock::follow(const std::filesystem::path& folder) {
    for (Held& held : held_) {
        if (held.folder != folder) {
            continue;
        }
        struct stat now {};
        struct stat locked {};
        // The path still names the locked directory, so it is kept as it is.
        if (held.fd >= 0 && ::stat(folder.c_str(), &now) == 0 && ::fstat(held.fd, &locked) == 0 &&
            same_folder(now, locked)) {
            return true;
        }
        // The old descriptor is closed before relocking, so the replaced directory is let go even
        // if the new lock fails.
        if (held.fd >= 0) {
            ::close(held.fd);
            held.fd = -1;
        }
        const Locked result = lock_folder(folder, &held.fd);
        if (result == Locked::InUse) {
            std::fprintf(stderr,
                         "velquorin: the folder %s, made anew, is in use by another workstation "
                         "program already; this one does not hold it\n",
                         folder.c_str());
        }
        return result == Locked::Yes;
    }
    // A folder not among those taken gives false.
    return false;
}

WorkstationLock::~WorkstationLock() {
    for (const Held& held : held_) {
        if (held.fd >= 0) {
            ::close(held.fd);
        }
    }
}

std::string folder_in_use_text(const std::filesystem::path& folder) {
    return "The folder " + folder.string() +
           " is in use by another workstation program already running on it; this one ends "
           "without changing anything.";
}

}  // namespace app
