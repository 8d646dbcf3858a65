// Damaged copies of an annotated image run through the tool: every
// truncation across the chunks before the pixel data, a stride through the
// pixel data, every length near the end, and a few hundred single-bit flips.
// Each run must end with 0, 240 or 239 (never a signal, never a hang),
// leave its input as it was and create nothing but the two outputs.
// The damages are dealt round-robin to a few shards, each its own test, so
// that CTest runs them side by side (under an emulator every run of the
// tool costs a tenth of a second).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/annotated_file.h"
#include "support/guarded_run.h"
#include "support/scratch_dir.h"

namespace {

// The shipped sample when there is one, else a picture of the same shape.
std::string SweepSource(const ScratchDir& dir) {
  std::string sample = ReadFileBytes(VXPNG_SOURCE_DIR "/samples/sample.png");
  if (!sample.empty()) return sample;
  const std::string path = dir / "source.png";
  WriteAnnotatedPng(path, PatternPicture(640, 480, 16, 0), FullRecordSet());
  return ReadFileBytes(path);
}

uint32_t Be32At(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes.at(offset + i));
  return v;
}

// Offset of the first IDAT chunk: the chunks before it are the ones the
// tool parses itself.
size_t FirstIdat(const std::string& png) {
  size_t offset = 8;
  while (png.compare(offset + 4, 4, "IDAT") != 0) offset += 12 + size_t{Be32At(png, offset)};
  return offset;
}

struct Damage {
  std::string label;
  size_t length;         // bytes of the source kept
  size_t flip_byte = 0;  // with flip_bit: the bit inverted
  int flip_bit = -1;
};

std::vector<Damage> Damages(const std::string& png) {
  std::vector<Damage> list;
  const size_t idat = FirstIdat(png);
  const size_t tail = 300;
  for (size_t n = 0; n <= idat + 8; ++n) list.push_back({"truncated to " + std::to_string(n), n});
  for (size_t n = idat + 8 + 4093; n + tail < png.size(); n += 4093)
    list.push_back({"truncated to " + std::to_string(n), n});
  for (size_t n = png.size() - tail; n <= png.size(); ++n)
    list.push_back({"truncated to " + std::to_string(n), n});

  std::mt19937 random(20261216u);
  for (int i = 0; i < 300; ++i) {
    // Two thirds of the flips land in the chunk area, the rest anywhere.
    const size_t span = i % 3 == 2 ? png.size() : idat + 8;
    const size_t byte = random() % span;
    const int bit = static_cast<int>(random() % 8);
    list.push_back({"bit " + std::to_string(bit) + " of byte " + std::to_string(byte) + " flipped",
                    png.size(), byte, bit});
  }
  return list;
}

std::string Apply(const std::string& png, const Damage& damage) {
  std::string bytes = png.substr(0, damage.length);
  if (damage.flip_bit >= 0) bytes[damage.flip_byte] ^= static_cast<char>(1 << damage.flip_bit);
  return bytes;
}

constexpr int kShards = 4;

class Sweep : public testing::TestWithParam<int> {};

}  // namespace

TEST_P(Sweep, DamagedImagesFailCleanlyAndTouchOnlyTheOutputs) {
  ScratchDir source_dir;
  const std::string png = SweepSource(source_dir);
  ASSERT_GT(png.size(), 1000u);

  ScratchDir dir;
  const std::string input = dir / "in.png";
  const std::vector<std::string> only_input = {"in.png"};
  const std::vector<std::string> with_outputs = {"in.json", "in.png", "in.raw"};
  std::map<int, int> counts;
  std::vector<std::string> failures;

  // Every shard starts with the intact image, which must load.
  std::vector<Damage> damages = {{"intact", png.size()}};
  const std::vector<Damage> all = Damages(png);
  for (size_t i = static_cast<size_t>(GetParam()); i < all.size(); i += kShards)
    damages.push_back(all[i]);

  for (const Damage& damage : damages) {
    const std::string bytes = Apply(png, damage);
    WriteFileBytes(input, bytes);
    const GuardedRun run = RunGuarded(VXPNG_TOOL, {"in.png"}, dir.path());
    const std::vector<std::string> after = ListDir(dir.path());

    std::string problem;
    if (run.signal || (run.exit_status != 0 && run.exit_status != 240 && run.exit_status != 239))
      problem = run.Describe();
    else if (after != (run.exit_status == 0 ? with_outputs : only_input))
      problem = "unexpected directory contents after " + run.Describe();
    else if (ReadFileBytes(input) != bytes)
      problem = "input changed";
    if (!problem.empty()) failures.push_back(damage.label + ": " + problem + "\n" + run.output);

    counts[run.signal ? -run.signal : run.exit_status]++;
    std::remove((dir / "in.json").c_str());
    std::remove((dir / "in.raw").c_str());
    if (failures.size() >= 5) break;
  }

  std::string report;
  for (const auto& [status, count] : counts)
    report += " " + std::to_string(count) + " x " + std::to_string(status);
  std::printf("sweep shard %d of %d over %zu-byte image, %zu runs: exit status counts:%s\n",
              GetParam() + 1, kShards, png.size(), damages.size(), report.c_str());
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
  EXPECT_GT(counts[0], 0);
  EXPECT_GT(counts[239], 0);
  EXPECT_GT(counts[240], 0);
}

INSTANTIATE_TEST_SUITE_P(Shard, Sweep, testing::Range(0, kShards));
