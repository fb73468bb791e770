// Compile check of the photon and electron steps over the worker's plain
// record, stage by stage (see check_photon_step.cu).
#include <cstdint>

#include "core/constants.h"
#include "core/hostdevice.h"
#include "core/task.h"
#include "geometry/simple_layer.h"
#include "gpu/check/check_work.h"
#include "transport/bank.h"
#include "transport/cutoffs.h"
#include "transport/electron_step.h"
#include "transport/host_hooks.h"
#include "transport/photon_step.h"
#include "transport/relaxation.h"

// The stages one at a time, as a scheduler calls them.
__global__ void StageKernel(CHECKWORK w, bool stop) {
  const int i = ThreadIndex();
  TASKSTATE& t = w.tasks[i];
  int32_t result = 0;
  switch (i % 8) {
    case 0:
      PhotonCrossSections(t);
      result = CheckPhotonCrossSection(t) + PhotonFlight(t);
      SamplePhotonCollision(t);
      break;
    case 1:
      result = CoherentScattering(t, stop) + CoherentLoop(t, stop);
      break;
    case 2:
      result = IncoherentScattering(t, stop) + IncoherentLoop(t, stop) + DopplerLoop(t, stop) +
               IncoherentOutcome(t, 0, stop);
      break;
    case 3:
      result =
          PhotoelectricEffect(t, stop) + PairCreation(t) + BeginRelaxation(t, 0, 1, stop) + RelaxationCascade(t, stop);
      PhotonBelowCutoff(t);
      ScorePhotonEscape(t);
      EndPhotonThatCannotLoseEnergy(t);
      break;
    case 4:
      result = ElectronCrossSections(t) + SampleElectronCollision(t, t.elec.sigma_tot, 4);
      SetUpElectronForcing(t);
      DiffuseInLayer(t, GetConstants(), LAYER{Init(0.0, 0.0, 1.0), 0.0, 1.0}, 1e22, 0.1);
      break;
    case 5:
      SampleElasticDeflection(t);
      ElasticDeflection(t);
      ExcitationLoss(t);
      result = BremsstrahlungEmission(t);
      result += ElectroionizationCollision(t, stop);
      break;
    case 6:
      result = AnnihilateAtRest(t, 0.0, true) + BankAnnihilationPhotons(t) + BankRoom(t, 2);
      result += PushParticle(t, t.E, t.kind, t.org, t.pc.dir, t.weight, 0);
      ScoreChargedEscape(t);
      break;
    default:
      PushVacancy(t.phot, 3);
      HookTrackSecondary(t, t.org, t.E);
      HookTrackReplacement(t, t.org, t.E);
      StoreSharedCount(t.nBanked, t.nBanked - 1);
      result = HookTrackRecording(t) ? 1 : 0;
      break;
  }
  w.values[i] = result;
}
