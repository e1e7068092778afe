// check.cpp - gsltool check. Unlike the library's readers, which refuse a
// damaged archive, this reader takes any file apart and reports every
// problem it finds, so it trusts no count or offset from the file: only
// directory entries that lie wholly inside the file are read, and nothing is
// allocated from a claimed size.
#include "check.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "container.h"
#include "report.h"
#include "status.h"

namespace gsltool {

namespace {

struct Problem {
  std::uint64_t offset = 0;  // of the header field, directory entry or bytes at fault
  std::string entry;         // "entry 3 (00a0b1.gob)", or empty for the file as a whole
  std::string text;
};

std::string num(std::uint64_t n) {
  return std::to_string(n);
}

std::string entryLabel(std::uint32_t index, const std::vector<varnel::DirEntry>& entries) {
  return "entry " + num(index) + " (" + printableName(entries[index].nameText()) + ")";
}

class Findings {
 public:
  explicit Findings(const std::vector<varnel::DirEntry>& entries) : entries_(entries) {}
  void file(std::uint64_t offset, std::string text) {
    problems_.push_back({offset, "", std::move(text)});
  }
  void entry(std::uint32_t index, std::string text) {
    problems_.push_back({entryOffset(index), entryLabel(index, entries_), std::move(text)});
  }
  // In file order; problems at one offset in the order they were found.
  std::vector<Problem> sorted() {
    std::stable_sort(problems_.begin(), problems_.end(),
                     [](const Problem& a, const Problem& b) { return a.offset < b.offset; });
    return problems_;
  }
  static std::uint64_t entryOffset(std::uint64_t index) {
    return varnel::kHeaderSize + std::uint64_t{varnel::kEntrySize} * index;
  }

 private:
  const std::vector<varnel::DirEntry>& entries_;
  std::vector<Problem> problems_;
};

std::string hexBytes(const std::uint8_t* bytes, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned>(bytes[i]));
    if (i > 0) out += ' ';
    out += b;
  }
  return out;
}

// The names: unique, and each sorting after the one before it.
void checkNames(const std::vector<varnel::DirEntry>& entries, Findings& findings) {
  std::map<std::string, std::uint32_t> firstWithName;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    const std::string name = entries[i].nameText();
    auto [it, added] = firstWithName.emplace(name, i);
    if (!added) {
      findings.entry(i, "the name repeats entry " + num(it->second));
    } else if (i > 0 && varnel::compareNames(entries[i - 1].nameText(), name) > 0) {
      findings.entry(i, "the name sorts before that of " + entryLabel(i - 1, entries));
    }
  }
}

// Where the areas lie: aligned, inside the data region and the file, and
// packed one after the other in file order without overlap. An area of no
// bytes occupies nothing, so only its alignment and its place inside the
// file matter.
void checkPlacement(const std::vector<varnel::DirEntry>& entries, std::uint64_t dataStart,
                    std::uint64_t fileLength, Findings& findings) {
  std::vector<std::uint32_t> fileOrder;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    const varnel::DirEntry& e = entries[i];
    const std::uint64_t start = e.dataOffset;
    const std::uint64_t end = start + e.dataSize;
    if (start % 32 != 0) findings.entry(i, "dataOffset " + num(start) + " is not a multiple of 32");
    if (e.dataSize > 0 && start < dataStart)
      findings.entry(
          i, "dataOffset " + num(start) + " lies before the data region at " + num(dataStart));
    if (end > fileLength)
      findings.entry(i, "the area runs from " + num(start) + " to " + num(end) +
                            ", past the end of the file at " + num(fileLength));
    if (e.dataSize > 0 && start >= dataStart && start < fileLength) fileOrder.push_back(i);
  }
  std::stable_sort(fileOrder.begin(), fileOrder.end(), [&](std::uint32_t a, std::uint32_t b) {
    return entries[a].dataOffset < entries[b].dataOffset;
  });

  std::uint64_t reach = dataStart;  // end of the data that lies furthest so far
  std::optional<std::uint32_t> reacher;
  for (std::uint32_t i : fileOrder) {
    const std::uint64_t start = entries[i].dataOffset;
    const std::uint64_t end = start + entries[i].dataSize;
    const std::uint64_t packedStart = (reach + 31) & ~std::uint64_t{31};
    if (reacher && start < reach) {
      const varnel::DirEntry& r = entries[*reacher];
      findings.entry(i, "the area overlaps " + entryLabel(*reacher, entries) +
                            ", whose data runs from " + num(r.dataOffset) + " to " +
                            num(std::uint64_t{r.dataOffset} + r.dataSize));
    } else if (start > packedStart) {
      findings.entry(i, num(start - packedStart) +
                            " unused bytes lie before the area, from offset " + num(packedStart));
    }
    if (end > reach) {
      reach = end;
      reacher = i;
    }
  }
  // The last area may omit the zero bytes that would align its end.
  const std::uint64_t dataStop = reacher ? (reach + 31) & ~std::uint64_t{31} : dataStart;
  if (fileLength > dataStop)
    findings.file(dataStop, num(fileLength - dataStop) + " bytes follow the end of the data");
}

// Reads and checks one archive; nullopt when it cannot be read.
std::optional<std::vector<Problem>> inspect(const std::string& path, std::uint32_t& areaCount) {
  auto in = varnel::InStream::open(path);
  if (!in) return std::nullopt;
  std::vector<varnel::DirEntry> entries;
  Findings findings(entries);
  const std::uint64_t length = in->size();
  if (length < varnel::kHeaderSize) {
    findings.file(0, "the file is " + num(length) + " bytes long, shorter than the 24-byte header");
    return findings.sorted();
  }

  std::uint8_t raw[varnel::kEntrySize];
  in->read(raw, varnel::kHeaderSize);
  const varnel::GslHeader header = varnel::decodeHeader(raw);
  areaCount = header.areaCount;
  if (!std::equal(varnel::kMagic.begin(), varnel::kMagic.end(), raw))
    findings.file(0, "the magic is " + hexBytes(raw, 8) + ", not \"BSGIAB3\" and a NUL byte");

  const std::uint64_t directoryEnd = Findings::entryOffset(header.areaCount);
  const bool directoryFits = directoryEnd <= length;
  if (!directoryFits)
    findings.file(12, "the directory of " + num(header.areaCount) + " entries ends at offset " +
                          num(directoryEnd) + ", past the end of the file at " + num(length));
  if (header.dataEnd != length)
    findings.file(16, "dataEnd is " + num(header.dataEnd) + ", not the file length " + num(length));

  // Only whole entries inside the file are read.
  const std::uint64_t readable =
      directoryFits ? header.areaCount : (length - varnel::kHeaderSize) / varnel::kEntrySize;
  entries.reserve(static_cast<std::size_t>(readable));
  for (std::uint64_t i = 0; i < readable; ++i) {
    in->read(raw, varnel::kEntrySize);
    entries.push_back(varnel::decodeEntry(raw));
  }

  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    const varnel::DirEntry& e = entries[i];
    if (e.dataSize != e.dataSize2)
      findings.entry(i, "the length fields differ: dataSize " + num(e.dataSize) + ", dataSize2 " +
                            num(e.dataSize2));
  }
  checkNames(entries, findings);

  // Without the whole directory there is no data region to measure against.
  if (directoryFits) {
    const std::uint64_t dataStart = directoryEnd + 8;
    if (dataStart > length) {
      findings.file(directoryEnd, "the file ends inside the eight zero bytes after the directory");
    } else {
      std::uint8_t gap[8];
      in->seek(directoryEnd);
      in->read(gap, 8);
      if (std::any_of(gap, gap + 8, [](std::uint8_t b) { return b != 0; }))
        findings.file(directoryEnd, "the eight bytes after the directory are not all zero");
    }
    checkPlacement(entries, dataStart, length, findings);
  }
  if (in->failed()) return std::nullopt;
  return findings.sorted();
}

}  // namespace

int checkArchives(const std::vector<std::string>& archivePaths) {
  int status = kExitOk;
  for (const std::string& path : archivePaths) {
    std::uint32_t areaCount = 0;
    const auto problems = inspect(path, areaCount);
    if (!problems) {
      failWith(gsltool::describe({varnel::Failure::CannotOpen, path}));
      status = kExitFailed;
      continue;
    }
    for (const Problem& p : *problems) {
      const std::string where = p.entry.empty() ? "" : p.entry + " ";
      std::printf("%s: %sat offset %s: %s\n", path.c_str(), where.c_str(), num(p.offset).c_str(),
                  p.text.c_str());
    }
    if (problems->empty()) {
      std::printf("%s: ok, %s\n", path.c_str(), counted(areaCount, "area", "areas").c_str());
    } else {
      std::printf("%s: %s\n", path.c_str(),
                  counted(problems->size(), "problem", "problems").c_str());
      status = kExitFailed;
    }
  }
  return status;
}

}  // namespace gsltool
