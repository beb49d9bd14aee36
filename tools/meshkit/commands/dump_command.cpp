// meshkit dump: the records of any segmented record file, and where its
// framing breaks.
#include <cstring>
#include <string>

#include "base/whole_file.h"
#include "commands/commands.h"
#include "files/record_scan.h"
#include "tool_output.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: meshkit dump FILE [--as TYPE] [--items N]\n"
    "\n"
    "Lists the records of a segmented record file (an XYZ or LAM file, or any\n"
    "other): number, byte offset, length in bytes, segments, and the first items\n"
    "of each record read as TYPE. Where the framing is broken it names the byte\n"
    "offset and what was expected there, and the exit status is 1.\n"
    "\n"
    "Options:\n"
    "  --as TYPE     i32 (default), f32, i16 or u8; little-endian\n"
    "  --items N     items shown per record (default 8, 0 for none)\n"
    "  -h, --help    show this help\n";

// Each value needs its case in ItemSize and ItemText and its word in the --as chain of
// DumpCommand; a new type has to be added in all three.
enum class ItemType { I32, F32, I16, U8 };

// The return after the switch is there for a value outside the enum. It is 1 and not 0 because
// DumpCommand divides record lengths by the result.
size_t ItemSize(ItemType type) {
  switch (type) {
    case ItemType::I32:
    case ItemType::F32: return 4;
    case ItemType::I16: return 2;
    case ItemType::U8: return 1;
  }
  return 1;
}

// Reads one item from the start of bytes, which must hold at least ItemSize(type) bytes; the
// caller sees to that by counting whole items only. The memcpy is needed because an item may lie
// at any address within a record, where a cast pointer could be misaligned.
std::string ItemText(ItemType type, const char* bytes) {
  switch (type) {
    case ItemType::I32: {
      int32_t v;
      std::memcpy(&v, bytes, sizeof v);
      return std::to_string(v);
    }
    case ItemType::F32: {
      float v;
      std::memcpy(&v, bytes, sizeof v);
      return NumberText(v);
    }
    case ItemType::I16: {
      int16_t v;
      std::memcpy(&v, bytes, sizeof v);
      return std::to_string(v);
    }
    // Without the cast a byte of 0xFF would print as -1 where char is signed, instead of 255.
    case ItemType::U8: return std::to_string(static_cast<unsigned char>(bytes[0]));
  }
  return "";
}

}  // namespace

int DumpCommand(Arguments& args) {
  if (WantsHelp(args)) {
    Print(kHelp);
    return kExitDone;
  }
  std::string name;
  bool haveName = false;
  ItemType type = ItemType::I32;
  std::string_view typeName = "i32";
  int64_t shown = 8;
  while (!AtEnd(args)) {
    // Each word is first offered as the file name and goes on to the option chain only if it is
    // not taken, so FILE may stand before or after the options.
    if (TakePlainArgument(args, name, haveName)) continue;
    const std::string_view option = TakeWord(args);
    if (option == "--as") {
      typeName = TakeValue(args, option);
      if (typeName == "i32") {
        type = ItemType::I32;
      } else if (typeName == "f32") {
        type = ItemType::F32;
      } else if (typeName == "i16") {
        type = ItemType::I16;
      } else if (typeName == "u8") {
        type = ItemType::U8;
      } else {
        UsageError(args.command, "unknown item type '" + std::string(typeName) + "' (i32, f32, i16 or u8)");
      }
    } else if (option == "--items") {
      // The lower limit of 0 matters below, where shown is cast to size_t: a negative count would
      // become a huge one.
      shown = TakeInteger(args, option, 0, 1000000);
    } else {
      UnknownOption(args, option);
    }
  }
  if (!haveName) UsageError(args.command, "missing the file name FILE");

  const WholeFile file = ReadWholeFile(name);
  if (!file.ok) InputError("cannot read " + file.error);
  // A break in the framing does not stop the command here. The records the scan holds are listed
  // first, and the break is reported at the very end.
  const RecordScan scan = ScanRecords(file.bytes);

  const size_t size = ItemSize(type);
  std::string out = name + ": " + std::to_string(file.bytes.size()) + " bytes, " +
                    std::to_string(scan.records.size()) + " records\n";
  for (size_t r = 0; r < scan.records.size(); ++r) {
    const ScannedRecord& record = scan.records[r];
    // Only whole items count, and the remainder is named separately: a record of 10 bytes read as
    // i32 shows "2 i32 + 2 bytes".
    const size_t items = record.bytes.size() / size;
    out += "record " + std::to_string(r + 1) + " at byte " + std::to_string(record.offset) + ": " +
           std::to_string(record.bytes.size()) + " bytes in " + std::to_string(record.segments) +
           (record.segments == 1 ? " segment" : " segments") + ", " + std::to_string(items) + " " +
           std::string(typeName);
    if (const size_t rest = record.bytes.size() % size; rest != 0) {
      out += " + " + std::to_string(rest) + (rest == 1 ? " byte" : " bytes");
    }
    if (shown > 0 && items > 0) {
      out += ":";
      // With the default of 8, a record of 20 items shows 8 and then " ...", while one of exactly
      // 8 shows them all without the dots.
      const size_t count = items < static_cast<size_t>(shown) ? items : static_cast<size_t>(shown);
      for (size_t i = 0; i < count; ++i) {
        out += ' ';
        out += ItemText(type, record.bytes.data() + i * size);
      }
      if (count < items) out += " ...";
    }
    out += "\n";
    // Print as we go so that a huge file does not pile up its whole listing.
    if (out.size() > (1 << 16)) {
      Print(out);
      out.clear();
    }
  }
  // A negative offset stands for no mark; 0 is a real position.
  if (scan.endMarkAt >= 0) out += "end-of-file mark at byte " + std::to_string(scan.endMarkAt) + "\n";
  // Prints what is left since the last batch. It has to come before InputError, which ends the
  // process and would lose these lines.
  Print(out);
  if (scan.broken) {
    InputError(name + ": framing broken at byte " + std::to_string(scan.brokenAt) + ": " + scan.expected);
  }
  return kExitDone;
}
