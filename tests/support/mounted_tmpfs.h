#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace test_support {

// A small memory file system mounted on a folder while the object lives: a disk that fills up
// at a known size, or a second file system inside a folder, as a stick mounted there is. Only
// root may mount; for anyone else ok() is false and why() says so. The folder must outlive the
// object. Unmounted when it goes, detached, so that a file still open there cannot keep it.
class MountedTmpfs {
  public:
    MountedTmpfs(const std::filesystem::path& folder, std::size_t bytes);
    ~MountedTmpfs();
    MountedTmpfs(const MountedTmpfs&) = delete;
    MountedTmpfs& operator=(const MountedTmpfs&) = delete;

    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }

  private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace test_support
