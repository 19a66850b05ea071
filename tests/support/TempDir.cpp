/*
 * Creates the folder with mkdtemp, which replaces the pattern's X characters in place; the
 * destructor ignores removal errors, as it must not throw.
 */
#include "TempDir.h"

#include <cstdlib>
#include <stdexcept>

namespace korvane::test {

TTempDir::TTempDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder " + pattern);
  RootPath = pattern;
}

TTempDir::~TTempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(RootPath, ignored);
}

} // namespace korvane::test
