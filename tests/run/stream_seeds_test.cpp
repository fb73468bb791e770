// The set-up note of a run whose streams reach the seeds of its neighbours,
// against the seeds that SeedStream gives the streams.
#include "driver/run/stream_seeds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "core/stream_control.h"
#include "driver/input/input_reader.h"
#include "driver/input/options.h"

namespace {

struct NOTECASE {
  int32_t seed;
  int32_t nStreams;
  std::set<int32_t> seeds;  // the kl of the streams; empty: no note
  const char* drawn;        // the seeds the note says the run draws on
  const char* shared;       // the seeds of runs of as many streams that share some
};

std::set<int32_t> SecondSeedsOfStreams(int32_t seed, int32_t nStreams) {
  std::set<int32_t> seeds;
  for (int32_t s = 0; s < nStreams; ++s) {
    CRandGen rng;
    SeedStream(rng, s, seed);
    seeds.insert(rng.kl);
  }
  return seeds;
}

TEST(StreamSeeds, TheNoteNamesTheSeedsTheStreamsTake) {
  const NOTECASE cases[] = {
      {123, 64, {}, "", ""},
      {123, 31329, {}, "", ""},
      {1001, 31330, {1001, 1002}, "1001 to 1002", "within 1 of 1001 (1000 to 1002); seeds 2 or more apart"},
      {1001, 65536, {1001, 1002, 1003}, "1001 to 1003", "within 2 of 1001 (999 to 1003); seeds 3 or more apart"},
      {30081, 62658, {30081, 0}, "30081 and 0", "within 1 of 30081 (30080 to 30081 and 0); seeds 2 or more"},
      {0, 62658, {0, 1}, "0 to 1", "within 1 of 0 (30081 and 0 to 1); seeds 2 or more apart"},
  };
  for (const NOTECASE& c : cases) {
    SCOPED_TRACE(std::to_string(c.seed) + ", " + std::to_string(c.nStreams) + " streams");
    const std::string note = SharedSeedsNote(c.seed, c.nStreams);
    if (c.seeds.empty()) {
      EXPECT_EQ(note, "");
      EXPECT_EQ(SecondSeedsOfStreams(c.seed, c.nStreams), std::set<int32_t>{c.seed});
      continue;
    }
    EXPECT_EQ(SecondSeedsOfStreams(c.seed, c.nStreams), c.seeds);
    EXPECT_EQ(StreamSeedCount(c.nStreams), static_cast<int32_t>(c.seeds.size()));
    EXPECT_EQ(note.rfind("Note: " + std::to_string(c.nStreams) + " streams of random numbers, more than 31329", 0), 0u)
        << note;
    EXPECT_NE(note.find("draws on the seeds " + std::string(c.drawn) + "."), std::string::npos) << note;
    EXPECT_NE(note.find(c.shared), std::string::npos) << note;
  }
}

// The record after the summary line, which the merge and the comparison of
// result folders read: a count of one stream in the singular.
TEST(StreamSeeds, TheOutputFileRecordsTheSeedAndTheStreams) {
  const struct {
    int32_t seed, nStreams;
    const char* record;
  } cases[] = {
      {7, 1, "\nRandom numbers: seed 7, 1 stream."},
      {123, 2, "\nRandom numbers: seed 123, 2 streams."},
      {5, 31330, "\nRandom numbers: seed 5, 31330 streams."},
  };
  const int32_t seed = input::runOptions.seed;
  const int32_t streams = core::runStreams.nStreams_tot;
  for (const auto& c : cases) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    input::outputFile = file;
    input::runOptions.seed = c.seed;
    core::runStreams.nStreams_tot = c.nStreams;
    WriteStreamRecord();
    input::outputFile = nullptr;
    std::rewind(file);
    std::string text;
    for (int ch = std::fgetc(file); ch != EOF; ch = std::fgetc(file)) text += static_cast<char>(ch);
    std::fclose(file);
    EXPECT_EQ(text, c.record);
  }
  input::runOptions.seed = seed;
  core::runStreams.nStreams_tot = streams;
}

}  // namespace
