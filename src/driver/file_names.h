// Turning the 20-character working name into a mesh file name.
#pragma once

constexpr int kWorkingNameLength = 20;

// Writes `extension` (".xyz" or ".lam") and one blank at the first "." of the
// name, or at its first blank when it holds no "."; what would fall after the
// 20th position is dropped, and what stands after the five written positions
// stays. Gives false, leaving the name alone, when it holds neither.
bool DeriveFileName(char (&workingName)[kWorkingNameLength], const char* extension);
