/*
 * Reads the material directives: the COMPLEX_GEOMETRY switch, a single layer material MAT for
 * simple geometry, and numbered materials M<n> for complex geometry. HandleMaterialDirective
 * recognises the keyword, skips the line on the first input pass and otherwise sends it to its
 * handler; a material line goes through ReadMaterialBody (name, items, normalised fractions)
 * before it is stored. The state in namespace directives holds the geometry mode, the material
 * records and the global list of atomic numbers that the records index. complexGeometry starts at
 * -1, undecided, and the first keyword that needs a mode fixes it at 0 or a positive value;
 * ResetMaterialDirectives restores the starting state.
 */
#include "driver/directives/material_directives.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/elements.h"
#include "core/text.h"
#include "driver/directives/value_directives.h"
#include "driver/directives/word_list.h"
#include "driver/input/input_reader.h"
#include "driver/input/lenient_reading.h"
#include "driver/input/value_forms.h"

namespace directives {
// -1 undecided, 0 simple geometry, positive complex geometry (the switch value, or 1 when set by
// M<n>).
int32_t complexGeometry = -1;
// Grown in chunks of kMaterialGrowth; only the first nMaterials records are in use.
std::vector<MATERIAL> materials(kMaterialGrowth);
int32_t nMaterials = 0;
// Atomic numbers by global element index; the element and fraction arrays of complex-geometry
// records use these indices.
int32_t elementZ[kMaxElements] = {};
int32_t nElem_tot = 0;
}  // namespace directives

namespace {

// The keywords of this module that are written alone, with their keyword
// indices; M<n> is recognised by its form.
struct MATERIALKEYWORD {
  const char* keyword;
  int index;
};
const MATERIALKEYWORD kMaterialKeywords[] = {{"COMPLEX_GEOMETRY", kComplexGeometryKeyword}, {"MAT", kMatKeyword}};

// Two compositions are the same when every fraction agrees to this relative
// tolerance (rounding of the normalisation aside).
constexpr double kSameFractionTolerance = 1e-12;

// What one material line says, before it is stored.
struct MATERIALINPUT {
  std::string label;  // "the material", "material M5", with the name in quotes when given
  int32_t nElements = 0;
  int32_t z[kMaxElements] = {};
  double fraction[kMaxElements] = {};  // by position in the line
  // -1 when the line has no FORCE pair, otherwise 0 or 1.
  int32_t forcing = -1;
};

const char* Article(bool complex) { return complex ? "a" : "the"; }

// Skips an optional name in double quotes; returns the text after it, or null
// after the message when the closing quote is missing.
const char* SkipMaterialName(const char* text, bool complex) {
  // With no opening quote the text after the blanks is returned unchanged, the name being
  // optional.
  text = SkipBlanks(text);
  if (*text != '"') return text;
  const char* close = std::strchr(text + 1, '"');
  if (close == nullptr) {
    printf("Error: Missing closing quote in the name of %s material.\n", Article(complex));
    return nullptr;
  }
  return close + 1;
}

int FindElement(const MATERIALINPUT& m, int32_t z) {
  for (int i = 0; i < m.nElements; ++i) {
    if (m.z[i] == z) return i;
  }
  return -1;
}

// Global element index of z, appended to elementZ when new; -1 after the
// message when the list is full.
int GlobalElementIndex(int32_t z) {
  // Linear search returns the first index given to each atomic number, so indices stay fixed for
  // records that use them.
  for (int i = 0; i < directives::nElem_tot; ++i) {
    if (directives::elementZ[i] == z) return i;
  }
  if (directives::nElem_tot >= kMaxElements) {
    printf("Error: Number of chemical elements exceeds %d.\n", kMaxElements);
    return -1;
  }
  directives::elementZ[directives::nElem_tot] = z;
  return directives::nElem_tot++;
}

// Reads an atomic number and its fraction (the words at *pos and after).
bool ReadElementPair(const WORDLIST& words, size_t* pos, bool complex, MATERIALINPUT* m) {
  // On success *pos is left at the fraction word, and the caller's loop steps past it.
  const char* zText = words[*pos].c_str();
  // The count is checked before the atomic number is read, so a line with more than kMaxElements
  // pairs fails on the extra pair.
  if (m->nElements >= kMaxElements) {
    printf("Error: Number of chemical elements exceeds %d.\n", kMaxElements);
    return false;
  }
  int64_t z = 0;
  if (!ReadWholeInteger(zText, &z) || z < 1 || z > kMaxElements) {
    printf("Error: Illegal atomic number \"%s\".\n", zText);
    return false;
  }
  if (FindElement(*m, static_cast<int32_t>(z)) >= 0) {
    printf("Error: Duplicate atomic number %d.\n", static_cast<int>(z));
    return false;
  }
  if (++*pos >= words.size()) {
    printf("Error: Element fraction is missing.\n");
    return false;
  }
  const char* fText = words[*pos].c_str();
  double f = 0.0;
  // The negated comparison also refuses NaN; negative fractions pass, since they mark mass
  // fractions.
  if (!ReadWholeNumber(fText, &f) || !(std::fabs(f) >= kLeastFullPrecisionMagnitude)) {
    printf("Error: Illegal element fraction \"%s\".\n", fText);
    return false;
  }
  // In complex geometry the element joins the global list as soon as its pair is read.
  if (complex && GlobalElementIndex(static_cast<int32_t>(z)) < 0) return false;
  m->z[m->nElements] = static_cast<int32_t>(z);
  m->fraction[m->nElements] = f;
  ++m->nElements;
  return true;
}

// The items of a material line: element pairs and at most one FORCE pair.
bool ReadMaterialItems(const WORDLIST& words, bool complex, MATERIALINPUT* m) {
  bool forceValueExpected = false;
  for (size_t pos = 0; pos < words.size(); ++pos) {
    const char* word = words[pos].c_str();
    if (forceValueExpected) {
      int64_t v = 0;
      if (!ReadWholeInteger(word, &v) || (v != 0 && v != 1)) {
        printf(
            "Error: Illegal value \"%s\" of the option to apply interaction forcing in %s material (it must be 0 or "
            "1).\n",
            word, Article(complex));
        return false;
      }
      m->forcing = static_cast<int32_t>(v);
      forceValueExpected = false;
    } else if (EqualNoCase(word, "FORCE")) {
      if (m->forcing >= 0) {
        printf("Error: Duplicate specification of the option to apply interaction forcing in %s material.\n",
               Article(complex));
        return false;
      }
      forceValueExpected = true;
    } else if (!ReadElementPair(words, &pos, complex, m)) {
      return false;
    }
  }
  if (forceValueExpected) {
    printf("Error: Value of the option to apply interaction forcing is missing in the definition of %s material.\n",
           Article(complex));
    return false;
  }
  // A material of nothing but the forcing pair has no composition to normalise.
  if (m->nElements == 0) {
    printf("Error: Missing specification of %s material.\n", Article(complex));
    return false;
  }
  return true;
}

// One kind per material: atom fractions (positive) or mass fractions (negative).
// The sum must be a finite number, and every element keep a share above 0.
bool NormaliseFractions(MATERIALINPUT* m) {
  double sum = 0.0;
  int largest = 0;
  for (int i = 0; i < m->nElements; ++i) {
    // Each sign is compared with the first fraction's, so 1 followed by -2 fails on the second
    // element.
    if ((m->fraction[i] > 0.0) != (m->fraction[0] > 0.0)) {
      printf("Error: Positive fractions are mixed with negative ones.\n");
      return false;
    }
    // Sum of magnitudes; the division below keeps each sign, so mass fractions -2 and -6 become
    // -0.25 and -0.75, and atom fractions 1 and 3 become 0.25 and 0.75.
    sum += std::fabs(m->fraction[i]);
    if (std::fabs(m->fraction[i]) > std::fabs(m->fraction[largest])) largest = i;
  }
  if (!std::isfinite(sum)) {
    printf(
        "Error: The element fractions of %s add up to more than %g, the largest number held (Z = %d has %g): write "
        "them on a smaller scale.\n",
        m->label.c_str(), DBL_MAX, m->z[largest], m->fraction[largest]);
    return false;
  }
  for (int i = 0; i < m->nElements; ++i) {
    const double share = m->fraction[i] / sum;
    // A share underflows to 0 when its fraction is tiny beside the sum.
    if (share == 0.0) {
      printf("Error: The share of element Z = %d in %s is 0: its fraction %g is too small beside their sum %g.\n",
             m->z[i], m->label.c_str(), m->fraction[i], sum);
      return false;
    }
    m->fraction[i] = share;
  }
  return true;
}

bool MaterialHasElement(const MATERIAL& rec, int32_t elementIndex) {
  for (int i = 0; i < rec.nElements; ++i) {
    if (rec.element[i] == elementIndex) return true;
  }
  return false;
}

// Index of the first earlier record with the same composition, or -1.
int FindSameComposition(const MATERIALINPUT& m, const int32_t* elementIndex) {
  // Duplicate records hold a negative nElements and never match a parsed line, which has at least
  // one element, so only full compositions are compared.
  for (int k = 0; k < directives::nMaterials; ++k) {
    const MATERIAL& rec = directives::materials[k];
    if (rec.nElements != m.nElements) continue;
    bool same = true;
    for (int i = 0; i < m.nElements && same; ++i) {
      const int32_t g = elementIndex[i];
      // Stored fractions are indexed by global element index; a ratio within 1e-12 of 1 counts as
      // equal, and fractions of opposite sign give a negative ratio that never matches.
      same = MaterialHasElement(rec, g) && std::fabs(m.fraction[i] / rec.fraction[g] - 1.0) <= kSameFractionTolerance;
    }
    if (same) return k;
  }
  return -1;
}

void StoreComposition(const MATERIALINPUT& m, const int32_t* elementIndex, MATERIAL* rec) {
  rec->nElements = m.nElements;
  for (int i = 0; i < m.nElements; ++i) {
    rec->element[i] = elementIndex[i];
    // fraction is indexed by global element index, while element lists those indices in line
    // order.
    rec->fraction[elementIndex[i]] = m.fraction[i];
  }
  // -1 for no FORCE pair is stored as it is.
  rec->forcing = static_cast<int8_t>(m.forcing);
}

bool AppendComplexMaterial(int32_t number, const MATERIALINPUT& m) {
  if (directives::nMaterials >= kMaxMaterials) {
    printf("Error: Number of materials exceeds %d.\n", kMaxMaterials);
    return false;
  }
  // Grows by one chunk each time the used count reaches a multiple of kMaterialGrowth; at 0 the
  // initial size already holds it.
  if (directives::nMaterials % kMaterialGrowth == 0)
    directives::materials.resize(static_cast<size_t>(directives::nMaterials) + kMaterialGrowth);
  int32_t elementIndex[kMaxElements];
  // ReadElementPair has already registered every atomic number of the line, so these lookups
  // return existing indices.
  for (int i = 0; i < m.nElements; ++i) elementIndex[i] = GlobalElementIndex(m.z[i]);
  MATERIAL& rec = directives::materials[directives::nMaterials];
  rec.number = number;
  const int same = FindSameComposition(m, elementIndex);
  if (same >= 0) {
    printf("Warning: Material %d has the same composition as material %d.\n", number,
           directives::materials[same].number);
    // A duplicate stores a reference instead of a composition: nElements = -1 - same, so a copy of
    // record 0 holds -1 and of record 3 holds -4; its own forcing option is kept.
    rec.nElements = -1 - same;
    rec.forcing = static_cast<int8_t>(m.forcing);
  } else {
    StoreComposition(m, elementIndex, &rec);
  }
  ++directives::nMaterials;
  return true;
}

void StoreLayerMaterial(const MATERIALINPUT& m) {
  int32_t elementIndex[kMaxElements];
  for (int i = 0; i < m.nElements; ++i) {
    // The layer material uses element indices 0 to n-1 in line order and rewrites elementZ from
    // the start.
    elementIndex[i] = i;
    directives::elementZ[i] = m.z[i];
  }
  // MAT replaces every record, so a later MAT line replaces an earlier one.
  directives::materials.assign(1, MATERIAL{});
  directives::materials[0].number = 0;
  StoreComposition(m, elementIndex, &directives::materials[0]);
  directives::nMaterials = 1;
  directives::nElem_tot = m.nElements;
}

// The material line after its keyword, parsed and checked; number is n of
// M<n>, 0 for MAT.
bool ReadMaterialBody(bool complex, int32_t number, MATERIALINPUT* m) {
  const char* rest = RestOfLine();
  // A missing rest of line reads as empty text and ends in the missing-specification error.
  const char* nameStart = SkipBlanks(rest != nullptr ? rest : "");
  const char* items = SkipMaterialName(nameStart, complex);
  if (items == nullptr) return false;
  m->label = complex ? "material M" + std::to_string(number) : std::string("the material");
  // The name is appended with its quotes, giving labels such as material M5 "water".
  if (*nameStart == '"') m->label += " " + std::string(nameStart, items);
  const WORDLIST words = SplitWords(items);
  if (words.empty()) {
    printf("Error: Missing specification of %s material.\n", Article(complex));
    return false;
  }
  // Fractions are normalised only after every item has been read.
  return ReadMaterialItems(words, complex, m) && NormaliseFractions(m);
}

bool HandleComplexGeometry() {
  const char* value = NextWord();
  if (value == nullptr) {
    printf("Error: Value of the \"complex geometry\" switch is missing.\n");
    return false;
  }
  int32_t v = 0;
  if (!ReadLenientInteger("COMPLEX_GEOMETRY", value, &v)) {
    PrintIllegalSwitch(value, "COMPLEX_GEOMETRY");
    return false;
  }
  // A value contradicting a mode already fixed is refused; a value agreeing with it, or any value
  // while undecided, is stored.
  if (v != 0 && directives::complexGeometry == 0) {
    printf(
        "Error: Setting the complex geometry option is not allowed here, because the previous directives imply simple "
        "geometry.\n");
    return false;
  }
  if (v == 0 && directives::complexGeometry > 0) {
    printf(
        "Error: Setting the simple geometry option is not allowed here, because the previous directives imply complex "
        "geometry.\n");
    return false;
  }
  // The magnitude is taken in 64 bits so that INT32_MIN cannot overflow, then capped: -5 gives 5
  // and INT32_MIN gives INT32_MAX.
  const int64_t magnitude = v < 0 ? -static_cast<int64_t>(v) : v;
  directives::complexGeometry = static_cast<int32_t>(magnitude > INT32_MAX ? INT32_MAX : magnitude);
  return true;
}

bool HandleNumberedMaterial(const char* word) {
  int32_t number = 0;
  // word + 1 is the text after the M.
  if (!ReadRoundedKeywordNumber(word, word + 1, "material ", &number)) {
    printf(
        "Error in specification of the material \"%s\" (the first keyword format must be \"M<n>\", where \"<n>\" is a "
        "positive integer number less than 2^31 = 2147483648.\n",
        word);
    return false;
  }
  if (!RequireComplexGeometry("M<n>")) return false;
  // Numbers are compared against every stored record, duplicates of compositions included.
  for (int k = 0; k < directives::nMaterials; ++k) {
    if (directives::materials[k].number == number) {
      printf("Error: Duplicate material identifier \"M%d\".\n", number);
      return false;
    }
  }
  MATERIALINPUT m;
  return ReadMaterialBody(true, number, &m) && AppendComplexMaterial(number, m);
}

bool HandleLayerMaterial() {
  if (!RequireSimpleGeometry("MAT")) return false;
  MATERIALINPUT m;
  if (!ReadMaterialBody(false, 0, &m)) return false;
  StoreLayerMaterial(m);
  return true;
}

}  // namespace

bool RequireSimpleGeometry(const char* keyword) {
  // Refuses only when complex geometry is already fixed; otherwise fixes simple geometry.
  if (directives::complexGeometry > 0) {
    printf(
        "Error: Keyword \"%s\" can be used only in simple geometry mode, but the previous directives imply complex "
        "geometry.\n",
        keyword);
    return false;
  }
  directives::complexGeometry = 0;
  return true;
}

bool RequireComplexGeometry(const char* keyword) {
  if (directives::complexGeometry == 0) {
    printf(
        "Error: Keyword \"%s\" can be used only in complex geometry mode, but the previous directives imply simple "
        "geometry.\n",
        keyword);
    return false;
  }
  // A positive value set by the switch is kept.
  if (directives::complexGeometry < 0) directives::complexGeometry = 1;
  return true;
}

std::string ElementSymbolsOf(const MATERIAL& m) {
  std::string symbols;
  // Duplicate records, with negative nElements, give an empty string; atomic numbers outside 1 to
  // kMaxZ are skipped.
  for (int32_t i = 0; i < m.nElements && i < kMaxElements; ++i) {
    const int32_t Z = directives::elementZ[m.element[i]];
    if (Z < 1 || Z > kMaxZ) continue;
    if (!symbols.empty()) symbols += ' ';
    symbols += elementSymbol[Z];
  }
  return symbols;
}

bool IsMaterialNumberKeyword(const char* word) {
  // M or m followed by a positive plain integer, such as M12; a bare M is refused.
  return (word[0] == 'M' || word[0] == 'm') && word[1] != '\0' && PlainInteger(word + 1) > 0;
}

bool HandleMaterialDirective(const char* word) {
  int keyword = -1;
  for (const MATERIALKEYWORD& k : kMaterialKeywords) {
    if (EqualNoCase(word, k.keyword)) keyword = k.index;
  }
  // false tells the caller the word belongs to no keyword of this module.
  if (keyword < 0 && !IsMaterialNumberKeyword(word)) return false;
  input::lastKeyword = keyword;
  // On the first pass the line is only skipped and marked done.
  if (input::inputPass == 0) {
    SkipRestOfLine();
    input::lineDone = true;
    return true;
  }
  bool ok = false;
  if (keyword == kComplexGeometryKeyword) {
    ok = HandleComplexGeometry();
  } else if (keyword == kMatKeyword) {
    ok = HandleLayerMaterial();
  } else {
    ok = HandleNumberedMaterial(word);
  }
  // The directive counts as handled either way; failure shows only through lineDone.
  input::lineDone = ok;
  return true;
}

void ListMaterialDirectives(KEYWORDNAMES* names) {
  for (const MATERIALKEYWORD& k : kMaterialKeywords) AddKeywordName(names, k.keyword);
  // M<n> is listed by its form, as it is recognised by form and not by a fixed keyword.
  AddKeywordName(names, "M<n>");
}

void ResetMaterialDirectives() {
  directives::complexGeometry = -1;
  // Restores the starting state, with the records sized to one chunk.
  directives::materials.assign(kMaterialGrowth, MATERIAL{});
  directives::nMaterials = 0;
  std::memset(directives::elementZ, 0, sizeof(directives::elementZ));
  directives::nElem_tot = 0;
}
