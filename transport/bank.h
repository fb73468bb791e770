// The particle bank of a worker: growth, push and pop. A banked particle is
// born at the current position and in the current cell of the record; a
// secondary that is followed at once takes the record instead (TakeRecord).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/constants.h"
#include "core/hostdevice.h"
#include "core/task.h"
#include "core/vector.h"
#include "transport/host_hooks.h"
#include "transport/tally_scoring.h"

// The bank's answer to a request for room or a push, and of the functions
// that bank secondaries. A dropped answer is an error of the build: a full
// bank must end the step with kStepFatal, or the particle is lost without
// the fatal-error flag. (clang-format 14 misplaces the brace of an
// enumeration with an attribute.)
// clang-format off
enum [[nodiscard]] BankResult : int32_t {
  kBankGrown = -1,         // room made by growing a CPU worker's arrays
  kBankRoomAvailable = 0,  // room there, or the particles banked
  kBankFull = 1,           // fatal: the message printed, nothing banked
};
// clang-format on

// The reallocation that grows the bank arrays; tests replace it to make a
// growth fail.
using BankReallocFunction = void* (*)(void* block, size_t bytes);
namespace transport {
extern BankReallocFunction bankRealloc;
}  // namespace transport

// Grows the bank arrays of CPU worker threadNo to hold `need` entries
// (transport/bank.cpp): kBankGrown, or kBankFull with the message printed.
BankResult GrowBank(TASKBANK& b, int32_t need, int32_t threadNo);

// Room for n more entries. A request beyond kMaxBankedParticles is fatal; a
// CPU worker's bank grows in steps of kBankGrowth up to that, a device task's
// staging stack is sized at set-up and a full one is fatal. Returns kBankRoomAvailable,
// kBankGrown or kBankFull (the message printed; the caller's step returns
// kStepFatal).
TQ_CPU_GPU inline BankResult BankRoom(TASKSTATE& t, int32_t n) {
  const int32_t need = t.nBanked + n;
  if (need > kMaxBankedParticles) {
    printf("\nFatal error in thread No. %d: number of banked particles exceeds %d.\n", t.threadNo + 1,
           kMaxBankedParticles);
    return kBankFull;
  }
  if (need > t.maxBanked) t.maxBanked = need;
  if (need <= t.bankCapacity) return kBankRoomAvailable;
#if !defined(__CUDA_ARCH__)
  if (t.onDevice == 0) return GrowBank(t, need, t.threadNo);
#endif
  // A device task's staging stack has a fixed size (its particles move into
  // the device's pool after each stage).
  printf("\nFatal error in task No. %d: number of banked particles exceeds %d.\n", t.threadNo + 1, t.bankCapacity);
  return kBankFull;
}

// Pushes one particle of energy E (eV), kind, origin, momentum vector `dir`
// (eV), weight and forcing state. Returns kBankFull (fatal, nothing written)
// when the bank cannot take it; the step then returns kStepFatal at once.
TQ_CPU_GPU inline BankResult PushParticle(TASKSTATE& t, double E, ParticleKind kind, uint8_t org, VECTOR dir,
                                          double weight, int16_t iForced) {
  if (BankRoom(t, 1) > 0) return kBankFull;
  PARTICLEBANK& b = t.bank;
  const int32_t i = t.nBanked;
  b.en[i] = E;
  b.p[i] = kind;
  b.org[i] = org;
  if (b.wt != nullptr) {
    b.wt[i] = weight;
    b.iForced[i] = iForced;
  }
  if (b.positionsStored != 0) {
    t.pcCursor = b.pc + i;
    t.pcCursor->pos = t.pc.pos;
    t.pcCursor->dir = dir;
    if (b.voxelIndex != nullptr) {
      b.voxelIndex[i] = t.voxelIndex;
      b.cellIndex[i] = t.cellIndex;
    }
    if (b.maxRadius != nullptr) {
      b.maxRadius[i] = t.maxRadius;
      b.centerFree[i] = t.centerFree;
    }
  }
  StoreSharedCount(t.nBanked, t.nBanked + 1);
  if (t.trackData != nullptr) HookTrackSecondary(t, org, E);
  return kBankRoomAvailable;
}

// The same on a CPU worker's record, which also raises its fatal-error flag
// when the bank is full.
inline BankResult PushParticle(CTask& task, double E, ParticleKind kind, uint8_t org, VECTOR dir, double weight,
                               int16_t iForced) {
  const BankResult result = PushParticle(static_cast<TASKSTATE&>(task), E, kind, org, dir, weight, iForced);
  if (result == kBankFull) task.fatalError.store(1, std::memory_order_release);
  return result;
}

// A secondary takes the record of the particle that made it (a photon's
// electron or positron, the knock-on of an ionization), where that particle
// was.
TQ_CPU_GPU inline void TakeRecord(TASKSTATE& t, double E, ParticleKind kind, uint8_t org) {
  t.E = E;
  t.kind = kind;
  t.org = org;
  // The distances to the plane tallies of the new particle's kind and origin:
  // a tally that did not score the old origin kept an earlier position's.
  if (GetConstants().trackPos != 0) ResetPlaneTallyDistances(t, TallyKindOf(kind));
  HookTrackReplacement(t, org, E);
}
