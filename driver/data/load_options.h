// The run options that the loading of element data reads: shared by the
// per-element loader, its steps and the auxiliary data files.
#pragma once

#include <string>

#include "core/physical_constants.h"

// The run options that the element loader reads. Defaults are those of a run
// whose input sets none of them (after the consistency checks settled them).
// A switch that a directive sets has the name of its field in the directive
// record (PHYSICSMODELOPTIONS, TRANSPORTOPTIONS), and of the Constants field
// where the transport reads it too; ElementLoadOptionsOfRun
// (driver/setup/setup.cpp) copies them.
struct ELEMENTLOADOPTIONS {
  std::string endfFolder = "ENDF/";  // ENDF/B library folder, with trailing '/'
  std::string dataFolder;            // program data folder ("ComptonProfiles.dat")
  double minEnergy = 1000.0;         // eV: lowest cutoff energy of the problem (Emin)
  double maxEnergy = 1.0e7;          // eV: highest particle energy of the problem (Emax)
  // Physical constants of the run (fine-structure constant, rest energies).
  PHYSICALCONSTANTS constants = ComputePhysicalConstants();
  // Elastic scattering.
  int elastic = 1;                               // ELASTIC: elastic scattering simulated
  int useDPWelasticScatteringCrossSections = 1;  // ELASTIC_DPW: partial-wave data replace the ENDF data
  int elasticSmallAngle = 0;                     // ELASTIC_SMALL_ANGLE: small-angle treatment 0..3
  double elasticPDFError = 0.1;                  // ELASTIC_PDF_ERROR (thinning when positive)
  double elasticCDFStep = 0.01;                  // ELASTIC_CDF_STEP
  double elasticCDFCutoff = 1e-12;               // ELASTIC_CDF_CUTOFF
  int smoothCDF_inelastic = 1;                   // SMOOTH_CDF_INELASTIC: how the knock-on spectra are sampled
  int smoothCDF_elastic = 1;                     // SMOOTH_CDF_ELASTIC as settled: how the tables are sampled
  // Photons.
  int dopplerBroadening = 1;          // INCOH_DOPPLER: read the Compton profiles
  int nonIsotropicPE = 1;             // PE_ANGULAR_DISTR: build the photoelectron angular tables
  int pe_angularDistr_nPoints = 21;   // PE_ANGULAR_DISTR_N: cosines of each of those tables
  double pe_angularDistrThr = 50000;  // PE_ANGULAR_DISTR_THR, eV
  int nonUniformPPenergy = 1;         // PP_ENERGY_DISTR: build the pair-production energy tables
  // Auxiliary electron data.
  int nonIsotropicBrems = 1;                                  // BREMS_ANGULAR_DISTR: read the angular tables
  int bremsBinaryData = 1;                                    // BREMS_BINARY_DATA: binary file instead of text tables
  std::string bremsTableFolder = "Brems_angular_prob_dens/";  // BREMS_ANGULAR_DISTR_DIR, with '/'
  int ionDWBA = 1;                                            // ION_DWBA: DWBA ionization cross sections
  int output_cs = 0;                                          // output_cs: write the per-element cross-section files
  std::string crossSectionFolder = "Cross sections/";         // folder of those files, with '/'
  // A requested fast index: its type and largest exponent (the directives'
  // <name>_INDEXTYPE and <name>_INDEXEXPONENT).
  struct INDEX {
    int type;
    int exponent;
  };
  INDEX elasticE = {-2, 17};
  INDEX elasticCDF = {-2, 18};
  bool elasticCDFExcludeFirst = true;  // the index leaves out the first point
  INDEX excE = {-2, 17};
  INDEX ionE = {-2, 17};
  INDEX ionSecECDF = {-4, 18};
  bool ionSecECDFExcludeFirst = false;
};
