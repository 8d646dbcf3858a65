/*
 * Checks that FileUtility reads or writes a whole file during construction, and that its state,
 * return codes and printed messages agree. The read form takes a path and a mode, while the write
 * form also takes a block and its size. Success is judged by the size, content and stream the
 * object exposes, and failure by a negative code plus exact text on standard output. Where output
 * matters, the object is built inside Captured and held by a unique_ptr, so that it outlives the
 * lambda and can be queried afterwards.
 */
#include "console/file_utility.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "support/posix_compat.h"
#include "support/scratch_dir.h"

namespace {

// Runs `make` with standard output captured; returns what it printed.
template <typename F>
std::string Captured(F make) {
  testing::internal::CaptureStdout();
  make();
  // Text still in stdio's buffer has to reach the redirected stream before the capture is read
  // back.
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(FileUtilityRead, ReadsWholeFileAndKeepsStreamAfterIt) {
  ScratchDir dir;
  const std::string path = dir / "data.bin";
  // The explicit length keeps the embedded zero; built from the bare literal, the string would end
  // after "ab".
  WriteFileBytes(path, std::string("ab\0cd", 5));
  std::unique_ptr<FileUtility> f;
  EXPECT_EQ(Captured([&] { f.reset(new FileUtility(path.c_str(), "rb")); }), "");
  ASSERT_TRUE(f->IsValid());
  EXPECT_EQ(f->GetError(), 0);
  EXPECT_EQ(f->GetSize(), 5u);
  // Compares one byte more than GetSize reports: the content is followed by a zero byte that the
  // size does not count.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->GetContent()), 6),
            std::string("ab\0cd\0", 6));
  ASSERT_NE(f->GetFileHandle(), nullptr);
  EXPECT_EQ(std::ftell(f->GetFileHandle()), 5);
  EXPECT_STREQ(f->GetFileName(), path.c_str());
}

TEST(FileUtilityRead, EmptyFileGivesOneZeroByte) {
  ScratchDir dir;
  const std::string path = dir / "empty";
  WriteFileBytes(path, "");
  FileUtility f(path.c_str(), "rb");
  ASSERT_TRUE(f.IsValid());
  EXPECT_EQ(f.GetSize(), 0u);
  // An empty file still yields a buffer, so a null content pointer marks a failed read and not a
  // size of zero.
  ASSERT_NE(f.GetContent(), nullptr);
  EXPECT_EQ(f.GetContent()[0], 0);
}

// One row of the failure table. The path is a function because it depends on the scratch directory
// made for that row, and first_line receives the resulting path to build the expected message.
struct FailureCase {
  const char* name;
  std::string (*path)(const ScratchDir&);
  bool write_mode;
  int code;
  std::string (*first_line)(const std::string& path);
};

const FailureCase kFailures[] = {
    {"empty name, read", [](const ScratchDir&) { return std::string(); }, false, -9,
     [](const std::string&) { return std::string("Bad arguments...\n"); }},
    {"empty name, write", [](const ScratchDir&) { return std::string(); }, true, -9,
     [](const std::string&) { return std::string("Bad arguments...\n"); }},
    {"missing file", [](const ScratchDir& d) { return d / "missing.png"; }, false, -10,
     [](const std::string& p) { return "Access file denied..., file: " + p + "\n"; }},
    {"write into missing directory", [](const ScratchDir& d) { return d / "no/such/dir.json"; },
     true, -11, [](const std::string& p) { return "Failed to open " + p + "\n"; }},
    {"write onto a directory", [](const ScratchDir& d) { return d.path(); }, true, -11,
     [](const std::string& p) { return "Failed to open " + p + "\n"; }},
#ifdef _WIN32
    // Windows refuses to open a directory, where POSIX opens it and the
    // look at its kind refuses it.
    {"read a directory", [](const ScratchDir& d) { return d.path(); }, false, -11,
     [](const std::string& p) { return "Failed to open " + p + "\n"; }},
#else
    {"read a directory", [](const ScratchDir& d) { return d.path(); }, false, -12,
     [](const std::string& p) { return "Not a regular file: " + p + "\n"; }},
    {"read a character device", [](const ScratchDir&) { return std::string("/dev/zero"); }, false,
     -12, [](const std::string& p) { return "Not a regular file: " + p + "\n"; }},
    {"write to a full device", [](const ScratchDir&) { return std::string("/dev/full"); }, true,
     -12, [](const std::string& p) { return "Failed to write " + p + "\n"; }},
    // A symbolic link is never written through, whatever it points to.
    {"write through a symbolic link",
     [](const ScratchDir& d) {
       // The target exists, so the refusal comes from the link itself. If the link cannot be
       // created, the empty path gives -9 and the row fails visibly.
       WriteFileBytes(d / "target", "kept");
       return symlink((d / "target").c_str(), (d / "link").c_str()) == 0 ? d / "link" : "";
     },
     true, -11, [](const std::string& p) { return "Failed to open " + p + "\n"; }},
#endif
};

TEST(FileUtilityFailures, EachOutcomePrintsItsLinesAndCode) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = c.path(dir);
    const char block[] = "some bytes";
    std::unique_ptr<FileUtility> f;
    std::string out = Captured([&] {
      f.reset(c.write_mode ? new FileUtility(path.c_str(), block, sizeof block, "wb")
                           : new FileUtility(path.c_str(), "rb"));
    });
    // Equality pins the whole output: a missing file prints its "Access file denied..." line, then
    // "Access error: -10, -10", and nothing else.
    EXPECT_EQ(out, c.first_line(path) + "Access error: " + std::to_string(c.code) + ", " +
                       std::to_string(c.code) + "\n");
    EXPECT_FALSE(f->IsValid());
    EXPECT_EQ(f->GetError(), c.code);
    // The -12 rows fail after the file was opened, so nothing is required of their handle. Content
    // is checked for reads only, since a write object can expose the caller's block.
    if (c.code != -12) {
      EXPECT_EQ(f->GetFileHandle(), nullptr);
      if (!c.write_mode) {
        EXPECT_EQ(f->GetContent(), nullptr);
      }
    }
  }
}

#ifndef _WIN32
TEST(FileUtilityFailures, UnreadableFileFailsToOpen) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  ScratchDir dir;
  const std::string path = dir / "locked.png";
  WriteFileBytes(path, "x");
  // The file exists but grants no access, which must give -11 from the open and not the -10 of a
  // missing file.
  chmod(path.c_str(), 0);
  std::unique_ptr<FileUtility> f;
  EXPECT_EQ(Captured([&] { f.reset(new FileUtility(path.c_str(), "rb")); }),
            "Failed to open " + path + "\nAccess error: -11, -11\n");
  EXPECT_EQ(f->GetError(), -11);
}
#endif

TEST(FileUtilityWrite, CreatesTruncatesAndFlushesBeforeReturning) {
  ScratchDir dir;
  const std::string path = dir / "out.raw";
  // The old content is longer than the new block, so a missing truncation would leave a tail that
  // the final comparison catches.
  WriteFileBytes(path, "a much longer earlier content");
  const char block[] = {'x', '\0', 'y'};
  FileUtility f(path.c_str(), block, sizeof block, "wb");
  ASSERT_TRUE(f.IsValid());
  EXPECT_EQ(f.GetSize(), 3u);
  // Pointer equality shows that the object refers to the caller's block without copying it, so the
  // block must outlive any use of GetContent.
  EXPECT_EQ(f.GetContent(), reinterpret_cast<const unsigned char*>(block));
  // Complete on disk while the object still holds the stream open.
  EXPECT_EQ(ReadFileBytes(path), std::string(block, 3));
}

TEST(FileUtilityWrite, ZeroLengthLeavesAnEmptyFileAndNeverReadsTheBlock) {
  ScratchDir dir;
  const std::string path = dir / "empty.raw";
  WriteFileBytes(path, "old");
  // A null block is acceptable when the size is zero; the file is still opened and truncated.
  FileUtility f(path.c_str(), nullptr, 0, "wb");
  EXPECT_TRUE(f.IsValid());
  EXPECT_EQ(ReadFileBytes(path), "");
}

#ifndef _WIN32
// Renames the file it holds open, which Windows does not allow.
TEST(FileUtilityOpen, FailurePrintsOnlyItsMessageAndKeepsTheError) {
  ScratchDir dir;
  const std::string path = dir / "x.json";
  const char block[] = "{}";
  FileUtility f(path.c_str(), block, 2, "w");
  ASSERT_TRUE(f.IsValid());
  // Moving the file away and putting a directory under its name makes a second open fail, although
  // the object was constructed successfully.
  ASSERT_EQ(rename(path.c_str(), (dir / "moved").c_str()), 0);
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  int result = 0;
  // Open reports through its return value and a single message. The "Access error" line seen after
  // a failed construction is absent, and the stored error stays 0.
  EXPECT_EQ(Captured([&] { result = f.Open("w"); }), "Failed to open " + path + "\n");
  EXPECT_EQ(result, -11);
  EXPECT_EQ(f.GetError(), 0);
}
#endif

}  // namespace
