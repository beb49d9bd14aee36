#include "geometry/element_volume.h"
#include <cstdlib>
void ZoneVolumes(const Mesh&, int32_t, ZoneVolumeTable&) { std::abort(); }
float ElementVolume(const Mesh&, int32_t, int32_t) { std::abort(); }
