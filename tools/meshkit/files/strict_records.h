// A mesh and its zone files read strictly, as meshkit compare reads them: the
// records a run reads, each fault ending the reading with one line that names
// the file and the byte where its framing breaks, or the record that falls
// short of what the counts announce.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StrictMesh {
  std::vector<float> x, y, z;
  std::vector<int32_t> elements;  // eight node numbers from 0 per element, in the local order
  int32_t kel = 0;
};

// Reads NAME (an XYZ file): the counts (negative ones taken as 0), the
// coordinates and the element connectivity, every node number of the elements
// and the surface elements inside the nodes. Gives "" or the fault.
std::string ReadStrictXyz(const std::string& name, StrictMesh& mesh);

// Reads NAME (a LAM file) of a mesh of `kel` elements: the zones (1 to 20,
// from the codes 0 to 19) and the zone value table. Gives "" or the fault.
std::string ReadStrictZones(const std::string& name, int64_t kel, std::vector<int16_t>& zones);
