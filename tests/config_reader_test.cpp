#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/fp_traps.h"
#include "base/run_failure.h"
#include "recio/open_unit.h"
#include "support/child_run.h"
#include "textio/config_reader.h"

namespace {

// The text as a text unit delivers its file: refills of up to 1024 bytes, an
// LF after a short refill that does not end in one, and at the end the failure
// F6501 READ(a.txt).
ByteSource MemorySource(const std::string& text) {
  struct State {
    std::string text;
    size_t filePos = 0;
    std::string buffer;
    size_t bufferPos = 0;
  };
  auto state = std::make_shared<State>();
  state->text = text;
  return [state]() -> unsigned char {
    State& s = *state;
    if (s.bufferPos == s.buffer.size()) {
      s.buffer = s.text.substr(s.filePos, 1024);
      s.filePos += s.buffer.size();
      s.bufferPos = 0;
      if (s.buffer.empty()) RunTimeFailure('F', 6501, FailedAction::Read, "a.txt", "end of file");
      if (s.buffer.size() < 1024 && s.buffer.back() != '\n') s.buffer += '\n';
    }
    return static_cast<unsigned char>(s.buffer[s.bufferPos++]);
  };
}

// Reads the group with the program's floating-point traps on: reading must
// raise none of them, whatever the numbers.
BoxTable ReadText(const std::string& text) {
  BoxTable boxes;
  InstallFloatingPointTraps();
  ReadMeshGroupFrom(MemorySource(text), "a.txt", boxes);
  DisableFloatingPointTraps();
  return boxes;
}

// Differences between two tables, bit for bit (so -0.0 is not 0.0).
std::string Differences(const BoxTable& got, const BoxTable& want) {
  std::string out;
  if (got.KZON != want.KZON) {
    out += " KZON=" + std::to_string(got.KZON) + " want " + std::to_string(want.KZON);
  }
  const struct {
    const char* name;
    const float* got;
    const float* want;
  } arrays[] = {{"XMIN", got.XMIN, want.XMIN}, {"XMAX", got.XMAX, want.XMAX}, {"YMIN", got.YMIN, want.YMIN},
                {"YMAX", got.YMAX, want.YMAX}, {"ZMIN", got.ZMIN, want.ZMIN}, {"ZMAX", got.ZMAX, want.ZMAX},
                {"DX", got.DX, want.DX},       {"DY", got.DY, want.DY},       {"DZ", got.DZ, want.DZ}};
  for (const auto& a : arrays) {
    for (int i = 0; i < kMaxBoxes; ++i) {
      if (std::bit_cast<uint32_t>(a.got[i]) != std::bit_cast<uint32_t>(a.want[i])) {
        char line[160];
        std::snprintf(line, sizeof line, " %s(%d)=%.9g want %.9g", a.name, i + 1,
                      static_cast<double>(a.got[i]), static_cast<double>(a.want[i]));
        out += line;
      }
    }
  }
  return out;
}

void Fill(float* array, int first, int last, float value) {
  for (int k = first; k <= last; ++k) array[k - 1] = value;
}

struct ReadCase {
  const char* text;
  std::function<void(BoxTable&)> expect;  // sets what the text assigns
};

TEST(ConfigReader, ReadsTheGroupIntoTheVariables) {
  const ReadCase cases[] = {
      // The group, its markers and its endings.
      {"&MESH KZON=2 XMIN=0.,10. XMAX=5.,20. /",
       [](BoxTable& b) { b.KZON = 2, b.XMIN[1] = 10.0f, b.XMAX[0] = 5.0f, b.XMAX[1] = 20.0f; }},
      {"$MESH KZON=3 $END", [](BoxTable& b) { b.KZON = 3; }},
      {"&mesh KZON=3 &END", [](BoxTable& b) { b.KZON = 3; }},
      {"&Mesh KZON=3 &", [](BoxTable& b) { b.KZON = 3; }},
      {"&MESH KZON=3 $", [](BoxTable& b) { b.KZON = 3; }},
      {"&MESH KZON=3 /\n", [](BoxTable& b) { b.KZON = 3; }},
      {"&MESH /", [](BoxTable&) {}},
      {"&MESH &END", [](BoxTable&) {}},
      {"&MESH\nKZON=3\n/\n", [](BoxTable& b) { b.KZON = 3; }},
      {"&MESH\r\nKZON=3\r\n/\r\n", [](BoxTable& b) { b.KZON = 3; }},
      {"  \r\n\t&MESH\tKZON=3 /", [](BoxTable& b) { b.KZON = 3; }},
      // A "/" outside a value ends the group; nothing after it is read.
      {"&MESH KZON=3 / XMIN=5 /", [](BoxTable& b) { b.KZON = 3; }},
      {"&MESH KZON=3 /\nXMIN=5 nonsense (", [](BoxTable& b) { b.KZON = 3; }},
      {"&MESH XMIN=1,2/ XMAX=3 /", [](BoxTable& b) { b.XMIN[0] = 1.0f, b.XMIN[1] = 2.0f; }},
      {"&MESH XMIN=1,2&END XMAX=3", [](BoxTable& b) { b.XMIN[0] = 1.0f, b.XMIN[1] = 2.0f; }},
      // Finding the group: any marker, text and other groups passed over.
      {"#MESH\nKZON=3 /", [](BoxTable& b) { b.KZON = 3; }},
      {"boxes follow\n&MESH KZON=3 /", [](BoxTable& b) { b.KZON = 3; }},
      {"&OTHER A=1, B=2 /\n&MESH KZON=3 /", [](BoxTable& b) { b.KZON = 3; }},
      {"&OTHER NOTE='&MESH' /\n$MESHES KZON=9 $END\n$MESH KZON=3 $END", [](BoxTable& b) { b.KZON = 3; }},
      // Names, the place of "=", and blanks.
      {"&MESH xmin=1 Xmax=2 /", [](BoxTable& b) { b.XMIN[0] = 1.0f, b.XMAX[0] = 2.0f; }},
      {"&MESH XMIN = 1.0 /", [](BoxTable& b) { b.XMIN[0] = 1.0f; }},
      {"&MESH XMIN:1.0 /", [](BoxTable& b) { b.XMIN[0] = 1.0f; }},
      {"&MESH\tKZON\t=\t3\t/", [](BoxTable& b) { b.KZON = 3; }},
      // Value lists: repeat counts, null values, the comma after a blank.
      {"&MESH XMIN=20*1.5 /", [](BoxTable& b) { Fill(b.XMIN, 1, 20, 1.5f); }},
      {"&MESH XMIN=3*1.5,2.0 /", [](BoxTable& b) { Fill(b.XMIN, 1, 3, 1.5f), b.XMIN[3] = 2.0f; }},
      {"&MESH XMIN=1.0,,3.0 /", [](BoxTable& b) { b.XMIN[0] = 1.0f, b.XMIN[2] = 3.0f; }},
      {"&MESH XMIN=1.0 , 3.0 /", [](BoxTable& b) { b.XMIN[0] = 1.0f, b.XMIN[1] = 3.0f; }},
      {"&MESH XMIN=1.0, ,3.0 /", [](BoxTable& b) { b.XMIN[0] = 1.0f, b.XMIN[2] = 3.0f; }},
      {"&MESH XMIN=3*,4.0 /", [](BoxTable& b) { b.XMIN[3] = 4.0f; }},
      {"&MESH XMIN=3* 4.0 /", [](BoxTable& b) { b.XMIN[3] = 4.0f; }},
      {"&MESH XMIN=1,2,3*/ XMAX=1 /", [](BoxTable& b) { b.XMIN[0] = 1.0f, b.XMIN[1] = 2.0f; }},
      {"&MESH XMIN=1.0\n,2.0 /", [](BoxTable& b) { b.XMIN[0] = 1.0f, b.XMIN[1] = 2.0f; }},
      // Copies still owed when a variable is full go to the next one named.
      {"&MESH XMIN=21*1.0 XMAX=2.0 /",
       [](BoxTable& b) { Fill(b.XMIN, 1, 20, 1.0f), b.XMAX[0] = 1.0f, b.XMAX[1] = 2.0f; }},
      {"&MESH KZON=3*4 YMIN=5 /",
       [](BoxTable& b) { b.KZON = 4, b.YMIN[0] = 4.0f, b.YMIN[1] = 4.0f, b.YMIN[2] = 5.0f; }},
      // A comma right after "=": a null value at the start of the group and
      // after a comma, but joined to the blank that ended the value before.
      {"&MESH XMIN=,2.0 /", [](BoxTable& b) { b.XMIN[1] = 2.0f; }},
      {"&MESH KZON=1, XMIN=,2.0 /", [](BoxTable& b) { b.KZON = 1, b.XMIN[1] = 2.0f; }},
      {"&MESH KZON=1 XMIN=,2.0 /", [](BoxTable& b) { b.KZON = 1, b.XMIN[0] = 2.0f; }},
      {"&MESH KZON=, XMIN=1 /", [](BoxTable& b) { b.XMIN[0] = 1.0f; }},
      // Subscripts and sections.
      {"&MESH XMIN(3)=7.0 KZON=1 /", [](BoxTable& b) { b.XMIN[2] = 7.0f, b.KZON = 1; }},
      {"&MESH XMIN(2:6:2)=1,2,3 /",
       [](BoxTable& b) { b.XMIN[1] = 1.0f, b.XMIN[3] = 2.0f, b.XMIN[5] = 3.0f; }},
      {"&MESH XMIN(4:5)=1,2 XMIN(20)=9 /",
       [](BoxTable& b) { b.XMIN[3] = 1.0f, b.XMIN[4] = 2.0f, b.XMIN[19] = 9.0f; }},
      {"&MESH XMIN(19)=1,2 /", [](BoxTable& b) { b.XMIN[18] = 1.0f, b.XMIN[19] = 2.0f; }},
      {"&MESH XMIN(1:20:7)=1,2,3 /",
       [](BoxTable& b) { b.XMIN[0] = 1.0f, b.XMIN[7] = 2.0f, b.XMIN[14] = 3.0f; }},
      // A rejected real ends the list and is read again as the next name.
      {"&MESH XMIN=1,2 XMAX=3 /", [](BoxTable& b) { b.XMIN[0] = 1.0f, b.XMIN[1] = 2.0f, b.XMAX[0] = 3.0f; }},
      {"&MESH XMIN=1,2\r\nXMAX =3\r\n/\r\n",
       [](BoxTable& b) { b.XMIN[0] = 1.0f, b.XMIN[1] = 2.0f, b.XMAX[0] = 3.0f; }},
      {"&MESH XMIN=1,DZ(2)=3 /", [](BoxTable& b) { b.XMIN[0] = 1.0f, b.DZ[1] = 3.0f; }},
      // A rejected integer is passed over.
      {"&MESH KZON=2.5 XMIN=1 /", [](BoxTable& b) { b.XMIN[0] = 1.0f; }},
      {"&MESH KZON=abc /", [](BoxTable&) {}},
      {"&MESH KZON=16#G /", [](BoxTable&) {}},
      {"&MESH KZON='a''b' XMIN=1 /", [](BoxTable& b) { b.XMIN[0] = 1.0f; }},
      {"&MESH KZON=(1, 2) XMIN=1 /", [](BoxTable& b) { b.XMIN[0] = 1.0f; }},
      // Integers.
      {"&MESH KZON=16#A /", [](BoxTable& b) { b.KZON = 10; }},
      {"&MESH KZON=#a /", [](BoxTable& b) { b.KZON = 10; }},
      {"&MESH KZON=2#10100 /", [](BoxTable& b) { b.KZON = 20; }},
      {"&MESH KZON=+7 /", [](BoxTable& b) { b.KZON = 7; }},
      {"&MESH KZON=-2147483648 KZON=0 /", [](BoxTable& b) { b.KZON = 0; }},
      {"&MESH KZON=2147483647 KZON=0 /", [](BoxTable& b) { b.KZON = 0; }},
      {"&MESH KZON=-16#FFFFFFFF /", [](BoxTable& b) { b.KZON = 1; }},
      {"&MESH KZON=36#z0 KZON=-5 KZON=5 /", [](BoxTable& b) { b.KZON = 5; }},
      {"&MESH KZON=20 /", [](BoxTable& b) { b.KZON = 20; }},
      // Reals.
      {"&MESH XMIN=1.5D2,1.5e+2,150,1.5+2,1.5d2,15000E-2,.15E3,150. /",
       [](BoxTable& b) { Fill(b.XMIN, 1, 8, 150.0f); }},
      {"&MESH XMIN=1.5-3,-2,+.5,-0 /",
       [](BoxTable& b) { b.XMIN[0] = 0.0015f, b.XMIN[1] = -2.0f, b.XMIN[2] = 0.5f, b.XMIN[3] = -0.0f; }},
      {"&MESH XMIN=3.4028234663852886E+38,-3.4028234663852886E+38 /",
       [](BoxTable& b) { b.XMIN[0] = 3.4028234663852886E+38f, b.XMIN[1] = -3.4028234663852886E+38f; }},
      // Too small: the nearest subnormal single, or a zero with its sign.
      {"&MESH XMIN=1E-45,7E-46,-1E-400,1E-310,1.1754942E-38 /",
       [](BoxTable& b) {
         b.XMIN[0] = std::bit_cast<float>(uint32_t{1}), b.XMIN[1] = 0.0f, b.XMIN[2] = -0.0f, b.XMIN[3] = 0.0f,
         b.XMIN[4] = std::bit_cast<float>(uint32_t{0x007FFFFF});
       }},
      {"&MESH XMIN=0E99999999999999999999,1E-99999999999999999999 /", [](BoxTable&) {}},
      // Two roundings: decimal to the nearest double (1 + 2^-24), that to the
      // nearest single (a tie, to even: 1), where one rounding would give 1 + 2^-23.
      {"&MESH XMIN=1.0000000596046447753906250008 /", [](BoxTable& b) { b.XMIN[0] = 1.0f; }},
  };
  for (const ReadCase& c : cases) {
    BoxTable want;
    c.expect(want);
    const BoxTable got = ReadText(c.text);
    EXPECT_EQ(Differences(got, want), "") << c.text;
  }
}

// The variables a text set, in the order of the group: "KZON=3 DZ(2)=5".
std::string ValuesSet(const BoxTable& b) {
  std::string out;
  auto add = [&out](const std::string& item) { out += (out.empty() ? "" : " ") + item; };
  if (b.KZON != 0) add("KZON=" + std::to_string(b.KZON));
  const struct {
    const char* name;
    const float* values;
  } arrays[] = {{"XMIN", b.XMIN}, {"XMAX", b.XMAX}, {"YMIN", b.YMIN}, {"YMAX", b.YMAX}, {"ZMIN", b.ZMIN},
                {"ZMAX", b.ZMAX}, {"DX", b.DX},     {"DY", b.DY},     {"DZ", b.DZ}};
  for (const auto& a : arrays) {
    for (int i = 0; i < kMaxBoxes; ++i) {
      if (std::bit_cast<uint32_t>(a.values[i]) == 0) continue;
      char item[64];
      std::snprintf(item, sizeof item, "%s(%d)=%.9g", a.name, i + 1, static_cast<double>(a.values[i]));
      add(item);
    }
  }
  return out;
}

// What reading "a.txt" comes to when it holds each of `files` in turn, in one
// child: a line of the variables set for each file read, then the report of
// the failure that ends the child at the first file that fails.
std::string ReadingOutcomes(const TempDir& dir, const std::vector<std::string>& files) {
  const ChildResult r = RunInChild([&] {
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    for (const std::string& file : files) {
      WriteFileBytes("a.txt", file);
      OpenUnit(1, "a.txt", "", false);
      BoxTable boxes;
      ReadMeshGroup(1, boxes);
      CloseAllUnits();
      const std::string line = ValuesSet(boxes) + "\n";
      if (write(1, line.data(), line.size()) < 0) _exit(125);
    }
  });
  if ((r.exitStatus == 0 && r.err.empty()) || r.exitStatus == 1) return r.out + r.err;
  return "status " + std::to_string(r.exitStatus) + " out '" + r.out + "' err '" + r.err + "'";
}

std::string GroupReport(const std::string& message) {
  return "\r\nrun-time error F6511\r\n- " + message + "\r\n";
}

const std::string kEndOfText =
    "\r\nrun-time error F6501: READ(a.txt)\r\n- end of file: the text ended before the reading "
    "was done\r\n";

// After a name only blanks and tabs (a CR is a blank) are passed over, and the
// character then at hand stands in the place of "=", whatever it is: an LF as
// much as "=". It is so for KZON and for arrays, with a subscript or without,
// and for a name read fresh as for one read again after its text was rejected
// as a value, whose bytes are read again exactly as they stood. Each text is
// also read with the 1024-byte refill ending before each of its bytes in turn.
TEST(ConfigReader, CharacterInThePlaceOfEquals) {
  const struct {
    const char* text;
    std::string want;  // the variables set, or the failure report
  } cases[] = {
      // An LF in the place of "=": the "=" on the next line is a null value.
      {"&MESH DZ\n=5 /\n", "DZ(2)=5"},
      {"&MESH DY=1 DZ\n=5 /\n", "DY(1)=1 DZ(2)=5"},
      {"&MESH DZ\r\n=5 /\r\n", "DZ(2)=5"},
      {"&MESH DY=1 DZ\r\n=5 /\r\n", "DY(1)=1 DZ(2)=5"},
      {"&MESH DZ\n\r\n\n=5 /", "DZ(2)=5"},
      {"&MESH DY=1 DZ\n\r\n\n=5 /", "DY(1)=1 DZ(2)=5"},
      {"&MESH DZ \t\r\n=5 /", "DZ(2)=5"},
      {"&MESH DY=1 DZ\t \n=5 /", "DY(1)=1 DZ(2)=5"},
      {"&MESH DZ\n5 /", "DZ(1)=5"},
      {"&MESH DY=1 DZ\r\n5 /", "DY(1)=1 DZ(1)=5"},
      // A CR alone, a blank or a tab is passed over.
      {"&MESH DZ\r=5 /", "DZ(1)=5"},
      {"&MESH DY=1 DZ\r=5 /", "DY(1)=1 DZ(1)=5"},
      {"&MESH DZ \r =5 /", "DZ(1)=5"},
      {"&MESH DZ\t=5 /", "DZ(1)=5"},
      {"&MESH DY=1 DZ\t=5 /", "DY(1)=1 DZ(1)=5"},
      // With a subscript or a section.
      {"&MESH DZ(3)\n=5 /", "DZ(4)=5"},
      {"&MESH DY=1 DZ(3)\n=5 /", "DY(1)=1 DZ(4)=5"},
      {"&MESH DZ(2:6:2)\r\n=5,6 /", "DZ(4)=5 DZ(6)=6"},
      {"&MESH DY=1 DZ(2:6:2)\r\n=5,6 /", "DY(1)=1 DZ(4)=5 DZ(6)=6"},
      // KZON: the "=" on the next line is its null value, and the text after
      // it begins the next assignment.
      {"&MESH KZON\n=1 /", GroupReport("'1' is not a variable of the group MESH")},
      {"&MESH XMIN=2 KZON\n=1 /", GroupReport("'1' is not a variable of the group MESH")},
      {"&MESH KZON\r\n=1 /", GroupReport("'1' is not a variable of the group MESH")},
      {"&MESH XMIN=2 KZON\r\n=1 /", GroupReport("'1' is not a variable of the group MESH")},
      {"&MESH KZON\n3 /", "KZON=3"},
      {"&MESH XMIN=2 KZON\n3 /", "KZON=3 XMIN(1)=2"},
      {"&MESH KZON\r=3 /", "KZON=3"},
      {"&MESH XMIN=2 KZON\r=3 /", "KZON=3 XMIN(1)=2"},
      // A name read again is followed by the same bytes as when it was read.
      {"&MESH DX\nDZ=5 /\n", "DZ(1)=5"},
      {"&MESH XMAX=DX\nDZ=5 /\n", "DZ(1)=5"},
      {"&MESH XMAX=DX\r\nDZ=/\r\n", ""},
      {"&MESH XMIN=( 1 ) /", GroupReport("'(' is not a variable of the group MESH")},
      {"&MESH ( 1 ) /", GroupReport("'(' is not a variable of the group MESH")},
      {"&MESH XMIN='a b'\n/", GroupReport("''A' is not a variable of the group MESH")},
      {"&MESH 'a b'\n/", GroupReport("''A' is not a variable of the group MESH")},
      // A rejected text is the next assignment even when "/" ended it.
      {"&MESH XMIN=1,abc/", GroupReport("'ABC' is not a variable of the group MESH")},
      {"&MESH abc/", GroupReport("'ABC' is not a variable of the group MESH")},
      {"&MESH XMIN=1,XMAX/ XMAX=2 /", "XMIN(1)=1"},
      // "&" and "$" in the place of "=" are taken like any other character:
      // they neither end the group nor end the value list that follows.
      {"&MESH DZ&MESH=1 /", GroupReport("'MESH' is not a variable of the group MESH")},
      {"&MESH DZ$MESH=1 /", GroupReport("'MESH' is not a variable of the group MESH")},
      {"&MESH YMIN$=-1 /", "YMIN(2)=-1"},
      {"&MESH KZON&2 /", "KZON=2"},
      {"&MESH YMIN$=-1 DY", kEndOfText},
      // The LF that a last line without one gets is in the place of "=" too.
      {"&MESH KZON", kEndOfText},
      {"&MESH XMIN=1 KZON", kEndOfText},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string text = c.text;
    // The text alone, then after blanks that end the first refill before
    // byte k of the text, for each k.
    std::vector<std::string> files = {text};
    for (size_t k = 0; k < text.size(); ++k) files.push_back(std::string(1024 - k, ' ') + text);
    if (c.want.starts_with("\r\n")) {
      for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(ReadingOutcomes(dir, {files[i]}), c.want)
            << text << (i == 0 ? "" : "\nrefill ends before byte " + std::to_string(i - 1));
      }
    } else {
      std::string each;
      for (size_t i = 0; i < files.size(); ++i) each += c.want + "\n";
      EXPECT_EQ(ReadingOutcomes(dir, files), each)
          << text << "\n(line 1 the text alone, line k + 2 with the refill ending before byte k)";
    }
  }
}

struct FailureCase {
  const char* text;
  int number;
};

// Failures are reported with the statement READ(a.txt), except those of the
// group itself, which name no file.
std::string ReportStart(int number) {
  const bool group = number == 6511 || number == 6804 || number == 6805 || number == 6806;
  return "\r\nrun-time error F" + std::to_string(number) + (group ? "\r\n- " : ": READ(a.txt)\r\n- ");
}

TEST(ConfigReader, FailuresEndTheRunWithTheirNumbers) {
  const FailureCase cases[] = {
      // End of file before the group, or inside it.
      {"", 6501},
      {"\r\n \n", 6501},
      {"&OTHER A=1 /\n", 6501},
      {"&MESH KZON=1", 6501},
      {"&MESH XMIN=1,2", 6501},
      {"&MESH KZON='abc", 6501},
      // Names not in the group, also rejected reals read again as names.
      {"#MESH boxes\n", 6511},
      {"&MESH KZON=1 XMIN=1.0,abc /", 6511},
      {"&MESH XMIN='abc' /", 6511},
      {"&MESH XMIN=1.5E /", 6511},
      {"&MESH XMIN(2:6:2)=1,2,3,4 /", 6511},
      {"&MESH XMIN(19)=1,2,3 /", 6511},
      {"&MESH KZON(1)=5 /", 6511},
      // Subscripts.
      {"&MESH XMIN(-1)=1 /", 6804},
      {"&MESH XMIN( 1)=1 /", 6804},
      {"&MESH XMIN(1:)=1 /", 6804},
      {"&MESH XMIN(0)=1 /", 6805},
      {"&MESH XMIN(21)=1 /", 6805},
      {"&MESH XMIN(0:3)=1 /", 6805},
      {"&MESH XMIN(18:21)=1 /", 6805},
      {"&MESH XMIN(5:4)=1 /", 6805},
      {"&MESH XMIN(6:5:2)=1 /", 6805},
      {"&MESH XMIN(1:5:0)=1 /", 6805},
      {"&MESH XMIN(99999999999999999999)=1 /", 6805},
      // Integers.
      {"&MESH KZON=2147483648 /", 6100},
      {"&MESH KZON=-2147483649 /", 6100},
      {"&MESH KZON=16#100000000 /", 6100},
      {"&MESH KZON=99999999999999999999999 /", 6100},
      {"&MESH KZON=16#1#2 /", 6302},
      {"&MESH KZON=1#1 /", 6303},
      {"&MESH KZON=37#1 /", 6303},
      // Reals.
      {"&MESH XMIN=1.8E308 /", 6102},
      {"&MESH XMIN=-1D99999999999999999999 /", 6102},
      {"&MESH XMIN=1.7976931348623157E308 /", 6104},
      {"&MESH XMIN=3.4028235E+38 /", 6104},
      {"&MESH XMIN=-3.40282347E+38 /", 6104},
      // Repeat counts.
      {"&MESH XMIN=0*1.0 /", 6502},
      {"&MESH XMIN=-3*1.0 /", 6502},
      {"&MESH XMIN=*1.0 /", 6502},
      {"&MESH XMIN=2.5*1.0 /", 6502},
      {"&MESH XMIN=2*3*1.0 /", 6503},
      // More boxes than the table holds.
      {"&MESH KZON=21 /", 6806},
      {"&MESH KZON=36#Z /", 6806},
      // A count of boxes below 0 (0 is a run that transfers nothing).
      {"&MESH KZON=-3 /", 6806},
  };
  for (const FailureCase& c : cases) {
    const ChildResult r = RunInChild([&] {
      BoxTable boxes;
      InstallFloatingPointTraps();
      ReadMeshGroupFrom(MemorySource(c.text), "a.txt", boxes);
    });
    EXPECT_EQ(r.exitStatus, 1) << c.text;
    EXPECT_EQ(r.err.substr(0, ReportStart(c.number).size()), ReportStart(c.number)) << c.text << "\n"
                                                                                    << r.err;
    EXPECT_EQ(r.out, "") << c.text;
  }
}

TEST(ConfigReader, FailureReportsByteForByte) {
  const struct {
    const char* text;
    const char* report;
  } cases[] = {
      {"#MESH boxes\n", "\r\nrun-time error F6511\r\n- 'BOXES' is not a variable of the group MESH\r\n"},
      {"&MESH YMAX(2:21)=1 /",
       "\r\nrun-time error F6805\r\n- section 2:21:1 of YMAX reaches outside 1 to 20\r\n"},
      {"&MESH DX(x)=1 /", "\r\nrun-time error F6804\r\n- a subscript of DX does not begin with a digit\r\n"},
      {"&MESH KZON=25 /",
       "\r\nrun-time error F6806\r\n- KZON is 25, more than the 20 boxes of the table\r\n"},
      // A count below 0, as the last value given, however it is written.
      {"&MESH KZON=-2147483648 /", "\r\nrun-time error F6806\r\n- KZON is -2147483648, below 0 boxes\r\n"},
      {"&MESH KZON=16#FFFFFFFF /", "\r\nrun-time error F6806\r\n- KZON is -1, below 0 boxes\r\n"},
      {"&MESH KZON=36#z0 KZON=-5 /", "\r\nrun-time error F6806\r\n- KZON is -5, below 0 boxes\r\n"},
      {"&MESH XMIN=3.4028235E+38 /",
       "\r\nrun-time error F6104: READ(a.txt)\r\n"
       "- XMIN value 3.4028235E+38 is beyond the single-precision range\r\n"},
      {"&MESH KZON=-3*1 /",
       "\r\nrun-time error F6502: READ(a.txt)\r\n- repeat count '-3' is not a positive integer\r\n"},
  };
  for (const auto& c : cases) {
    const ChildResult r = RunInChild([&] {
      BoxTable boxes;
      ReadMeshGroupFrom(MemorySource(c.text), "a.txt", boxes);
    });
    EXPECT_EQ(r.exitStatus, 1) << c.text;
    EXPECT_EQ(r.err, c.report);
  }
}

// A text longer than one refill: the group may straddle the 1024-byte line.
TEST(ConfigReader, ReadsAcrossRefills) {
  std::string text = "&MESH\r\n";
  for (int k = 1; k <= 20; ++k) {
    text += "  XMIN(" + std::to_string(k) + ")=" + std::to_string(k) + ".25" + std::string(40, ' ') + "\r\n";
  }
  text += "  DZ=20*0.5\r\n/\r\n";
  ASSERT_GT(text.size(), 1024u);
  BoxTable want;
  for (int k = 1; k <= 20; ++k) want.XMIN[k - 1] = static_cast<float>(k) + 0.25f;
  Fill(want.DZ, 1, 20, 0.5f);
  EXPECT_EQ(Differences(ReadText(text), want), "");
}

// Through the real unit: "a.txt" opened on unit 1 in a fresh directory.
ChildResult ReadFile(const std::string& bytes) {
  TempDir dir;
  WriteFileBytes(dir.File("a.txt"), bytes);
  return RunInChild([&] {
    if (chdir(dir.path.c_str()) != 0) return;
    OpenUnit(1, "a.txt", "", false);
    BoxTable boxes;
    ReadMeshGroup(1, boxes);
    std::printf("KZON=%d XMIN(1)=%g DZ(20)=%g\n", boxes.KZON, static_cast<double>(boxes.XMIN[0]),
                static_cast<double>(boxes.DZ[19]));
    std::fflush(stdout);  // the child ends without flushing its streams
  });
}

TEST(ConfigReaderFile, ReadsCrLfText) {
  const ChildResult r = ReadFile("&MESH\r\n KZON=2,\r\n XMIN=1.5\r\n DZ(20)=4\r\n&END\r\n");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "KZON=2 XMIN(1)=1.5 DZ(20)=4\n");
}

// After "KZON=2 /" the reader looks one byte past the "/" for the line end. A
// file of 1023 bytes gets that LF from its short last refill; one of exactly
// 1024 bytes has none, and the end of the file is met.
std::string GroupEndingAtSlash(size_t length) {
  std::string text = "&MESH KZON=2";
  text += std::string(length - text.size() - 2, ' ');
  text += " /";
  return text;
}

TEST(ConfigReaderFile, FileOf1023BytesEndingAtSlashIsRead) {
  const ChildResult r = ReadFile(GroupEndingAtSlash(1023));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "KZON=2 XMIN(1)=0 DZ(20)=0\n");
}

TEST(ConfigReaderFile, FileOf1024BytesEndingAtSlashMeetsTheEnd) {
  const ChildResult r = ReadFile(GroupEndingAtSlash(1024));
  EXPECT_EQ(r.exitStatus, 1);
  const std::string start = "\r\nrun-time error F6501: READ(a.txt)\r\n";
  EXPECT_EQ(r.err.substr(0, start.size()), start);
  EXPECT_EQ(r.out, "");
}

}  // namespace
