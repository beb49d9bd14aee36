// Any bytes as "a.txt": the group MESH is read, or the run ends with one
// numbered report; a group that reads leaves KZON within the 20 boxes.
#include <cstdint>
#include <string_view>

#include "base/failure_numbers.h"
#include "base/run_failure.h"
#include "fuzz_run.h"
#include "textio/config_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static BoxTable boxes;
  boxes = BoxTable{};
  // As the text unit gives "a.txt": a last line without LF gets one, then the
  // end of the file is failure 6501.
  size_t pos = 0;
  bool lineEndAdded = false;
  const ByteSource source = [&]() -> unsigned char {
    if (pos < text.size()) return static_cast<unsigned char>(text[pos++]);
    if (!lineEndAdded && !text.empty() && text.back() != '\n') {
      lineEndAdded = true;
      return '\n';
    }
    RunTimeFailure('F', kFailEndOfFile, FailedAction::Read, "a.txt", "end of file");
  };
  const RunOutcome r = RunCatchingEnd([&] { ReadMeshGroupFrom(source, "a.txt", boxes); });
  if (r.ended) {
    Require(r.exitStatus == 1, "a faulty group exits with status 1");
    Require(IsFailureReport(r.err), "a faulty group writes one numbered report");
  } else {
    Require(boxes.KZON <= 20, "KZON names at most 20 boxes");
    Require(r.err.empty() && r.out.empty(), "a group that reads writes nothing");
  }
  return 0;
}
