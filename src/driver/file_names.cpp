/*
 * Rewrites the name in place, so one that already carries an extension can take the next: with
 * ".lam", "a.xyz " becomes "a.lam ".
 */
#include "driver/file_names.h"

#include <cstring>

bool DeriveFileName(char (&workingName)[kWorkingNameLength], const char* extension) {
  const char* dot = static_cast<const char*>(std::memchr(workingName, '.', kWorkingNameLength));
  const char* blank = static_cast<const char*>(std::memchr(workingName, ' ', kWorkingNameLength));
  const char* at = dot != nullptr ? dot : blank;
  if (at == nullptr) return false;
  const char written[5] = {extension[0], extension[1], extension[2], extension[3], ' '};
  const int p = static_cast<int>(at - workingName);
  // From index 17 only ".xy" fits; the loop stops after index 19.
  for (int k = 0; k < 5 && p + k < kWorkingNameLength; ++k) workingName[p + k] = written[k];
  return true;
}
