/*
 * Copies the problem's settled input into the one host record core::hostConstants: physical
 * constants, transport and physics options, the forcing tables, element data and the source
 * spectrum, the geometry and the source, and the complex geometry's voxel tables.
 * FillHostConstants calls the fillers in turn, and each one writes its own fields of the same
 * record. Many fields are pointers into the vectors of the directives and of
 * setup::geometrySetUpResult. Those vectors must therefore keep their size and storage while the
 * record is in use, since a reallocation would leave the pointers dangling.
 */
#include "driver/setup/constants_fill.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/constants.h"
#include "core/element_table.h"
#include "driver/data/element_loader.h"
#include "driver/directives/geometry_records.h"
#include "driver/directives/material_directives.h"
#include "driver/directives/physics_directives.h"
#include "driver/directives/precision_directives.h"
#include "driver/directives/run_directives.h"
#include "driver/directives/source_directives.h"
#include "driver/directives/transport_directives.h"
#include "driver/input/options.h"
#include "driver/setup/geometry_reports.h"
#include "driver/setup/geometry_setup.h"
#include "driver/setup/input_checks.h"
#include "driver/setup/material_table_builder.h"
#include "driver/setup/setup_reports.h"
#include "geometry/surface_functions.h"

namespace {

// The address of a vector's first element, null when it is empty.
template <typename T>
T* DataOrNull(std::vector<T>& v) {
  // An empty vector's data() need not be null and cannot be dereferenced, so readers of the record
  // test for null to tell that a table is absent.
  return v.empty() ? nullptr : v.data();
}

void FillPhysicalConstants(Constants& k) {
  const PHYSICALCONSTANTS& p = input::physicalConstants;
  k.pi = p.pi;
  k.c = p.c;
  k.elch = p.elch;
  k.fineStr_inv = p.fineStr_inv;
  k.h = p.h;
  k.elmass = p.elmass;
  k.restEn = p.restEn;
  k.elch_c = p.elch_c;
  k.constFact_coh = p.constFact_coh;
  k.constFact_incoh = p.constFact_incoh;
  k.fact_waveNumber = p.fact_waveNumber;
  k.fineStr = p.fineStr;
}

}  // namespace

void FillTransportOptions(Constants& k) {
  const TRANSPORTOPTIONS& t = directives::transportOptions;
  const PHYSICSMODELOPTIONS& m = directives::physicsModels;
  k.force_wt = t.force_wt;
  k.trackSecondaryPhotons = t.trackSecondaryPhotons;
  k.trackSecondaryElectrons = t.trackSecondaryElectrons;
  k.trackPos = t.trackPos;
  k.elastic = t.elastic;
  k.coh = t.coh;
  k.trackPhotonProducedElectrons = t.trackPhotonProducedElectrons;
  k.trackKnockOnElectrons = t.trackKnockOnElectrons;
  k.trackBremsPhotons = t.trackBremsPhotons;
  k.trackXrayPhotons = t.trackXrayPhotons;
  k.coh_thr = t.coh_thr;
  k.energyFactor = m.energyFactor;
  // The stream count comes from the run options, not the transport options.
  k.nStreams_tot = input::runOptions.nStreams;
  k.nonIsotropicBrems = m.nonIsotropicBrems;
  k.useDifferentCSforPositrons = setup::useDifferentCSforPositrons;
  k.useDPWelasticScatteringCrossSections = m.useDPWelasticScatteringCrossSections;
  k.elasticSmallAngle = m.elasticSmallAngle;
  k.brems_lowEnThr = m.brems_lowEnThr;
  k.brems_highEnThr = m.brems_highEnThr;
  k.nonIsotropicPE = m.nonIsotropicPE;
  k.pe_angularDistrThr = m.pe_angularDistrThr;
  k.pe_angularDistr_nPoints = m.pe_angularDistr_nPoints;
  k.nonUniformPPenergy = m.nonUniformPPenergy;
  k.usePPangularDistr = m.usePPangularDistr;
  k.dopplerBroadening = m.dopplerBroadening;
  k.incoh_SubtractBindingEnergy = m.incoh_SubtractBindingEnergy;
  k.use_electron_logE = setup::use_electron_logE;
  k.diffusion_totalToInelasticRatio_thr = t.diffusion_totalToInelasticRatio_thr;
  k.diffusion_distToRMSpathRatio_thr = t.diffusion_distToRMSpathRatio_thr;
  k.smoothCDF_elastic = t.smoothCDF_elastic;
  k.smoothCDF_inelastic = t.smoothCDF_inelastic;
  // Stored as 0 or 1 rather than as the bool itself.
  k.interactionForcing = setup::interactionForcing ? 1 : 0;
}

namespace {

// The smallest of the elements' lowest subshell binding energies, eV.
double MinBindingEnergy() {
  // A lowest of 0 means none found yet, and energies of 0 or less are skipped; the result stays 0
  // when no element has a positive energy. Example: elements with {0, 12.5, 8.3} and {5.1} give
  // 8.3 after the first and then 5.1.
  double lowest = 0.0;
  for (int g = 0; g < directives::nElem_tot; ++g) {
    for (double binding : core::elementArray[g].bindingEnergy) {
      if (binding > 0.0 && (lowest == 0.0 || binding < lowest)) lowest = binding;
    }
  }
  return lowest;
}

void FillElementsAndSpectrum(Constants& k) {
  k.nElem_tot = directives::nElem_tot;
  // All kPairEnergies entries are copied whatever n_pp_Eprim is; n_pp_Eprim tells readers how many
  // are in use.
  for (int i = 0; i < kPairEnergies; ++i) k.pp_Eprim[i] = elementdata::pp_Eprim[i];
  k.n_pp_Eprim = elementdata::n_pp_Eprim;
  k.minBindingEnergy = MinBindingEnergy();
  k.part = directives::source.part;
  k.nEnerg = directives::sourceSpectrum.nEnerg;
  k.E_source = directives::sourceSpectrum.energy;
  k.weight = directives::sourceSpectrum.weight;
  // Copies nEnerg doubles, so both the spectrum's cumulative weights and the record's table must
  // hold at least nEnerg entries.
  std::memcpy(k.cumulativeWeight.Table(), directives::sourceSpectrum.cumulativeWeight,
              static_cast<size_t>(directives::sourceSpectrum.nEnerg) * sizeof(double));
}

void FillGeometryAndSource(Constants& k) {
  k.w = directives::layer.w;
  k.concentration = directives::layer.concentration;
  k.density = setup::layerDensity;
  k.surface_A = directives::layer.surface_A;
  k.surface_B = directives::layer.surface_B;
  k.surface_C = directives::layer.surface_C;
  k.surface_D = directives::layer.surface_D;
  k.surface_Z = directives::layer.surface_Z;
  k.beam_A = directives::source.beam_A;
  k.beam_B = directives::source.beam_B;
  k.beam_C = directives::source.beam_C;
  k.incidentDotProduct = setup::sourceEntry.incidentDotProduct;
  k.entry_X = setup::sourceEntry.entry_X;
  k.entry_Y = setup::sourceEntry.entry_Y;
  k.entry_Z = setup::sourceEntry.entry_Z;
  // Any positive complexGeometry value becomes 1.
  k.complexGeometry = directives::complexGeometry > 0 ? 1 : 0;
  k.sourcePositionType = directives::source.sourcePositionType;
  k.sourceDirectionType = directives::source.sourceDirectionType;
  std::memcpy(k.Q_source_direction, directives::source.Q_source_direction, sizeof k.Q_source_direction);
  std::memcpy(k.Q_source_position, directives::source.Q_source_position, sizeof k.Q_source_position);
  k.sourceConeOneMinusCos = directives::source.sourceConeOneMinusCos;
  const VECTOR center = directives::source.sourceCenter, normal = directives::source.sourceNormal;
  k.sourceCenter[0] = center.x, k.sourceCenter[1] = center.y, k.sourceCenter[2] = center.z;
  k.sourceNormal[0] = normal.x, k.sourceNormal[1] = normal.y, k.sourceNormal[2] = normal.z;
  k.sourceConstantDensityRadius = directives::source.sourceConstantDensityRadius;
  k.sourceRMSwidth = directives::source.sourceRMSwidth;
  k.sourceCell = directives::source.sourceCell;
  GEOMETRYSETUPRESULT& r = setup::geometrySetUpResult;
  // The voxel-sampled source needs the complex geometry and a non-empty cumulative table;
  // otherwise every source voxel field is null or 0.
  const bool volumeSource = directives::complexGeometry > 0 && !r.sourceCumulative.empty();
  k.source_partialVoxels = volumeSource ? DataOrNull(r.sourcePartialVoxels) : nullptr;
  k.source_nPartialVoxels = volumeSource ? static_cast<int32_t>(r.sourcePartialVoxels.size()) : 0;
  k.source_completeVoxels = volumeSource ? DataOrNull(r.sourceCompleteVoxels) : nullptr;
  k.source_nCompleteVoxels = volumeSource ? static_cast<int32_t>(r.sourceCompleteVoxels.size()) : 0;
  // sourceCumulative was checked non-empty above, so its data() is used without DataOrNull.
  k.source_voxelVolumeSum = volumeSource ? r.sourceCumulative.data() : nullptr;
  k.source_startVoxel = volumeSource ? r.sourceStartVoxel : 0;
  k.anglePrecision = directives::geometryPrecision.anglePrecision;
  k.distancePrecision = directives::geometryPrecision.distancePrecision;
  // Derived from every surface of the geometry together with the distance precision.
  k.trackingPrecision =
      TrackingPrecision(directives::geometry.surf.data(), directives::geometry.nSurfaces, k.distancePrecision);
  k.entryVoxel = setup::sourceEntry.entryVoxel;
  k.entryCell = setup::sourceEntry.entryCell;
  k.entrySurface = setup::sourceEntry.entrySurface;
  k.entryRadius = setup::sourceEntry.entryRadius;
  // The cell and material counts are narrowed to int16_t.
  k.nCells = static_cast<int16_t>(directives::geometry.nCells);
  k.nMaterials = static_cast<int16_t>(directives::nMaterials);
  k.cell = directives::geometry.nCells > 0 ? directives::geometry.cell.data() : nullptr;
  k.material = directives::materials.empty() ? nullptr : directives::materials.data();
  // The simple geometry's one layer has neither per-cell statistics nor a free-motion radius.
  const bool complex = directives::complexGeometry > 0;
  // In the simple geometry all three flags are 0, whatever the geometry set-up holds.
  k.useFreeMotionRadius = complex ? directives::geometrySetup.useFreeMotionRadius : 0;
  k.storeFreeMotionRadius = complex ? directives::geometrySetup.storeFreeMotionRadius : 0;
  k.outputCellInteractionStats = complex ? directives::geometrySetup.outputCellInteractionStats : 0;
  k.device = 0;
}

}  // namespace

// Must run after the input passes and the set-up have filled the directives and
// setup::geometrySetUpResult that the fillers read.
void FillHostConstants() {
  Constants& k = core::hostConstants;
  FillPhysicalConstants(k);
  FillTransportOptions(k);
  FillForcingTables(k);
  FillElementsAndSpectrum(k);
  FillGeometryAndSource(k);
  FillComplexGeometryConstants(k);
}

// Fills the six forced-interaction groups with their names and their section-type counts, then
// maps each of the twelve electron section types to its group. The counts 1+1+1+1+3+5 add up to
// 12, one per entry of kGroupOfType. For example, type 5 (L2) maps to group 4, the L-shell group
// of three types.
void FillForcingTables(Constants& k) {
  // The groups in which forced processes are excluded, and their names in
  // the exclusion warning.
  static const char* const kGroupNames[kForcedGroups] = {
      "Elastic scattering",        "Bremsstrahlung",           "Excitation", "K-shell impact ionization",
      "L-shell impact ionization", "M-shell impact ionization"};
  // Section types: 0 elastic, 1 bremsstrahlung, 2 excitation, 3 K, 4-6 L1-L3, 7-11 M1-M5.
  static const int32_t kGroupOfType[kElectronSectionTypes] = {0, 1, 2, 3, 4, 4, 4, 5, 5, 5, 5, 5};
  static const int32_t kTypesInGroup[kForcedGroups] = {1, 1, 1, 1, 3, 5};
  for (int g = 0; g < kForcedGroups; ++g) {
    char* name = k.forcedInteractionName[g];
    std::memset(name, 0, kForcedNameLength);
    // The name is zero-filled first and copied up to kForcedNameLength - 1 characters, so a longer
    // name is cut and still ends in a zero.
    std::memcpy(name, kGroupNames[g], std::min<size_t>(std::strlen(kGroupNames[g]), kForcedNameLength - 1));
    k.nForced0[g] = kTypesInGroup[g];
  }
  for (int t = 0; t < kElectronSectionTypes; ++t) k.type_electron_sigma0[t] = kGroupOfType[t];
}

void FillComplexGeometryConstants(Constants& k) {
  // Mask b is bit b alone, e.g. b = 3 gives 8; the masks are filled even for the simple geometry.
  for (int b = 0; b < 16; ++b) k.bitMask[b] = static_cast<uint16_t>(1u << b);
  GEOMETRYSETUPRESULT& r = setup::geometrySetUpResult;
  // Without a complex geometry or any voxels the remaining fields keep the values they already had
  // in the record.
  if (directives::complexGeometry <= 0 || r.voxels.voxels.empty()) return;
  k.nVoxels2 = static_cast<int32_t>(r.voxels.voxels.size());
  k.nSmax_voxel = TrackerSizes().nSmax_voxel;
  k.voxels2 = r.voxels.voxels.data();
  k.voxel2index = r.voxels.planes.data();
  k.nXsets = directives::nXsets;
  k.nYsets = directives::nYsets;
  k.nZsets = directives::nZsets;
  // The plane totals are taken from the axis tables built at set-up, while the set counts come
  // from the directives.
  k.nXplanesTot = r.axis[0].nPlanes();
  k.nYplanesTot = r.axis[1].nPlanes();
  k.nZplanesTot = r.axis[2].nPlanes();
  k.xSet = directives::xSet;
  k.ySet = directives::ySet;
  k.zSet = directives::zSet;
  k.xCoord = DataOrNull(r.axis[0].coord);
  k.yCoord = DataOrNull(r.axis[1].coord);
  k.zCoord = DataOrNull(r.axis[2].coord);
  k.nSurfaces = static_cast<int16_t>(directives::geometry.nSurfaces);
  k.nUnions = static_cast<int16_t>(directives::geometry.nUnions);
  k.surf = DataOrNull(directives::geometry.surf);
  k.unionData = DataOrNull(directives::geometry.unionData);
}
