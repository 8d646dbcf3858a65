#include "scratch_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "png_support/png_support.h"

ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
#ifdef _WIN32
  // Under $TMPDIR when set (under wine: on the drive the build tree is on,
  // so that the build's paths resolve from inside it too).
  namespace fs = std::filesystem;
  const fs::path base = tmp && *tmp ? fs::u8path(tmp) : fs::temp_directory_path();
  std::random_device random;
  fs::path dir;
  // create_directory returns false when the name is already taken, so the loop draws another
  // number; other errors throw.
  do dir = fs::absolute(base / ("vxpng-test-" + std::to_string(random())));
  while (!fs::create_directory(dir));
  path_ = dir.generic_u8string();
#else
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vxpng-test-XXXXXX";
  // mkdtemp overwrites the six X's in place, so pattern then holds the real directory name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

ScratchDir::~ScratchDir() {
  // Permissions are added in the loop body, before the iterator's increment descends into that
  // entry, so a locked subdirectory can still be entered.
  std::error_code ec;
  // Restore permissions a test may have taken away before removing.
  for (auto& entry :
       std::filesystem::recursive_directory_iterator(std::filesystem::u8path(path_), ec))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(std::filesystem::u8path(path_), ec);
}

// Files as strings over png_support's files as bytes.
std::string ReadFileBytes(const std::string& path) {
  vxtest::bytes bytes;
  vxtest::try_read_file(path, &bytes);
  return std::string(bytes.begin(), bytes.end());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  vxtest::try_write_file(path, vxtest::bytes(bytes.begin(), bytes.end()));
}

// Both branches look at a link itself without following it, so a dangling symlink counts as
// existing.
bool FileExists(const std::string& path) {
#ifdef _WIN32
  std::error_code ec;
  return std::filesystem::exists(
      std::filesystem::symlink_status(std::filesystem::u8path(path), ec));
#else
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
#endif
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(path)))
    names.push_back(entry.path().filename().u8string());
  // Directory iteration order is unspecified; sorting lets callers compare the result with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}
