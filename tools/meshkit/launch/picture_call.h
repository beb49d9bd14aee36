// Pictures and plots of the judging commands, drawn by meshkit's Python
// scripts (VTK, matplotlib). The figures go to the script in a temporary file
// that the script removes once it has read it; meshkit's process becomes the
// script's, whose exit status is the command's.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Ends with a one-line message unless `name` ends in one of `extensions`
// (lowercase, with the dot), before any work is done for the picture.
void CheckPictureName(const std::string& name, std::initializer_list<std::string_view> extensions);

// The target with its misplaced elements coloured by their true zone (named
// as the prototype names its zones) and the rest faint, the boxes of `boxes`
// (when not empty) outlined.
[[noreturn]] void DrawAudit(const std::string& prototypeBase, const std::string& targetBase,
                            const std::vector<int16_t>& trueZones, const std::vector<int16_t>& givenZones,
                            const std::string& picture, const std::string& boxes);

// A plot of the figures in `json` (tune's sweep) to `plot`.
[[noreturn]] void DrawTunePlot(const std::string& json, const std::string& plot);
