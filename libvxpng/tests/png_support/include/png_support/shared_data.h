// Test data kept outside the source tree and read in place, never copied
// into it: the directories of ../shared beside the source tree, or one
// level further up (a checkout's sibling, or a clone's in a directory of
// clones).
#ifndef VXPNG_TEST_SHARED_DATA_H
#define VXPNG_TEST_SHARED_DATA_H

#include <string>

namespace vxtest {

// shared/NAME beside the source tree or one level further up; an empty
// string where neither is a directory.
std::string shared_dir(const std::string &name);
// The PngSuite images (shared/pngsuite), or an empty string.
std::string pngsuite_dir();
// One PngSuite image by its file name; meaningful only where
// pngsuite_dir() is not empty.
std::string pngsuite(const std::string &name);

// Why a test that needs PngSuite was skipped.
extern const char *const kNoPngSuite;

} // namespace vxtest

// Skips the running GoogleTest test where there is no PngSuite to read.
#define VXTEST_NEED_PNGSUITE()                                                                               \
    do {                                                                                                     \
        if (::vxtest::pngsuite_dir().empty()) GTEST_SKIP() << ::vxtest::kNoPngSuite;                         \
    } while (0)

#endif
