/*
 * Runs the set-up of a problem after its input is read. RunSetUp first releases any earlier set-up
 * and checks the input, then sets up the complex geometry when there is one. It loads the element
 * data of every material into a pool, which the core element array points into, and completes the
 * material compositions. After that it either finishes the complex geometry's cells or builds the
 * simple geometry's single layer cell. The material tables, the cutoffs, the Constants record and
 * the tally tables come last. The pool, the core element pointers and the setup flags are shared
 * state that ReleaseSetUp clears, and a hook registered on the first run clears them again at
 * process exit.
 */
#include "driver/setup/setup.h"

#include <cstdio>
#include <cstdlib>

#include "core/element_table.h"
#include "driver/data/aux_electron_data.h"
#include "driver/data/aux_files.h"
#include "driver/directives/geometry_records.h"
#include "driver/directives/material_directives.h"
#include "driver/directives/physics_directives.h"
#include "driver/directives/run_directives.h"
#include "driver/directives/transport_directives.h"
#include "driver/input/input_reader.h"
#include "driver/input/options.h"
#include "driver/setup/constants_fill.h"
#include "driver/setup/geometry_reports.h"
#include "driver/setup/geometry_setup.h"
#include "driver/setup/geometry_warnings.h"
#include "driver/setup/input_checks.h"
#include "driver/setup/loss_floor.h"
#include "driver/setup/material_table_builder.h"
#include "driver/setup/setup_reports.h"
#include "driver/setup/tally_tables_fill.h"

namespace {

// Handed to the element loader as crossSectionFolder by ElementLoadOptionsOfRun.
const char* const kCrossSectionFolder = "Cross sections/";
// Owned here and freed only by ReleaseSetUp; core::elementArray and core::elementArrayBytes mirror
// its two fields.
ELEMENTPOOL elementPool;  // the block that elementArray points into

// The auxiliary files, the alternative cross sections and every element of
// every material, into a fresh element array.
Status LoadProblemElements() {
  const ELEMENTLOADOPTIONS options = ElementLoadOptionsOfRun();
  AUXELECTRONDATA aux;
  // The auxiliary files are opened before the alternative cross sections are read; if opening
  // fails, both later reads are skipped, but the close below still runs.
  Status code = OpenAuxiliaryDataFiles(options, &aux.files);
  if (code == 0) {
    code = ReadAltCrossSectionsInfo(setup::altFile, input::altFileName, directives::elementZ, directives::nElem_tot,
                                    input::outputFile, &aux.alt);
    // The global is cleared only on the path where the reader ran.
    setup::altFile = nullptr;  // closed by the reader
  }
  if (code == 0) code = LoadElements(directives::elementZ, directives::nElem_tot, options, &aux, &elementPool);
  // The core pointers are copied even after a failure, so they always match what the pool holds
  // and ReleaseSetUp frees it consistently.
  core::elementArray = elementPool.elements;
  core::elementArrayBytes = elementPool.bytes;
  // Runs on every path, whatever code the reads returned.
  CloseAuxiliaryDataFiles(&aux.files);
  return code;
}

// The layer of the simple geometry, its output lines and the source checks.
Status SetUpSimpleGeometry() {
  // The layer comes first because ConvertMassThickness turns a negative THICK into layer.w, and
  // the beam-entry test in CheckSourceAgainstLayer compares distances against that w.
  if (Status s = SetUpLayerCell(core::elementArray)) return s;
  return CheckSourceAgainstLayer();
}

}  // namespace

ELEMENTLOADOPTIONS ElementLoadOptionsOfRun() {
  const TRANSPORTOPTIONS& t = directives::transportOptions;
  const PHYSICSMODELOPTIONS& m = directives::physicsModels;
  ELEMENTLOADOPTIONS o;
  o.endfFolder = input::endfFolder;
  o.dataFolder = input::dataFolder;
  o.minEnergy = t.cutE;
  // The upper energy of the loaded tables comes from HighestTableEnergy, not from the source
  // spectrum.
  o.maxEnergy = HighestTableEnergy();
  o.constants = input::physicalConstants;
  o.elastic = t.elastic;
  o.useDPWelasticScatteringCrossSections = m.useDPWelasticScatteringCrossSections;
  o.elasticSmallAngle = m.elasticSmallAngle;
  o.elasticPDFError = t.elasticPDFError;
  o.elasticCDFStep = t.elasticCDFStep;
  o.elasticCDFCutoff = t.elasticCDFCutoff;
  // The elastic smoothing flag is reduced to 0 or 1, while the inelastic one is passed through
  // unchanged.
  o.smoothCDF_elastic = t.smoothCDF_elastic > 0 ? 1 : 0;
  o.smoothCDF_inelastic = t.smoothCDF_inelastic;
  o.dopplerBroadening = m.dopplerBroadening;
  o.nonIsotropicPE = m.nonIsotropicPE;
  o.pe_angularDistr_nPoints = m.pe_angularDistr_nPoints;
  o.pe_angularDistrThr = m.pe_angularDistrThr;
  o.nonUniformPPenergy = m.nonUniformPPenergy;
  o.nonIsotropicBrems = m.nonIsotropicBrems;
  o.bremsBinaryData = m.bremsBinaryData;
  o.bremsTableFolder = input::bremsTableFolder;
  o.ionDWBA = m.ionDWBA;
  o.output_cs = input::runOptions.output_cs;
  o.crossSectionFolder = kCrossSectionFolder;
  o.elasticE = {t.elasticE.type, t.elasticE.exponent};
  o.elasticCDF = {t.elasticCDF.type, t.elasticCDF.exponent};
  o.elasticCDFExcludeFirst = t.elasticCDFExcludeFirst != 0;
  o.excE = {t.excE.type, t.excE.exponent};
  o.ionE = {t.ionE.type, t.ionE.exponent};
  o.ionSecECDF = {t.ionSecECDF.type, t.ionSecECDF.exponent};
  o.ionSecECDFExcludeFirst = t.ionSecECDFExcludeFirst != 0;
  return o;
}

void ReleaseSetUp() {
  // The loop is bounded by both the count and the vector size, so a stale nMaterials from an
  // earlier problem never indexes past the vector.
  for (int i = 0; i < directives::nMaterials && i < static_cast<int>(directives::materials.size()); ++i)
    FreeMaterialTable(&directives::materials[i]);
  // The pool is freed before the core pointers are zeroed, so no pointer into the freed block
  // survives.
  FreeElementPool(&elementPool);
  core::elementArray = nullptr;
  core::elementArrayBytes = 0;
  setup::use_electron_logE = 0;
  setup::useDifferentCSforPositrons = 0;
  setup::maxElectronEntries = setup::maxElectronEnergies = 0;
  ResetSetupReports();
  ResetGeometrySetUp();
}

// Returns the first nonzero Status of a failing step; kOk otherwise.
Status RunSetUp() {
  // The tables live to the end of the process; released at its exit, before
  // the material records that point at them go.
  static const bool releaseAtExit = std::atexit([] { ReleaseSetUp(); }) == 0;
  (void)releaseAtExit;
  // Each run starts from the released state, so a second problem in the same process inherits no
  // tables or flags.
  ReleaseSetUp();
  if (Status code = CheckInputConsistency()) return code;
  if (directives::complexGeometry > 0) {
    WarnGeometrySlips();
    if (Status s = SetUpComplexGeometry()) return s;
  }
  if (Status code = CheckAfterGeometrySetup()) return code;
  // The elements must be loaded before CompleteMaterialComposition, which reads each element's
  // atomic mass from the array.
  if (Status code = LoadProblemElements()) return code;
  CompleteMaterialComposition(core::elementArray);
  if (directives::complexGeometry > 0) {
    WarnReplacedUnionMaterials();
    if (Status s = CompleteCellDensities()) return s;
    WriteGeometryTables(input::outputFile);
    WarnPulseHeightDoseColumnsLost();
    WarnVoidPulseHeightCells();
    if (Status s = CheckSourceInGeometry()) return s;
    // A negative check option stops after the geometry reports and the Constants record; no
    // material or tally tables are built.
    if (input::runOptions.check < 0) {
      FillHostConstants();
      if (input::outputFile != nullptr) std::fflush(input::outputFile);
      return kOk;
    }
    if (Status code = BuildMaterialTables(directives::geometry.cell.data(), directives::geometry.nCells)) return code;
    RaiseCutoffsToLossFloors(directives::geometry.cell.data(), directives::geometry.nCells);
    FillHostConstants();
    FillTallyTables();
    if (input::outputFile != nullptr) std::fflush(input::outputFile);
    std::fflush(stdout);
    return kOk;
  }
  // The simple geometry's layer needs the mean atomic mass that CompleteMaterialComposition has
  // just set.
  if (Status code = SetUpSimpleGeometry()) return code;
  if (Status code = BuildMaterialTables(directives::geometry.cell.data(), directives::geometry.nCells)) return code;
  // The cutoffs are raised only after the material tables exist, since they are compared against
  // those tables' loss floors.
  RaiseCutoffsToLossFloors(directives::geometry.cell.data(), directives::geometry.nCells);
  FillHostConstants();
  FillTallyTables();
  if (input::outputFile != nullptr) std::fflush(input::outputFile);
  std::fflush(stdout);
  return kOk;
}
