/*
 * Each typed answer goes through DeriveFileName twice in one blank-filled buffer, and all 20
 * characters are compared after each call.
 */
#include <gtest/gtest.h>

#include <string>

#include "driver/file_names.h"

namespace {

// The working name as typed, blank-filled to 20, and the names derived from it.
struct NameCase {
  std::string answer;
  std::string xyz;
  std::string lam;
};

std::string Derive(char (&w)[kWorkingNameLength], const char* extension) {
  if (!DeriveFileName(w, extension)) return "<none>";
  return std::string(w, kWorkingNameLength);
}

TEST(FileNames, DerivedFromTheFirstDotOrBlank) {
  // In "part.extension" the dot is at index 4, so ".xyz" and a blank cover 4 to 8 and "nsion"
  // stays; a dot at 19 leaves room for itself alone.
  const NameCase cases[] = {
      {"mesh", "mesh.xyz            ", "mesh.lam            "},
      {"mesh.dat", "mesh.xyz            ", "mesh.lam            "},
      {"a.b.c", "a.xyz               ", "a.lam               "},
      {"part.extension", "part.xyz nsion      ", "part.lam nsion      "},
      {"my mesh", "my.xyz              ", "my.lam              "},
      {"", ".xyz                ", ".lam                "},
      {"abcdefghijklmnopq.rs", "abcdefghijklmnopq.xy", "abcdefghijklmnopq.la"},
      {"abcdefghijklmnopqrs.", "abcdefghijklmnopqrs.", "abcdefghijklmnopqrs."},
      {"abcdefghijklmnopqrst", "<none>", "<none>"},
  };
  for (const NameCase& c : cases) {
    char w[kWorkingNameLength];
    const std::string padded = (c.answer + std::string(20, ' ')).substr(0, 20);
    padded.copy(w, kWorkingNameLength);
    EXPECT_EQ(Derive(w, ".xyz"), c.xyz) << c.answer;
    // Starts from the XYZ name left in w, so the same dot must be found again.
    EXPECT_EQ(Derive(w, ".lam"), c.lam) << c.answer;
  }
}

}  // namespace
