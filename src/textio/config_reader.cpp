#include "textio/config_reader.h"
#include <cstdlib>
void ReadMeshGroup(int16_t, BoxTable&) { std::abort(); }
