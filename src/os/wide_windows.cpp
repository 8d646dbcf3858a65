#include <windows.h>

#include <cerrno>

#include "vxpng_windows/text.h"
#include "wide.h"

namespace vxtools {

// The conversion and the error table are the library's, shared as one
// header (libvxpng/windows/).
bool ToWide(const std::string& text, std::wstring* wide) {
  return vxpng::windows::utf8_to_wide(text.data(), text.size(), wide);
}

std::string FromWide(const wchar_t* wide) {
  // Length -1 means up to the null, which n then counts: L"ab" gives 3, and the text is cut back
  // to 2. An n of 1 is an empty string and 0 a failure; both return empty.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], n, nullptr, nullptr);
  text.resize(static_cast<size_t>(n - 1));
  return text;
}

void SetErrnoFromSystem() { errno = vxpng::windows::errno_of(GetLastError()); }

}  // namespace vxtools
