// The seeds that the run's random-number streams take: the set-up note of a
// run whose streams reach the seeds of its neighbours, and the record of the
// seed and the stream count in the output file, from which the scripts that
// merge and compare result folders tell runs that share streams.
#pragma once

#include <cstdint>
#include <string>

// The note of a run of nStreams streams of the seed: "" up to 31329 streams,
// whose seeds all draw on random numbers of their own.
std::string SharedSeedsNote(int32_t seed, int32_t nStreams);

// Prints the note of the run's streams on the console and into the output
// file, when it has one.
void ReportSharedSeeds();

// Writes "Random numbers: seed S, n streams." into the output file, after
// the summary line.
void WriteStreamRecord();
