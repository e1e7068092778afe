// listing.cpp - gsltool list. The directory comes from the library's own
// archive reader, so list refuses exactly the archives that the operations
// refuse; the object counts are read from the area data in place.
#include "listing.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "container.h"
#include "report.h"
#include "status.h"

namespace gsltool {

namespace {

// An object record is its name and this many bytes: the name length, three
// positions of 2 + 6 bytes and three angles.
constexpr std::uint64_t kRecordFixed = 38;

struct AreaLine {
  std::string name;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint64_t objects = 0;
};

// The objects of one area, counted as the layout operations see them: they
// read the gob file that extraction writes, which holds the dataSize2 bytes
// at dataOffset (zero bytes where the archive ends early). A record may
// start anywhere before dataSize and is counted when it lies whole within
// those bytes; a zero name length ends the area. Unlike a layout, the count
// is not cut at 500 objects.
std::uint64_t countObjects(varnel::InStream& in, const varnel::DirEntry& entry) {
  const std::uint64_t areaEnd = entry.dataSize;
  const std::uint64_t copied = entry.dataSize2;
  std::uint64_t pos = 0;
  std::uint64_t count = 0;
  while (pos < areaEnd && pos + 2 <= copied) {
    in.seek(std::uint64_t{entry.dataOffset} + pos);
    std::uint8_t length[2];
    in.read(length, 2);
    const std::uint64_t nameLength = varnel::getU16LE(length);
    if (nameLength == 0 || pos + kRecordFixed + nameLength > copied) break;
    ++count;
    pos += kRecordFixed + nameLength;
  }
  return count;
}

void printText(const std::vector<AreaLine>& lines) {
  for (const AreaLine& line : lines) {
    std::printf("%-10s %10" PRIu32 " %10" PRIu32 " %7" PRIu64 "\n",
                printableName(line.name).c_str(), line.offset, line.size, line.objects);
  }
}

void printJson(const std::vector<AreaLine>& lines) {
  if (lines.empty()) {
    std::fputs("{\"areas\": []}\n", stdout);
    return;
  }
  std::fputs("{\"areas\": [\n", stdout);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const AreaLine& line = lines[i];
    std::printf("  {\"name\": %s, \"offset\": %" PRIu32 ", \"size\": %" PRIu32
                ", \"objects\": %" PRIu64 "}%s\n",
                jsonString(line.name).c_str(), line.offset, line.size, line.objects,
                i + 1 < lines.size() ? "," : "");
  }
  std::fputs("]}\n", stdout);
}

}  // namespace

int listArchive(const std::string& archivePath, ListFormat format) {
  varnel::Archive archive;
  switch (varnel::loadArchive(archivePath, archive)) {
    case varnel::ArchiveProblem::None:
      break;
    case varnel::ArchiveProblem::CannotOpen:
      return failWith(gsltool::describe({varnel::Failure::CannotOpen, archivePath}));
    case varnel::ArchiveProblem::Damaged:
      return failWith(gsltool::describe({varnel::Failure::Damaged, archivePath}));
  }
  auto in = varnel::InStream::open(archivePath);
  if (!in) return failWith(gsltool::describe({varnel::Failure::CannotOpen, archivePath}));

  std::vector<AreaLine> lines;
  lines.reserve(archive.entries.size());
  for (const varnel::DirEntry& entry : archive.entries) {
    lines.push_back({entry.nameText(), entry.dataOffset, entry.dataSize, countObjects(*in, entry)});
  }
  if (in->failed()) return failWith(gsltool::describe({varnel::Failure::CannotOpen, archivePath}));

  if (format == ListFormat::Json)
    printJson(lines);
  else
    printText(lines);
  return kExitOk;
}

}  // namespace gsltool
