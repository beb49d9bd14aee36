// Any bytes as standard input: the two names and the closing line are read, or
// the run ends with F6501, F6500 or F6407 READ(CON). The first byte chooses a
// terminal or a file/pipe and the size of the pieces that reads deliver.
#include <cstdint>
#include <string_view>

#include "fuzz_run.h"
#include "textio/console_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool interactive = (data[0] & 0x80) != 0;
  const size_t pieceSize = data[0] & 0x7F;  // 0: as much as asked for
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  char first[20];
  char second[20];
  const RunOutcome r = RunCatchingEnd(
      [&] {
        ReadName(first);
        ReadName(second);
        ReadLineNoItems();
      },
      input, pieceSize, interactive);
  if (r.ended) {
    Require(r.exitStatus == 1, "a failed console read exits with status 1");
    Require(IsFailureReport(r.err), "a failed console read writes one numbered report");
    Require(r.err.find("READ(CON)") != std::string::npos, "the report names READ(CON)");
    return 0;
  }
  for (const char* name : {first, second}) {
    for (int i = 0; i < 20; ++i) {
      Require(name[i] != '\n' && name[i] != '\r', "a name holds no line end");
    }
  }
  return 0;
}
