/*
 * Finds test data directories relative to VXPNG_SOURCE_DIR, trying the nearer parent first, and
 * builds image paths from them.
 */
#include "png_support/shared_data.h"

#include <filesystem>
#include <system_error>

namespace vxtest {

const char *const kNoPngSuite = "no ../shared/pngsuite beside the source tree";

std::string shared_dir(const std::string &name)
{
    for (const char *up : {"..", "../.."}) {
        const std::filesystem::path dir = std::filesystem::path(VXPNG_SOURCE_DIR) / up / "shared" / name;
        std::error_code ec;
        if (std::filesystem::is_directory(dir, ec)) return dir.string();
    }
    return {};
}

std::string pngsuite_dir()
{
    // Searched for once per process; an empty result is kept as well.
    static const std::string dir = shared_dir("pngsuite");
    return dir;
}

std::string pngsuite(const std::string &name) { return pngsuite_dir() + "/" + name; }

} // namespace vxtest
