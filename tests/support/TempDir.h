// A private folder for one test's (or one benchmark run's) files.
#pragma once

#include <filesystem>
#include <string>

namespace korvane::test {

// Made fresh under the system's temporary folder, named <prefix>-XXXXXX, and removed with
// everything in it when the object goes.
class TTempDir {
public:
  explicit TTempDir(const std::string& prefix = "korvane-test");
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Root() const { return RootPath; }
  std::string Path(const std::string& name) const { return (RootPath / name).string(); }

private:
  std::filesystem::path RootPath;
};

} // namespace korvane::test
