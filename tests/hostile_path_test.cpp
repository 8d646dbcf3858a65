// Paths that are not plain files, or that are awkward to name, given to the
// tool: each is answered at once with its line and exit status, and nothing
// is created beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/annotated_file.h"
#include "support/guarded_run.h"
#include "support/scratch_dir.h"

namespace {

constexpr char kNotAnnotated[] = "Not Vexlor png file...\n";

// A chain of directories deeper than PATH_MAX, made and removed through
// directory descriptors since no single path can reach its bottom.
class DeepDirectory {
 public:
  DeepDirectory(const std::string& base, size_t levels) : component_(200, 'd') {
    int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
    for (size_t i = 0; i < levels && fd >= 0; ++i) {
      fds_.push_back(fd);
      mkdirat(fd, component_.c_str(), 0700);
      fd = openat(fd, component_.c_str(), O_RDONLY | O_DIRECTORY);
    }
    if (fd >= 0) fds_.push_back(fd);
    relative_ = "";
    for (size_t i = 0; i + 1 < fds_.size(); ++i) relative_ += component_ + "/";
  }
  ~DeepDirectory() {
    for (size_t i = fds_.size(); i-- > 0;) {
      if (i + 1 < fds_.size()) unlinkat(fds_[i], component_.c_str(), AT_REMOVEDIR);
      close(fds_[i]);
    }
  }
  // Writes a file at the bottom; gives its path relative to the base.
  std::string Put(const std::string& name, const std::string& bytes) {
    int fd = openat(fds_.back(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    files_.push_back(name);
    return relative_ + name;
  }
  void RemoveFiles() {
    for (const std::string& name : files_) unlinkat(fds_.back(), name.c_str(), 0);
  }

 private:
  std::string component_;
  std::string relative_;
  std::vector<int> fds_;
  std::vector<std::string> files_;
};

std::string SmallAnnotatedImage(const ScratchDir& dir) {
  const std::string path = dir / "source.png";
  WriteAnnotatedPng(path, PatternPicture(8, 4, 16, 0), FullRecordSet());
  return ReadFileBytes(path);
}

}  // namespace

TEST(HostilePath, NonFilesAndUnreachableNamesAreNotAnnotatedImages) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "folder.png").c_str(), 0700), 0);
  ASSERT_EQ(symlink("missing.png", (dir / "dangling.png").c_str()), 0);
  ASSERT_EQ(symlink("loop-b.png", (dir / "loop-a.png").c_str()), 0);
  ASSERT_EQ(symlink("loop-a.png", (dir / "loop-b.png").c_str()), 0);
  DeepDirectory deep(dir.path(), 25);
  const std::string too_long = deep.Put("deep.png", SmallAnnotatedImage(dir));
  ASSERT_GT(too_long.size(), size_t{PATH_MAX});
  std::remove((dir / "source.png").c_str());

  const std::vector<std::string> paths = {"fifo",         "folder.png", "/dev/zero",
                                          "dangling.png", "loop-a.png", too_long};
  const std::vector<std::string> before = ListDir(dir.path());
  for (const std::string& path : paths) {
    SCOPED_TRACE(path.substr(0, 60));
    const GuardedRun run = RunGuarded(VXPNG_TOOL, {path}, dir.path(), 10);
    EXPECT_EQ(run.Describe(), "exit 240");
    EXPECT_NE(run.output.find(kNotAnnotated), std::string::npos) << run.output;
    EXPECT_EQ(ListDir(dir.path()), before);
  }
  deep.RemoveFiles();
}

TEST(HostilePath, NameThatIsNotUtf8KeepsItsBytesInTheOutputNames) {
  ScratchDir dir;
  const std::string stem = "caf\xe9-\xff\xfe";
  const std::string image = SmallAnnotatedImage(dir);
  WriteFileBytes(dir / (stem + ".png"), image);

  const GuardedRun run = RunGuarded(VXPNG_TOOL, {stem + ".png"}, dir.path(), 10);
  ASSERT_EQ(run.Describe(), "exit 0") << run.output;
  EXPECT_EQ(ReadFileBytes(dir / (stem + ".png")), image);
  EXPECT_TRUE(FileExists(dir / (stem + ".json")));
  EXPECT_EQ(ReadFileBytes(dir / (stem + ".raw")).size(), 8u * 4u * 2u);
}

// A named pipe at an output name streams that output to whoever reads it.
TEST(HostilePath, FifoAtAnOutputNameStreamsToItsReader) {
  ScratchDir dir;
  const std::string image = SmallAnnotatedImage(dir);
  WriteFileBytes(dir / "x.png", image);
  ASSERT_EQ(mkfifo((dir / "x.raw").c_str(), 0600), 0);
  std::string streamed;
  std::thread reader([&] { streamed = ReadFileBytes(dir / "x.raw"); });
  const GuardedRun run = RunGuarded(VXPNG_TOOL, {"x.png"}, dir.path(), 10);
  reader.join();
  EXPECT_EQ(run.Describe(), "exit 0");
  const TestPicture picture = PatternPicture(8, 4, 16, 0);
  EXPECT_EQ(streamed, std::string(picture.map.begin(), picture.map.end()));
  EXPECT_EQ(ReadFileBytes(dir / "x.png"), image);
}

// A reader that quits early: the write to the pipe fails with EPIPE and
// takes the failed-write path, while the document already printed still
// reaches standard output.
TEST(HostilePath, FifoReaderThatQuitsEarlyIsAFailedWrite) {
  ScratchDir dir;
  const TestPicture picture = PatternPicture(256, 256, 16, 0);  // beyond a pipe's buffer
  WriteAnnotatedPng(dir / "x.png", picture, FullRecordSet());
  ASSERT_EQ(mkfifo((dir / "x.raw").c_str(), 0600), 0);
  std::thread reader([&] {
    int fd = open((dir / "x.raw").c_str(), O_RDONLY);
    char head[10];
    EXPECT_EQ(read(fd, head, sizeof head), 10);
    close(fd);
  });
  const GuardedRun run = RunGuarded(VXPNG_TOOL, {"x.png"}, dir.path(), 10);
  reader.join();
  EXPECT_EQ(run.Describe(), "exit 243");
  EXPECT_NE(run.output.find("\"VXPNG\" : "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Failed to write x.raw\nAccess error: -12, -12\n"
                            "Failed to write reference map file x.raw, error -12\n"
                            "Access error: -13, -13\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("completed"), std::string::npos);
}
