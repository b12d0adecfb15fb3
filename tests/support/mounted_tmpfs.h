#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace test_support {

// A file system mounted on a folder while the object lives. Only root may mount; for anyone
// else ok() is false and why() says so. The folder must outlive the object. Unmounted when it
// goes, detached, so that a file still open there cannot keep it.
class ScopedMount {
  public:
    ~ScopedMount();
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }

  protected:
    ScopedMount(const char* source, const std::filesystem::path& folder, const char* type,
                unsigned long flags, const std::string& options);

  private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string why_;
};

// A small memory file system: a disk that fills up at a known size, or a second file system
// inside a folder, as a stick mounted there is.
class MountedTmpfs : public ScopedMount {
  public:
    MountedTmpfs(const std::filesystem::path& folder, std::size_t bytes);
};

// A memory file system that keeps no extended attributes (notes) with its files, as some
// network mounts and sticks keep none.
class MountedRamfs : public ScopedMount {
  public:
    explicit MountedRamfs(const std::filesystem::path& folder);
};

// Another folder shown at `folder` as well: the same file system, another mount.
class BindMount : public ScopedMount {
  public:
    BindMount(const std::filesystem::path& source, const std::filesystem::path& folder);
};

}  // namespace test_support
