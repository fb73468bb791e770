// The switches and thresholds that the directives set, as the element loader
// (ELEMENTLOADOPTIONS) and the transport (Constants) receive them: each record
// keeps its own copy, made by hand at set-up under the directive record's
// field name.
#include <gtest/gtest.h>

#include <cstring>

#include "core/constants.h"
#include "driver/data/load_options.h"
#include "driver/directives/physics_directives.h"
#include "driver/directives/transport_directives.h"
#include "driver/setup/constants_fill.h"
#include "driver/setup/setup.h"

namespace {

// One option set to a value that neither record has by default, and how each
// record reads it (null for a record that does not keep it).
struct COPY {
  const char* name;
  void (*set)();
  double (*load)(const ELEMENTLOADOPTIONS&);
  double (*transport)(const Constants&);
  double value;
};

// A field of the directive record `record` (physicsModels, transportOptions)
// copied into both records under the same name, into the loader's only, or
// into Constants only.
#define TQ_SET(record, name, v) [] { directives::record.name = v; }
#define TQ_LOAD(name) [](const ELEMENTLOADOPTIONS& o) { return static_cast<double>(o.name); }
#define TQ_TRANSPORT(name) [](const Constants& k) { return static_cast<double>(k.name); }
#define TQ_BOTH(record, name, v) \
  { #name, TQ_SET(record, name, v), TQ_LOAD(name), TQ_TRANSPORT(name), v }
#define TQ_LOADER(record, name, v) \
  { #name, TQ_SET(record, name, v), TQ_LOAD(name), nullptr, v }
#define TQ_CONSTANTS(record, name, v) \
  { #name, TQ_SET(record, name, v), nullptr, TQ_TRANSPORT(name), v }

// Every option that a directive sets and the loader or the transport reads
// reaches its record: a copy line dropped from ElementLoadOptionsOfRun or
// FillTransportOptions leaves that record's default (the loader's) or an
// arbitrary byte pattern (the Constants record's) in place of the value.
TEST(PhysicsOptions, EachDirectiveOptionReachesTheLoaderAndTheTransport) {
  const COPY copies[] = {
      // Physics models.
      TQ_BOTH(physicsModels, nonIsotropicBrems, 0),
      TQ_BOTH(physicsModels, useDPWelasticScatteringCrossSections, 0),
      TQ_BOTH(physicsModels, elasticSmallAngle, 2),
      TQ_BOTH(physicsModels, nonIsotropicPE, 0),
      TQ_BOTH(physicsModels, pe_angularDistr_nPoints, 45),
      TQ_BOTH(physicsModels, pe_angularDistrThr, 2e5),
      TQ_BOTH(physicsModels, nonUniformPPenergy, 0),
      TQ_BOTH(physicsModels, dopplerBroadening, 0),
      TQ_LOADER(physicsModels, bremsBinaryData, 0),
      TQ_LOADER(physicsModels, ionDWBA, 0),
      TQ_CONSTANTS(physicsModels, usePPangularDistr, 0),
      TQ_CONSTANTS(physicsModels, incoh_SubtractBindingEnergy, 0),
      TQ_CONSTANTS(physicsModels, brems_lowEnThr, 2500.0),
      TQ_CONSTANTS(physicsModels, brems_highEnThr, 3e8),
      TQ_CONSTANTS(physicsModels, energyFactor, 1e-3),
      // Transport: elastic scattering and its tables.
      TQ_BOTH(transportOptions, elastic, 0),
      TQ_BOTH(transportOptions, smoothCDF_elastic, 0),
      TQ_BOTH(transportOptions, smoothCDF_inelastic, 0),
      TQ_LOADER(transportOptions, elasticPDFError, 0.25),
      TQ_LOADER(transportOptions, elasticCDFStep, 0.02),
      TQ_LOADER(transportOptions, elasticCDFCutoff, 1e-9),
      TQ_LOADER(transportOptions, elasticCDFExcludeFirst, 0),
      TQ_LOADER(transportOptions, ionSecECDFExcludeFirst, 1),
      // Transport: the fast indexes of the loader's grids.
      TQ_LOADER(transportOptions, elasticE.type, 1),
      TQ_LOADER(transportOptions, elasticE.exponent, 12),
      TQ_LOADER(transportOptions, elasticCDF.type, 2),
      TQ_LOADER(transportOptions, elasticCDF.exponent, 11),
      TQ_LOADER(transportOptions, excE.type, -1),
      TQ_LOADER(transportOptions, excE.exponent, 10),
      TQ_LOADER(transportOptions, ionE.type, 0),
      TQ_LOADER(transportOptions, ionE.exponent, 9),
      TQ_LOADER(transportOptions, ionSecECDF.type, -3),
      TQ_LOADER(transportOptions, ionSecECDF.exponent, 8),
      // Transport: forcing, coherent scattering, tracking, diffusion.
      TQ_CONSTANTS(transportOptions, force_wt, 0.05),
      TQ_CONSTANTS(transportOptions, coh, 0),
      TQ_CONSTANTS(transportOptions, coh_thr, 5e-4),
      TQ_CONSTANTS(transportOptions, trackPos, 0),
      TQ_CONSTANTS(transportOptions, trackSecondaryPhotons, 0),
      TQ_CONSTANTS(transportOptions, trackSecondaryElectrons, 0),
      TQ_CONSTANTS(transportOptions, trackPhotonProducedElectrons, 0),
      TQ_CONSTANTS(transportOptions, trackKnockOnElectrons, 0),
      TQ_CONSTANTS(transportOptions, trackBremsPhotons, 0),
      TQ_CONSTANTS(transportOptions, trackXrayPhotons, 0),
      TQ_CONSTANTS(transportOptions, diffusion_totalToInelasticRatio_thr, 1e10),
      TQ_CONSTANTS(transportOptions, diffusion_distToRMSpathRatio_thr, 3.0),
      // The loader's lowest energy is the electron cutoff.
      {"cutE", TQ_SET(transportOptions, cutE, 2000.0), [](const ELEMENTLOADOPTIONS& o) { return o.minEnergy; }, nullptr,
       2000.0},
  };
  const ELEMENTLOADOPTIONS defaults;
  for (const COPY& c : copies) {
    ResetPhysicsDirectives();
    ResetTransportDirectives();
    c.set();
    if (c.load != nullptr) {
      EXPECT_NE(c.load(defaults), c.value) << c.name << ": the loader's default, a copy would not show";
      EXPECT_EQ(c.load(ElementLoadOptionsOfRun()), c.value) << c.name << " in ELEMENTLOADOPTIONS";
    }
    if (c.transport != nullptr) {
      Constants k;
      std::memset(static_cast<void*>(&k), 0xa5, sizeof k);
      FillTransportOptions(k);
      EXPECT_EQ(c.transport(k), c.value) << c.name << " in Constants";
    }
  }
  ResetPhysicsDirectives();
  ResetTransportDirectives();
}

#undef TQ_CONSTANTS
#undef TQ_LOADER
#undef TQ_BOTH
#undef TQ_TRANSPORT
#undef TQ_LOAD
#undef TQ_SET

}  // namespace
