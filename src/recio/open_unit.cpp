#include "recio/open_unit.h"
#include <cstdlib>
int OpenUnit(int16_t, std::string_view, std::string_view, bool) { std::abort(); }
void CloseAllUnits() {}
