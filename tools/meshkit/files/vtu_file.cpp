/*
 * Formats a mesh as an ASCII VTK XML document and delivers it to a file or to standard output. The
 * formatting code appends to an Output, which empties its buffer to a descriptor in blocks and
 * remembers the first failure, so single writes go unchecked and the error is looked at once,
 * after the last flush. For a named file that descriptor is a memory file, which WriteWholeFiles
 * then receives together with the companion files. Standard output gets its blocks while the text
 * is still being made.
 */
#include "files/vtu_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "base/file_descriptor.h"
#include "base/os_calls.h"
#include "base/whole_file.h"
#include "geometry/hex_node_order.h"

// The cells go out in VTK's point order, the same cell with the same
// orientation as the program's (geometry/hex_node_order.h).

namespace {

// Text goes out in large blocks; the first failed write is kept and ends the output.
struct Output {
  int fd = -1;
  std::string buffer;
  int error = 0;
  // Loops because a write may take only part of the text. A return of 0 counts as EIO, as retrying
  // it might never end. After an error nothing more is written, but the buffer is still cleared,
  // so later calls to Add cannot make it grow without bound.
  void Flush() {
    std::string_view rest = buffer;
    while (error == 0 && !rest.empty()) {
      const ssize_t n = OsWrite(fd, rest.data(), rest.size());
      if (n <= 0) {
        error = n < 0 ? errno : EIO;
        break;
      }
      rest.remove_prefix(static_cast<size_t>(n));
    }
    buffer.clear();
  }
  void Add(std::string_view text) {
    buffer += text;
    if (buffer.size() >= (1 << 20)) Flush();
  }
  // Without a precision, to_chars gives the shortest text that reads back as the same value of
  // type T, so the type passed in decides how many digits appear. Only Add checks the buffer size,
  // so a number waits for the next Add to trigger a flush.
  template <typename T>
  void Number(T value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    buffer.append(text, result.ptr);
  }
};

// Breaks the line after every `perLine` values and after the last one: 5 values at 4 per line give
// a line of 4 and a line of 1. A count of 0 writes nothing.
template <typename T>
void Numbers(Output& out, const T* values, size_t count, size_t perLine) {
  for (size_t i = 0; i < count; ++i) {
    out.Add(i % perLine == 0 ? "          " : " ");
    out.Number(values[i]);
    if (i % perLine == perLine - 1 || i + 1 == count) out.Add("\n");
  }
}

}  // namespace

std::string WriteVtu(const std::string& name, const Mesh& mesh, const std::vector<int32_t>& zones,
                     const std::vector<VtuCellArray>& arrays, std::span<const FileContent> together) {
  Output out;
  const bool toStandardOutput = name == "-";
  // The text is made in memory and then written whole, by the policy every
  // writer of the program keeps.
  out.fd = toStandardOutput ? 1 : OsMemfd("meshkit-vtu", MFD_CLOEXEC);
  if (out.fd < 0) return name + ": " + std::strerror(errno);
  const size_t nodes = static_cast<size_t>(mesh.nz);
  const size_t cells = static_cast<size_t>(mesh.kel);

  out.Add(
      "<?xml version=\"1.0\"?>\n"
      "<VTKFile type=\"UnstructuredGrid\" version=\"1.0\" byte_order=\"LittleEndian\" "
      "header_type=\"UInt64\">\n"
      "  <UnstructuredGrid>\n");
  out.Add("    <Piece NumberOfPoints=\"" + std::to_string(nodes) + "\" NumberOfCells=\"" +
          std::to_string(cells) + "\">\n");
  out.Add(
      "      <Points>\n"
      "        <DataArray type=\"Float32\" Name=\"Points\" NumberOfComponents=\"3\" format=\"ascii\">\n");
  for (size_t n = 0; n < nodes; ++n) {
    out.Add("          ");
    out.Number(mesh.x[n]);
    out.Add(" ");
    out.Number(mesh.y[n]);
    out.Add(" ");
    out.Number(mesh.z[n]);
    out.Add("\n");
  }
  out.Add(
      "        </DataArray>\n"
      "      </Points>\n"
      "      <Cells>\n"
      "        <DataArray type=\"Int64\" Name=\"connectivity\" format=\"ascii\">\n");
  for (size_t e = 0; e < cells; ++e) {
    out.Add("         ");
    for (int v = 0; v < kNodesPerElement; ++v) {
      out.Add(" ");
      // Node numbers count from 1 in the mesh and from 0 in VTK.
      out.Number(int64_t{mesh.elemNodes[e * kNodesPerElement + static_cast<size_t>(kVtkFromLocal[v])]} - 1);
    }
    out.Add("\n");
  }
  out.Add(
      "        </DataArray>\n"
      "        <DataArray type=\"Int64\" Name=\"offsets\" format=\"ascii\">\n");
  for (size_t e = 0; e < cells; ++e) {
    out.Add(e % 10 == 0 ? "          " : " ");
    // An offset is where a cell ends in the connectivity list, not where it starts: with eight
    // nodes per element the first cell gives 8 and the second 16.
    out.Number(static_cast<int64_t>(e + 1) * kNodesPerElement);
    if (e % 10 == 9 || e + 1 == cells) out.Add("\n");
  }
  out.Add(
      "        </DataArray>\n"
      "        <DataArray type=\"UInt8\" Name=\"types\" format=\"ascii\">\n");
  const std::vector<int32_t> types(cells, kVtkHexahedron);
  Numbers(out, types.data(), cells, 20);
  out.Add(
      "        </DataArray>\n"
      "      </Cells>\n"
      "      <CellData Scalars=\"zone\">\n"
      "        <DataArray type=\"Int32\" Name=\"zone\" format=\"ascii\">\n");
  // The count comes from the mesh, not from the vector, so zones and each array's values must hold
  // at least `cells` entries.
  Numbers(out, zones.data(), cells, 20);
  for (const VtuCellArray& array : arrays) {
    // Each array first closes the element of the one before it; the closing text after the loop
    // ends the last one, which is "zone" when there are no arrays.
    out.Add(std::string("        </DataArray>\n        <DataArray type=\"") +
            (array.wide ? "Float64" : "Float32") + "\" Name=\"" + array.name + "\" format=\"ascii\">\n");
    if (array.wide) {
      Numbers(out, array.values.data(), cells, 4);
    } else {
      // Converting to float first keeps the text short: the float nearest 0.1, printed as a
      // double, would read 0.10000000149011612 instead of 0.1.
      std::vector<float> narrow(array.values.begin(), array.values.end());
      Numbers(out, narrow.data(), cells, 8);
    }
  }
  out.Add(
      "        </DataArray>\n"
      "      </CellData>\n"
      "    </Piece>\n"
      "  </UnstructuredGrid>\n"
      "</VTKFile>\n");
  // Add flushes only from 1 MiB on, so the remainder goes out here, and only then is out.error
  // final.
  out.Flush();
  if (toStandardOutput) {
    if (out.error != 0) return name + ": " + std::strerror(out.error);
    // Standard output cannot be staged, so the companion files are written only once all its text
    // has gone out.
    return together.empty() ? "" : WriteWholeFiles(together).reason;
  }
  const FileDescriptor staged(out.fd);
  if (out.error != 0) return name + ": " + std::strerror(out.error);
  std::vector<FileContent> files = {FileContent{name, {}, staged.Get()}};
  files.insert(files.end(), together.begin(), together.end());
  return WriteWholeFiles(files).reason;
}
