/*
 * Puts random letters and digits in the last six places of a path until the caller's create
 * function accepts a name. That function must fail with EEXIST on a taken name, as this is the one
 * error that leads to another try.
 */
#include "unique_name.h"

#include <cerrno>
#include <chrono>
#include <random>

namespace vxtools {

int CreateUnderUniqueName(std::string* path, const std::function<int(const std::string&)>& create) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  if (path->size() < 6) {
    errno = EINVAL;
    return -1;
  }
  std::random_device device;
  // The clock varies the seed even where random_device repeats its values.
  std::mt19937 random(device() ^ static_cast<unsigned>(
                                     std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    // 26 + 26 + 10 characters make 62, which leaves out the array's closing null.
    for (size_t i = path->size() - 6; i < path->size(); ++i) (*path)[i] = kLetters[random() % 62];
    const int fd = create(*path);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace vxtools
