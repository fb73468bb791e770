// AuxDataBuilder: builds the simulator's auxiliary data files from the
// PENELOPE-2018 tables and the ENDF/B-VIII.1 library.
//   AuxDataBuilder <PENELOPE-2018 folder> <ENDF/B-VIII.1 folder> <output folder>
#include <cstdio>
#include <string>

#include "tools/auxdata/aux_data_builder.h"

namespace {

// Appends '/' unless the name already ends with one, so "out" becomes "out/" and "out/" stays as
// it is; an empty name becomes "/". The ENDF reader expects its folder with this trailing '/'.
std::string Folder(const char* name) {
  std::string folder = name;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Only a lone "-h" or "--help" asks for the usage. "-h" given with more arguments falls through to
// main's count check and exits with 1.
bool AsksForUsage(int argc, char** argv) {
  if (argc != 2) return false;
  const std::string word = argv[1];
  return word == "-h" || word == "--help";
}

void PrintUsage() {
  std::printf(
      "Usage: AuxDataBuilder <PENELOPE-2018 folder> <ENDF/B-VIII.1 folder> <output folder>\n\n"
      "Makes the auxiliary data files of Trenqual (ElasticDPW_totalCS.dat, ElasticDPW_angularDistr.dat,\n"
      "IonDWBA.dat, Brems_angular_prob_dens.dat, EEDL_elastic.dat) in the output folder. The build runs it.\n\n"
      "Example:\n  AuxDataBuilder ../shared/data/sources/penelope-2018 ../shared/data/endf build/bin/Data\n\n"
      "The manual: docs/manual.md (section 2.4: the auxiliary data).\n");
}

}  // namespace

int main(int argc, char** argv) {
  // The help check has to come before the count check, because a help request has argc 2, which
  // the count check would reject.
  if (AsksForUsage(argc, argv)) {
    PrintUsage();
    return 0;
  }
  if (argc != 4) {
    PrintUsage();
    return 1;
  }
  // The PENELOPE and ENDF folders go in as one pair, with the output folder apart; the builder's
  // result becomes the exit code.
  return BuildAuxiliaryDataFiles({Folder(argv[1]), Folder(argv[2])}, Folder(argv[3]));
}
