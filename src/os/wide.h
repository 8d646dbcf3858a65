// Windows: UTF-8 strings to and from the wide strings of the system calls.
#ifndef VXPNG_OS_WIDE_H
#define VXPNG_OS_WIDE_H

#include <string>

namespace vxtools {

// False with errno EINVAL when text is not valid UTF-8.
bool ToWide(const std::string& text, std::wstring* wide);

std::string FromWide(const wchar_t* wide);

// Sets errno from GetLastError().
void SetErrnoFromSystem();

}  // namespace vxtools

#endif  // VXPNG_OS_WIDE_H
