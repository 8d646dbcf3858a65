// Windows: our UTF-8 paths as the wide strings the system calls take.
#ifndef VXPNG_OS_WIDE_PATH_H
#define VXPNG_OS_WIDE_PATH_H

#include <string>

namespace vxpng {
namespace os {

// False with errno EINVAL when path is not valid UTF-8.
bool wide_path(const char *path, std::wstring *wide);

// errno for a Windows error code.
int errno_of(unsigned long windows_error);

} // namespace os
} // namespace vxpng

#endif
