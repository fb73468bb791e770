// Track recording: slots, chunked record and point arrays, generations.
#include "transport/tracks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/stream_control.h"

namespace {

template <typename T>
bool Grow(T*& array, int64_t n) {
  // Asks for at least one entry, so n = 0 still gives a valid block. On failure the old block and
  // the caller's pointer stay as they were.
  void* grown = std::realloc(array, static_cast<size_t>(n > 0 ? n : 1) * sizeof(T));
  if (grown == nullptr) return false;
  array = static_cast<T*>(grown);
  return true;
}

bool Recording(const TASKSTATE& task) { return task.trackData != nullptr && TrackRecording(*task.trackData); }

int32_t ChunkSize() { return core::trackOptions.CHUNKSIZE_TRACKS; }

// The first point chunk needs no more room than the point limit. For example, a limit of 500 with
// chunks of 4096 gives a first chunk of 500 points.
int32_t FirstPointChunkSize() {
  const TRACKOPTIONS& o = core::trackOptions;
  return o.NCOLLISIONS_TRACK < o.CHUNKSIZE_TRACKS ? o.NCOLLISIONS_TRACK : o.CHUNKSIZE_TRACKS;
}


// Generation within MAXGEN_TRACKS (compared as unsigned, so -1 is no limit).
bool GenerationRecorded(int64_t generation) {
  // A generation of -1 marks a particle without a record, so its points are never stored. With
  // MAXGEN_TRACKS = 2, only generations 0, 1 and 2 pass.
  return generation >= 0 && static_cast<uint64_t>(generation) <=
                                static_cast<uint64_t>(static_cast<int64_t>(core::trackOptions.MAXGEN_TRACKS));
}

// The chunk count n rises only when both the pointer array and the zeroed chunk have been
// allocated.
bool AddChunk(COLLISIONRECORD**& chunks, int32_t& n, int32_t size) {
  if (!Grow(chunks, n + 1)) return false;
  chunks[n] = static_cast<COLLISIONRECORD*>(std::calloc(static_cast<size_t>(size), sizeof(COLLISIONRECORD)));
  if (chunks[n] == nullptr) return false;
  ++n;
  return true;
}

bool AddChunk(TRACKPOINT**& chunks, int32_t& n, int32_t size) {
  if (!Grow(chunks, n + 1)) return false;
  chunks[n] = static_cast<TRACKPOINT*>(std::calloc(static_cast<size_t>(size), sizeof(TRACKPOINT)));
  if (chunks[n] == nullptr) return false;
  ++n;
  return true;
}

void FatalTrackMemory(TASKSTATE& task) {
  printf("\nFatal error in thread No. %d: memory for the track data could not be allocated.\n", task.threadNo + 1);
  // Clearing tracked makes TrackRecording false, so nothing more is recorded in this history.
  task.trackData->fatalError->store(1, std::memory_order_release);
  task.trackData->tracked = 0;
}

// Shortens the last chunks of a finished slot to the entries used.
void ShortenSlot(TRACKSLOT& slot) {
  const int32_t c = ChunkSize();
  // A track cut at the limit holds its point count negated, so the absolute value gives the points
  // actually stored.
  const int32_t points = slot.nPoints < 0 ? -slot.nPoints : slot.nPoints;
  if (slot.nPointChunks > 0) {
    // For example, with chunks of 1000 and 3 chunks holding 2350 points, the last chunk shrinks to
    // 2350 - 2000 = 350 entries.
    const int32_t used = points - (slot.nPointChunks - 1) * c;
    if (used > 0) Grow(slot.pointChunks[slot.nPointChunks - 1], used);
  }
  if (slot.nRecordChunks > 0) {
    const int32_t used = slot.nRecords - (slot.nRecordChunks - 1) * c;
    if (used > 0) Grow(slot.recordChunks[slot.nRecordChunks - 1], used);
  }
}

void FreeSlot(TRACKSLOT& slot) {
  for (int32_t i = 0; i < slot.nRecordChunks; ++i) std::free(slot.recordChunks[i]);
  for (int32_t i = 0; i < slot.nPointChunks; ++i) std::free(slot.pointChunks[i]);
  std::free(slot.recordChunks);
  std::free(slot.pointChunks);
  // The reset leaves nRecordChunks at 0, so OpenSlot would allocate fresh chunks if the slot were
  // opened again.
  slot = TRACKSLOT{};
}

// Opens the current slot: first chunks, the source record, counters.
bool OpenSlot(TASKSTATE& task) {
  TASKTRACKS& tr = *task.trackData;
  // Slots are added blockSize at a time and zeroed, so a new slot's zero chunk counts trigger its
  // first allocations.
  if (tr.iSlot >= tr.nSlotsAllocated) {
    const int32_t n = tr.nSlotsAllocated + core::trackOptions.blockSize;
    if (!Grow(tr.slots, n)) return false;
    for (int32_t i = tr.nSlotsAllocated; i < n; ++i) tr.slots[i] = TRACKSLOT{};
    tr.nSlotsAllocated = n;
  }
  TRACKSLOT& slot = tr.slots[tr.iSlot];
  // A slot that is reopened keeps the chunks it already has.
  if (slot.nRecordChunks == 0 && !AddChunk(slot.recordChunks, slot.nRecordChunks, ChunkSize())) return false;
  if (slot.nPointChunks == 0 && !AddChunk(slot.pointChunks, slot.nPointChunks, FirstPointChunkSize())) return false;
  // The marks hold the entry capacity: when a count reaches its mark, a further chunk of ChunkSize
  // entries is added.
  tr.recordMark = ChunkSize();
  tr.pointMark = FirstPointChunkSize();
  slot.recordChunks[0][0] = COLLISIONRECORD{0, 0, 0.0, 0, 1};
  slot.nRecords = 1;
  slot.nPoints = 1;
  tr.curRecord = 0;
  tr.curGeneration = 0;
  // nSlotsUsed is the highest slot index opened so far, plus one.
  if (tr.iSlot + 1 > tr.nSlotsUsed) tr.nSlotsUsed = tr.iSlot + 1;
  return true;
}

}  // namespace

// Once a track is cut, nPoints is negative and this turns false. The slot is read only while
// tracked is set.
bool TrackRecording(const TASKTRACKS& tracks) { return tracks.tracked != 0 && tracks.slots[tracks.iSlot].nPoints >= 1; }

COLLISIONRECORD* CollisionRecordAt(const TRACKSLOT& slot, int32_t i) {
  // For example, with chunks of 1000, record 2500 is entry 500 of chunk 2.
  return slot.recordChunks[i / ChunkSize()] + i % ChunkSize();
}

TRACKPOINT* Record40At(const TRACKSLOT& slot, int32_t i) { return slot.pointChunks[i / ChunkSize()] + i % ChunkSize(); }

bool AllocateTaskTracks(CTask& task) {
  task.trackData = new (std::nothrow) TASKTRACKS{};
  if (task.trackData == nullptr) return false;
  // The fatal flag it points to is the worker's own, which FatalTrackMemory raises.
  task.trackData->fatalError = &task.fatalError;
  return true;
}

void FreeTaskTracks(CTask& task) {
  TASKTRACKS* tr = task.trackData;
  if (tr == nullptr) return;
  for (int32_t i = 0; i < tr->nSlotsAllocated; ++i) FreeSlot(tr->slots[i]);
  std::free(tr->slots);
  std::free(tr->bankRecord);
  delete tr;
  task.trackData = nullptr;
}

void StartHistoryTrack(TASKSTATE& task) {
  TASKTRACKS* tr = task.trackData;
  // Step 1: a previous track that holds more than its source point keeps its
  // slot; the next history opens a new one.
  bool opened = tr->started == 0;
  // A nonzero nPoints other than 1 (including a cut, negated track) means the slot holds a kept
  // track. A slot with just its source point is used again.
  if (tr->started != 0 && tr->tracked != 0 && tr->slots[tr->iSlot].nPoints != 1) {
    ShortenSlot(tr->slots[tr->iSlot]);
    ++tr->iSlot;
    opened = true;
  }
  // Step 2: the quota carried from earlier histories joins this stream's.
  core::trackOptions.streamQuota[task.iStream] += tr->carried;
  tr->carried = 0;
  // For example, quota 3 with 1 done leaves this history tracked.
  tr->tracked = core::trackOptions.streamDone[task.iStream] < core::trackOptions.streamQuota[task.iStream] ? 1 : 0;
  if (tr->tracked == 0) return;
  // Step 3: a fresh slot, or the reused one, starts with the source record.
  if (opened || tr->slots[tr->iSlot].nPoints == 1) {
    if (!OpenSlot(task)) {
      FatalTrackMemory(task);
      return;
    }
    tr->started = 1;
  }
  // Step 4: the source point.
  TRACKSLOT& slot = tr->slots[tr->iSlot];
  slot.nRecords = 1;
  slot.nPoints = 1;
  tr->curRecord = 0;
  tr->curGeneration = 0;
  COLLISIONRECORD* source = CollisionRecordAt(slot, 0);
  *source = COLLISIONRECORD{0, 0, task.E, 0, 1};
  *Record40At(slot, 0) = TRACKPOINT{0, task.pc.pos.x, task.pc.pos.y, task.pc.pos.z, task.E};
  slot.sourceParticle = StreamControlOf(task.iStream).nextParticle;
}

void TrackHistoryEnd(TASKSTATE& task) {
  TASKTRACKS* tr = task.trackData;
  if (tr == nullptr) return;
  const int32_t s = task.iStream;
  // For example, with quota 3 and done 1, a kept track makes done 2. Then 1 is carried, and the
  // quota drops to 2, so the unused share follows the worker to whatever stream its next history
  // is on.
  if (tr->tracked != 0 && tr->slots[tr->iSlot].nPoints != 1) ++core::trackOptions.streamDone[s];
  tr->carried += core::trackOptions.streamQuota[s] - core::trackOptions.streamDone[s];
  core::trackOptions.streamQuota[s] = core::trackOptions.streamDone[s];
}

void RecordKeptTrackPoint(TASKSTATE& task) {
  if (!Recording(task)) return;
  TASKTRACKS& tr = *task.trackData;
  if (!GenerationRecorded(tr.curGeneration)) return;
  TRACKSLOT& slot = tr.slots[tr.iSlot];
  if (slot.nPoints >= tr.pointMark) {
    if (!AddChunk(slot.pointChunks, slot.nPointChunks, ChunkSize())) {
      FatalTrackMemory(task);
      return;
    }
    tr.pointMark += ChunkSize();
  }
  *Record40At(slot, slot.nPoints) =
      TRACKPOINT{static_cast<uint32_t>(tr.curRecord), task.pc.pos.x, task.pc.pos.y, task.pc.pos.z, 0.0};
  ++slot.nPoints;
  ++CollisionRecordAt(slot, tr.curRecord)->nPoints;
}

void FinishKeptTrackPoint(TASKSTATE& task) {
  if (!Recording(task)) return;
  TASKTRACKS& tr = *task.trackData;
  if (!GenerationRecorded(tr.curGeneration)) return;
  TRACKSLOT& slot = tr.slots[tr.iSlot];
  Record40At(slot, slot.nPoints - 1)->energy = task.E > 0.0 ? task.E : 0.0;
  // CollisionLimitWarning negates nPoints, which stops all further recording in this history.
  if (slot.nPoints == core::trackOptions.NCOLLISIONS_TRACK) CollisionLimitWarning(task);
}

void RecordTrackExit(TASKSTATE& task) {
  if (!Recording(task)) return;
  // An nPoints of 1 means only the source point is stored, so the particle never interacted.
  if (task.trackData->slots[task.trackData->iSlot].nPoints == 1 &&
      core::trackOptions.SKIP_TRACKS_WITHOUT_COLLISIONS != 0) {
    return;
  }
  RecordTrackPoint(task);
  FinishTrackPoint(task);
}

// This does not test Recording itself, so callers must do so. TrackSecondary and TrackReplacement
// do.
void AddCollisionRecord(TASKSTATE& task, uint8_t type, double energy) {
  TASKTRACKS& tr = *task.trackData;
  TRACKSLOT& slot = tr.slots[tr.iSlot];
  if (slot.nRecords >= tr.recordMark) {
    if (!AddChunk(slot.recordChunks, slot.nRecordChunks, ChunkSize())) {
      FatalTrackMemory(task);
      return;
    }
    tr.recordMark += ChunkSize();
  }
  // A particle created at a sub-step is one generation below its parent's record; otherwise it
  // keeps the parent's generation.
  const uint32_t generation = CollisionRecordAt(slot, tr.curRecord)->generation + (task.subStep != 0 ? 1u : 0u);
  *CollisionRecordAt(slot, slot.nRecords) =
      COLLISIONRECORD{static_cast<uint32_t>(slot.nPoints - 1), generation, energy, type, 0};
  ++slot.nRecords;
}

// A secondary gets a record when its generation will be recorded: the current
// generation below the limit, or at it while the secondary belongs to the
// current generation (sub-step flag clear).
static bool SecondaryRecorded(const TASKSTATE& task) {
  const int64_t g = task.trackData->curGeneration;
  if (g < 0) return false;
  const int64_t limit = core::trackOptions.MAXGEN_TRACKS;
  // For example, with a limit of 2, a secondary at g = 2 is recorded only when subStep is 0,
  // because otherwise it would be generation 3.
  return limit < 0 || g < limit || (g == limit && task.subStep == 0);
}

void TrackSecondary(TASKSTATE& task, uint8_t origin, double energy) {
  if (!Recording(task)) return;
  TASKTRACKS& tr = *task.trackData;
  const int32_t entry = task.nBanked - 1;
  // bankRecord runs parallel to the bank and is grown to the bank's full capacity at once.
  if (entry >= tr.bankRecordCapacity) {
    if (!Grow(tr.bankRecord, task.bankCapacity)) {
      FatalTrackMemory(task);
      return;
    }
    tr.bankRecordCapacity = task.bankCapacity;
  }
  if (SecondaryRecorded(task)) {
    // This is the index that AddCollisionRecord is about to fill.
    tr.bankRecord[entry] = tr.slots[tr.iSlot].nRecords;
    AddCollisionRecord(task, origin, energy);
  } else {
    tr.bankRecord[entry] = -1;
  }
}

void TrackReplacement(TASKSTATE& task, uint8_t origin, double energy) {
  if (!Recording(task)) return;
  TASKTRACKS& tr = *task.trackData;
  if (SecondaryRecorded(task)) {
    const int32_t record = tr.slots[tr.iSlot].nRecords;
    AddCollisionRecord(task, origin, energy);
    tr.curRecord = record;
    tr.curGeneration = CollisionRecordAt(tr.slots[tr.iSlot], record)->generation;
  } else {
    // A generation of -1 makes GenerationRecorded false for every point of the replacing particle.
    tr.curGeneration = -1;
  }
  task.subStep = 0;
}

void TrackBeforePop(TASKSTATE& task) {
  if (!Recording(task) || task.escaped != 0) return;
  TASKTRACKS& tr = *task.trackData;
  if (!GenerationRecorded(tr.curGeneration)) return;
  TRACKSLOT& slot = tr.slots[tr.iSlot];
  // An escaped particle keeps the energy stored at its exit point. The source point (index 0) is
  // never zeroed here.
  if (slot.nPoints > 1) Record40At(slot, slot.nPoints - 1)->energy = 0.0;
}

void TrackAfterPop(TASKSTATE& task, int32_t entry) {
  if (!Recording(task)) return;
  TASKTRACKS& tr = *task.trackData;
  // An entry beyond the recorded capacity was never given a record and counts as unrecorded.
  const int32_t record = entry < tr.bankRecordCapacity ? tr.bankRecord[entry] : -1;
  tr.curRecord = record;
  tr.curGeneration = record < 0 ? -1 : CollisionRecordAt(tr.slots[tr.iSlot], record)->generation;
}

void CollisionLimitWarning(TASKSTATE& task) {
  TASKTRACKS& tr = *task.trackData;
  // A negative count stops TrackRecording. ShortenSlot and StartHistoryTrack still treat the slot
  // as a kept track.
  tr.slots[tr.iSlot].nPoints = -core::trackOptions.NCOLLISIONS_TRACK;
  if (task.collisionWarned != 0) return;
  printf("\nWarning: The number of collisions in a track exceeded %d in thread No. %d.\n",
         core::trackOptions.NCOLLISIONS_TRACK - 2, task.threadNo + 1);
  task.collisionWarned = 1;
}
