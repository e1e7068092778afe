// inspect.cpp - the rules of an archive's structure, in one place: the
// structure check that lists every problem with its offset, and the damage
// rule that decides which archives the library refuses, are the same
// function in two modes. Also the listing of areas with their object counts.
#include "inspect.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "container.h"
#include "coordinates.h"
#include "platform.h"
#include "records.h"
#include "streams.h"

namespace varnel {

RuleEffect effectOf(Rule rule) {
  // damages, listed
  switch (rule) {
    case Rule::ShortFile:
    case Rule::DirectoryPastEnd:
    // Only the zero bytes that align the last area may be missing from a
    // file, never bytes that dataEnd or an area's lengths claim.
    case Rule::DataEndPastFile:
    case Rule::AreaPastFileEnd:
    case Rule::AreaStartsPastFile:
    // Layouts that an edit would destroy or turn into one it refuses.
    case Rule::DataEndInDirectory:
    case Rule::OffsetUnaligned:
    case Rule::AreaBeforeData:
    case Rule::AreaPastDataEnd:
    case Rule::SecondLengthPastRoom:
    case Rule::AreaOverlap:
    case Rule::EmptyAreaInside:
      return {true, true};
    case Rule::Magic:
    case Rule::DataEndShort:
    case Rule::LengthFieldsDiffer:
    case Rule::NameRepeats:
    case Rule::NameOutOfOrder:
    // The simulator looks areas up by a name of up to 19 characters; the
    // library reads such names as they are.
    case Rule::NameEmpty:
    case Rule::NameUnterminated:
    case Rule::GapCut:
    case Rule::GapNotZero:
    case Rule::UnusedBytes:
    case Rule::TrailingBytes:
      return {false, true};
  }
  return {};
}

bool Inspection::damaged() const {
  return std::any_of(findings.begin(), findings.end(),
                     [](const Finding& f) { return effectOf(f.rule).damages; });
}

std::vector<Finding> Inspection::listed() const {
  std::vector<Finding> out;
  for (const Finding& f : findings)
    if (effectOf(f.rule).listed) out.push_back(f);
  return out;
}

std::string printableName(std::string_view name) {
  std::string out;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F && byte != '\\') {
      out.push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(byte));
      out += hex;
    }
  }
  return out;
}

namespace {

std::string num(std::uint64_t n) {
  return std::to_string(n);
}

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

// What is known of an archive: its header and the directory entries that
// lie inside the file.
struct Facts {
  const GslHeader& header;
  const std::vector<DirEntry>& entries;
  std::uint64_t fileSize = 0;
};

// Applies the rules. In damage mode only the rules that damage an archive
// are applied, no text is made and the first finding ends the work; in full
// mode every rule is applied and every finding kept.
class Inspector {
 public:
  enum class Mode { Damage, Full };
  explicit Inspector(Mode mode) : mode_(mode) {}

  bool wants(Rule rule) const { return !done() && (mode_ == Mode::Full || effectOf(rule).damages); }
  bool done() const { return mode_ == Mode::Damage && damaged_; }
  bool damaged() const { return damaged_; }

  template <class Text>
  void file(Rule rule, std::uint64_t offset, Text&& text) {
    if (!wants(rule)) return;
    note(rule);
    if (mode_ == Mode::Full) findings_.push_back({rule, offset, std::nullopt, "", text()});
  }
  template <class Text>
  void entry(Rule rule, const Facts& facts, std::uint32_t index, Text&& text) {
    if (!wants(rule)) return;
    note(rule);
    if (mode_ == Mode::Full)
      findings_.push_back({rule, entryOffset(index), index, label(facts, index), text()});
  }
  static std::string label(const Facts& facts, std::uint32_t index) {
    return "entry " + num(index) + " (" + printableName(facts.entries[index].nameView()) + ")";
  }
  // In file order; findings at one offset in the order they were found.
  std::vector<Finding> sorted() {
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
    return std::move(findings_);
  }

 private:
  void note(Rule rule) {
    if (effectOf(rule).damages) damaged_ = true;
  }
  Mode mode_;
  bool damaged_ = false;
  std::vector<Finding> findings_;
};

// The names: not empty, terminated within their field, unique, and each
// sorting after the one before it.
void checkNames(const Facts& facts, Inspector& in) {
  const auto& entries = facts.entries;
  for (std::uint32_t i = 0; i < entries.size() && in.wants(Rule::NameEmpty); ++i) {
    const std::size_t length = entries[i].nameView().size();
    if (length == 0)
      in.entry(Rule::NameEmpty, facts, i, [] { return std::string("the area name is empty"); });
    else if (length > kLongestAreaName)
      in.entry(Rule::NameUnterminated, facts, i, [] {
        return "the area name fills all " + num(kLongestAreaName + 1) +
               " bytes of its field, with no terminating NUL";
      });
  }
  if (!in.wants(Rule::NameRepeats) && !in.wants(Rule::NameOutOfOrder)) return;
  // Names that ascend can neither repeat nor be out of order: the map of
  // every name is built only when they do not.
  if (namesAscend(entries)) return;
  std::map<std::string_view, std::uint32_t> firstWithName;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    const std::string_view name = entries[i].nameView();
    const auto [it, added] = firstWithName.emplace(name, i);
    const std::uint32_t first = it->second;
    if (!added) {
      in.entry(Rule::NameRepeats, facts, i, [&] { return "the name repeats entry " + num(first); });
    } else if (i > 0 && compareNames(entries[i - 1].nameView(), name) > 0) {
      in.entry(Rule::NameOutOfOrder, facts, i,
               [&] { return "the name sorts before that of " + Inspector::label(facts, i - 1); });
    }
  }
}

// Where each area lies: aligned, after the directory and its gap, and with
// both its lengths inside the file, inside dataEnd and inside the area's
// aligned room. Removal cuts an area's aligned room out of the file and
// moves what follows; shrinking the directory moves every area 32 bytes
// down; edits keep only the bytes before dataEnd and place new areas after
// it; the bytes after an area's room belong to the next one or are cut off
// when it becomes the last.
void checkBounds(const Facts& facts, Inspector& in) {
  const std::uint64_t len = facts.fileSize;
  const std::uint64_t dataEnd = facts.header.dataEnd;
  const std::uint64_t start0 = dataStart(facts.header.areaCount);
  for (std::uint32_t i = 0; i < facts.entries.size() && !in.done(); ++i) {
    const DirEntry& e = facts.entries[i];
    const std::uint64_t start = e.dataOffset;
    const std::uint64_t end = start + std::max(e.dataSize, e.dataSize2);
    const std::string by = e.dataSize2 > e.dataSize ? "by dataSize2 " : "";
    if (start % 32 != 0)
      in.entry(Rule::OffsetUnaligned, facts, i,
               [&] { return "dataOffset " + num(start) + " is not a multiple of 32"; });
    if (start < start0)
      in.entry(Rule::AreaBeforeData, facts, i, [&] {
        return "dataOffset " + num(start) + " lies before the data region at " + num(start0);
      });
    if (end == start && start > len) {
      in.entry(Rule::AreaStartsPastFile, facts, i, [&] {
        return "the area starts at " + num(start) + ", past the end of the file at " + num(len);
      });
    } else if (end > len) {
      in.entry(Rule::AreaPastFileEnd, facts, i, [&] {
        return by + "the area runs from " + num(start) + " to " + num(end) +
               ", past the end of the file at " + num(len);
      });
    } else if (end > dataEnd) {
      in.entry(Rule::AreaPastDataEnd, facts, i, [&] {
        return by + "the area runs from " + num(start) + " to " + num(end) + ", past dataEnd at " +
               num(dataEnd);
      });
    }
    if (e.dataSize2 > alignedRoom(e.dataSize))
      in.entry(Rule::SecondLengthPastRoom, facts, i, [&] {
        return "dataSize2 " + num(e.dataSize2) + " reaches past the " +
               num(alignedRoom(e.dataSize)) + " bytes of the area and its alignment";
      });
  }
}

// How the areas lie against each other in file order: none starts inside
// the bytes of another (an empty area may share another's start), and they
// are packed without gaps, nothing following the last one but the zero
// bytes that align it.
void checkPlacement(const Facts& facts, Inspector& in) {
  const auto& entries = facts.entries;
  const std::uint64_t start0 = dataStart(facts.header.areaCount);
  const std::uint64_t fileLength = facts.fileSize;
  if (!in.wants(Rule::AreaOverlap) && !in.wants(Rule::EmptyAreaInside) &&
      !in.wants(Rule::UnusedBytes) && !in.wants(Rule::TrailingBytes))
    return;
  // The areas that start inside the file, in file order, each with the
  // furthest end among it and those before it, and whose end that is: one
  // block for both, as every archive read is checked.
  struct Placed {
    std::uint32_t index;
    std::uint32_t reacher = 0;
    std::uint64_t reach = 0;
  };
  std::vector<Placed> fileOrder;
  std::vector<std::uint32_t> empty;
  fileOrder.reserve(entries.size());
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    const std::uint64_t start = entries[i].dataOffset;
    if (start < start0 || start > fileLength) continue;  // judged by checkBounds
    if (entries[i].dataSize == 0)
      empty.push_back(i);
    else if (start < fileLength)
      fileOrder.push_back({i});
  }
  // Areas that start together keep their directory order (no buffer, as
  // a stable sort would take).
  std::sort(fileOrder.begin(), fileOrder.end(), [&](const Placed& a, const Placed& b) {
    return entries[a.index].dataOffset < entries[b.index].dataOffset ||
           (entries[a.index].dataOffset == entries[b.index].dataOffset && a.index < b.index);
  });
  auto endOf = [&](std::uint32_t i) {
    return std::uint64_t{entries[i].dataOffset} + entries[i].dataSize;
  };
  auto insideText = [&](const char* what, std::uint32_t reacher) {
    return what + Inspector::label(facts, reacher) + ", whose data runs from " +
           num(entries[reacher].dataOffset) + " to " + num(endOf(reacher));
  };

  for (std::size_t k = 0; k < fileOrder.size(); ++k) {
    Placed& p = fileOrder[k];
    const std::uint32_t i = p.index;
    const std::uint64_t start = entries[i].dataOffset;
    const Placed* before = k == 0 ? nullptr : &fileOrder[k - 1];
    const std::uint64_t packedStart = before ? (before->reach + 31) & ~std::uint64_t{31} : start0;
    if (before && start < before->reach) {
      const std::uint32_t reacher = before->reacher;
      in.entry(Rule::AreaOverlap, facts, i,
               [&] { return insideText("the area overlaps ", reacher); });
    } else if (start > packedStart) {
      in.entry(Rule::UnusedBytes, facts, i, [&] {
        return num(start - packedStart) + " unused bytes lie before the area, from offset " +
               num(packedStart);
      });
    }
    if (!before || endOf(i) > before->reach) {
      p.reach = endOf(i);
      p.reacher = i;
    } else {
      p.reach = before->reach;
      p.reacher = before->reacher;
    }
  }
  for (std::uint32_t i : empty) {
    const std::uint64_t at = entries[i].dataOffset;
    // The last area that starts before this one, and the furthest reach so far.
    const auto before =
        std::partition_point(fileOrder.begin(), fileOrder.end(),
                             [&](const Placed& p) { return entries[p.index].dataOffset < at; });
    if (before == fileOrder.begin()) continue;
    const Placed& furthest = *(before - 1);
    const std::uint32_t reacher = furthest.reacher;
    if (at < furthest.reach)
      in.entry(Rule::EmptyAreaInside, facts, i,
               [&] { return insideText("the empty area lies inside ", reacher); });
  }
  // The last area may omit the zero bytes that would align its end.
  const std::uint64_t dataStop =
      fileOrder.empty() ? start0 : (fileOrder.back().reach + 31) & ~std::uint64_t{31};
  if (fileLength > dataStop)
    in.file(Rule::TrailingBytes, dataStop,
            [&] { return num(fileLength - dataStop) + " bytes follow the end of the data"; });
}

// Every rule that needs the header and the whole directory.
void checkDirectory(const Facts& facts, Inspector& in) {
  const std::uint64_t len = facts.fileSize;
  const std::uint32_t dataEnd = facts.header.dataEnd;
  if (dataEnd != len)
    in.file(dataEnd < len ? Rule::DataEndShort : Rule::DataEndPastFile, 16,
            [&] { return "dataEnd is " + num(dataEnd) + ", not the file length " + num(len); });
  // An area inserted after dataEnd would land inside the new directory.
  const std::uint64_t dirEnd = directoryEnd(facts.header.areaCount);
  if (dataEnd < dirEnd && dirEnd <= len)
    in.file(Rule::DataEndInDirectory, 16, [&] {
      return "dataEnd " + num(dataEnd) + " lies inside the header or directory, which end at " +
             num(dirEnd);
    });
  for (std::uint32_t i = 0; i < facts.entries.size() && in.wants(Rule::LengthFieldsDiffer); ++i) {
    const DirEntry& e = facts.entries[i];
    if (e.dataSize != e.dataSize2)
      in.entry(Rule::LengthFieldsDiffer, facts, i, [&] {
        return "the length fields differ: dataSize " + num(e.dataSize) + ", dataSize2 " +
               num(e.dataSize2);
      });
  }
  checkNames(facts, in);
}

}  // namespace

ArchiveProblem checkArchive(const Archive& a) {
  Inspector in(Inspector::Mode::Damage);
  const Facts facts{a.header, a.entries, a.fileSize};
  const std::uint64_t dirEnd = directoryEnd(a.header.areaCount);
  if (a.fileSize < kHeaderSize) {
    in.file(Rule::ShortFile, 0, [] { return std::string(); });
  } else if (dirEnd > a.fileSize) {
    in.file(Rule::DirectoryPastEnd, 12, [] { return std::string(); });
  } else {
    checkDirectory(facts, in);
    checkBounds(facts, in);
    if (dataStart(a.header.areaCount) > a.fileSize)
      in.file(Rule::GapCut, dirEnd, [] { return std::string(); });
    // The bytes of the gap are not read here: GapNotZero is listed only.
    checkPlacement(facts, in);
  }
  return in.damaged() ? ArchiveProblem::Damaged : ArchiveProblem::None;
}

std::optional<Inspection> inspectArchive(const std::string& path) {
  // Whatever opens an archive clears what writers that died left beside it.
  platform::removeStaleParts(path);
  auto stream = InStream::open(path);
  if (!stream) return std::nullopt;
  Inspection result;
  Inspector in(Inspector::Mode::Full);
  const std::uint64_t length = stream->size();
  if (length < kHeaderSize) {
    in.file(Rule::ShortFile, 0, [&] {
      return "the file is " + num(length) + " bytes long, shorter than the 24-byte header";
    });
    result.findings = in.sorted();
    return result;
  }

  std::uint8_t raw[kEntrySize];
  stream->read(raw, kHeaderSize);
  const GslHeader header = decodeHeader(raw);
  result.areaCount = header.areaCount;
  if (!std::equal(kMagic.begin(), kMagic.end(), raw))
    in.file(Rule::Magic, 0, [&] {
      return "the magic is " + hexBytes(raw, 8) + ", not \"BSGIAB3\" and a NUL byte";
    });

  const std::uint64_t dirEnd = directoryEnd(header.areaCount);
  const bool directoryFits = dirEnd <= length;
  if (!directoryFits)
    in.file(Rule::DirectoryPastEnd, 12, [&] {
      return "the directory of " + num(header.areaCount) + " entries ends at offset " +
             num(dirEnd) + ", past the end of the file at " + num(length);
    });

  // Only whole entries inside the file are read.
  std::vector<DirEntry> entries;
  const std::uint64_t readable =
      directoryFits ? header.areaCount : (length - kHeaderSize) / kEntrySize;
  entries.reserve(static_cast<std::size_t>(readable));
  for (std::uint64_t i = 0; i < readable; ++i) {
    stream->read(raw, kEntrySize);
    entries.push_back(decodeEntry(raw));
  }
  Facts facts{header, entries, length};
  checkDirectory(facts, in);

  // Without the whole directory there is no data region to measure against.
  if (directoryFits) {
    checkBounds(facts, in);
    std::uint8_t gap[kGapSize];
    if (dataStart(header.areaCount) > length) {
      in.file(Rule::GapCut, dirEnd,
              [] { return "the file ends inside the eight zero bytes after the directory"; });
    } else {
      stream->seek(dirEnd);
      stream->read(gap, kGapSize);
      if (std::any_of(gap, gap + kGapSize, [](std::uint8_t b) { return b != 0; }))
        in.file(Rule::GapNotZero, dirEnd,
                [] { return "the eight bytes after the directory are not all zero"; });
    }
    checkPlacement(facts, in);
  }
  if (stream->failed()) return std::nullopt;
  result.findings = in.sorted();
  return result;
}

Status listAreas(const std::string& path, std::vector<AreaSummary>& out) {
  out.clear();
  // Whatever opens an archive clears what writers that died left beside it.
  platform::removeStaleParts(path);
  auto in = InStream::open(path);
  if (!in) return failure(Failure::CannotOpen, Subject::Archive, path);
  Archive archive;
  if (Status s = archiveStatus(loadArchive(*in, archive), Subject::Archive, path); !s) return s;
  out.reserve(archive.entries.size());
  for (const DirEntry& entry : archive.entries) {
    // The records lie within the dataSize2 bytes that extraction copies.
    const std::uint64_t start = entry.dataOffset;
    RecordCursor records(*in, start, start + entry.dataSize, start + entry.dataSize2);
    std::uint64_t count = 0;
    while (records.next()) ++count;
    out.push_back({entry.nameText(), entry.dataOffset, entry.dataSize, count});
  }
  if (in->failed()) {
    out.clear();
    return failure(Failure::CannotOpen, Subject::Archive, path);
  }
  return {};
}

// ---------------------------------------------------- names in the directory

std::uint32_t gslAreaCount(const std::string& path) {
  auto in = InStream::open(path);
  if (!in) return 0;
  in->seek(12);
  return readU32LE(*in);
}

void gslAreaName(std::uint32_t index, const std::string& path, std::string& nameOut) {
  auto in = InStream::open(path);
  if (!in) return;
  in->seek(nameOffset(index));
  std::uint8_t raw[kNameSize];
  in->read(raw, kNameSize);
  nameOut = nameFieldText(raw);
}

void gslFirstAreaName(const std::string& path, std::string& nameOut) {
  gslAreaName(0, path, nameOut);
}

// ------------------------------------------------- the area of a position

std::string AreaFileName(double lat, double lon) {
  const std::int32_t h = truncLow32(lat * 1800 * kMetresPerArcSecondCodes);
  const std::uint32_t latBand = static_cast<std::uint32_t>(h) & 0xFFE000u;
  const std::int32_t c = truncLow32(4294967296.0 * lonPrime(lon) / 360);
  const std::uint32_t lonBand = static_cast<std::uint32_t>((c >> 21) * 2) & 0xFFFu;
  char name[16];
  std::snprintf(name, sizeof name, "%6.6x.gob", static_cast<unsigned>(latBand | lonBand));
  return name;
}

}  // namespace varnel
