// coastline_file.cpp - the coastline file: a fixed header (magic, version,
// the bins' size, counts, the body's length and its SHA-256), then a body of
// unsigned LEB128 numbers: the source note, each bin's segment count, and
// each segment's flags, point count, first point and the steps between its
// points (zigzag-coded). docs/coastlines.md describes the layout.
#include <algorithm>
#include <cstring>
#include <memory>

#include "byte_order.h"
#include "platform.h"
#include "sha256.h"
#include "staged_write.h"
#include "streams.h"
#include "varnel/coastlines.h"
#include "virtual_file.h"

namespace varnel::tilemap {

namespace {

// Turns a set of coastline segments, grouped in equal bins over the globe, into checked bytes and
// back, and picks out the lines that meet a region. Loading finds a file, bounds its size, reads
// it whole, decodes it and converts the points of matching bins to degrees. The encoder and
// decoder walk the bins in the same order, first for the counts and then for the segments, so a
// change to one needs the same change in the other. Failures come back as an empty result or as a
// phrase that follows the file's path.
constexpr char kMagic[8] = {'V', 'A', 'R', 'N', 'E', 'L', 'C', 'L'};
// 8 bytes of magic, four 16-bit fields, three 32-bit fields and a 32-byte digest: 8 + 8 + 12 + 32
// = 60.
constexpr std::size_t kHeaderSize = 60;
// No real coastline file comes near this; a header claiming more is damaged
// rather than a reason to read that much.
constexpr std::uint32_t kMaxBody = 256u << 20;

// Seven bits a byte, lowest first, with the high bit set while more follow. 300 becomes AC 02: its
// low seven bits are 2C, marked with 80, and 2 is left.
void putVarint(std::string& out, std::uint32_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

// Interleaves the signs so that small steps either way stay short: 0, -1, 1, -2 become 0, 1, 2, 3.
std::uint32_t zigzag(int step) {
  return step < 0 ? static_cast<std::uint32_t>(-step) * 2 - 1
                  : static_cast<std::uint32_t>(step) * 2;
}

bool coversGlobe(const CoastlineSet& set) {
  // 10800 minutes are 180 degrees, so a size that divides it also divides the full turn. The range
  // is tested first, which keeps zero away from the remainder and from the bin counts.
  return set.binMinutes > 0 && set.binMinutes <= 10800 && 10800 % set.binMinutes == 0 &&
         set.bins.size() ==
             static_cast<std::size_t>(set.binsAcross()) * static_cast<std::size_t>(set.binsDown());
}

// Reads the body, every step bounded by its end.
class BodyReader {
 public:
  // Points into the caller's bytes without copying, so they must outlive the reader.
  explicit BodyReader(std::string_view bytes)
      : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  // A number of at most 32 bits in at most five bytes.
  bool number(std::uint32_t& v) {
    v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      if (p_ == end_) return false;
      const auto byte = static_cast<std::uint8_t>(*p_++);
      // Four bytes have given 28 bits, so the fifth may add four more. The test also refuses a
      // fifth byte that asks for a sixth.
      if (shift == 28 && byte > 0x0f) return false;  // more than 32 bits
      v |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  }
  bool text(std::size_t n, std::string& out) {
    // Compares with what is left instead of moving the pointer first, since a damaged length could
    // carry it far past the end.
    if (static_cast<std::size_t>(end_ - p_) < n) return false;
    out.assign(p_, n);
    p_ += n;
    return true;
  }
  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }

 private:
  const char* p_;
  const char* end_;
};

std::string damaged(const std::string& what) {
  return "is damaged: " + what;
}

std::string bytesFollow(std::size_t n, const char* what) {
  return n == 1 ? "1 byte follows " + std::string(what)
                : std::to_string(n) + " bytes follow " + what;
}

}  // namespace

// Returns an empty string for a set it refuses. That cannot be mistaken for a file, as even the
// smallest one has its 60-byte header.
std::string encodeCoastlines(const CoastlineSet& set) {
  if (!coversGlobe(set)) return {};
  // The body is built first because the header needs its length, counts and digest.
  std::string body;
  putVarint(body, static_cast<std::uint32_t>(set.source.size()));
  body += set.source;
  // Summed in 64 bits so that a total too large for its 32-bit header field is noticed below and
  // not wrapped.
  std::uint64_t segments = 0, points = 0;
  for (const auto& bin : set.bins) {
    putVarint(body, static_cast<std::uint32_t>(bin.size()));
    segments += bin.size();
  }
  for (const auto& bin : set.bins) {
    for (const CoastlineSegment& s : bin) {
      putVarint(body, s.flags);
      putVarint(body, static_cast<std::uint32_t>(s.points.size()));
      points += s.points.size();
      for (std::size_t k = 0; k < s.points.size(); ++k) {
        if (k == 0) {
          putVarint(body, s.points[0].x);
          putVarint(body, s.points[0].y);
        } else {
          // Neighbouring points lie close together, so steps are mostly shorter than positions.
          // From x = 100 to 97 the step -3 is written as 5, in one byte.
          putVarint(body, zigzag(s.points[k].x - s.points[k - 1].x));
          putVarint(body, zigzag(s.points[k].y - s.points[k - 1].y));
        }
      }
    }
  }
  if (segments > 0xffffffffu || points > 0xffffffffu || body.size() > kMaxBody) return {};

  std::uint8_t header[kHeaderSize] = {};
  std::memcpy(header, kMagic, sizeof kMagic);
  putU16LE(header + 8, kCoastlineFileVersion);
  putU16LE(header + 10, static_cast<std::uint32_t>(set.binMinutes));
  putU16LE(header + 12, static_cast<std::uint32_t>(set.binsAcross()));
  putU16LE(header + 14, static_cast<std::uint32_t>(set.binsDown()));
  putU32LE(header + 16, static_cast<std::uint32_t>(segments));
  putU32LE(header + 20, static_cast<std::uint32_t>(points));
  putU32LE(header + 24, static_cast<std::uint32_t>(body.size()));
  Sha256 sha;
  sha.update(body.data(), body.size());
  const auto digest = sha.finish();
  // The digest covers the body alone; the decoder checks the header's fields by comparing them
  // with each other and with the body.
  std::memcpy(header + 28, digest.data(), digest.size());
  return std::string(reinterpret_cast<const char*>(header), kHeaderSize) + body;
}

std::optional<CoastlineSet> decodeCoastlines(std::string_view bytes, std::string& why) {
  const auto* h = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // Comes before the comparison below, as an empty view may hold a null pointer.
  if (bytes.empty()) {
    why = "is empty";
    return std::nullopt;
  }
  // Compares as many bytes as there are, up to eight. A file cut to VARN therefore goes on to be
  // reported as truncated and not as another kind of file.
  if (std::memcmp(h, kMagic, std::min(bytes.size(), sizeof kMagic)) != 0) {
    why = "is no coastline file (it does not begin with VARNELCL)";
    return std::nullopt;
  }
  if (bytes.size() < kHeaderSize) {
    why = "is truncated: " + std::to_string(bytes.size()) + " bytes, shorter than its header";
    return std::nullopt;
  }
  const std::uint16_t version = getU16LE(h + 8);
  if (version != kCoastlineFileVersion) {
    why = "is a coastline file of version " + std::to_string(version) +
          "; this program reads version " + std::to_string(kCoastlineFileVersion);
    return std::nullopt;
  }
  const std::uint32_t bodySize = getU32LE(h + 24);
  // Bounding the claim first also keeps the sum of header and body within a 32-bit size_t.
  if (bodySize > kMaxBody) {
    why = damaged("its header claims " + std::to_string(bodySize) + " bytes");
    return std::nullopt;
  }
  const std::size_t whole = kHeaderSize + bodySize;
  if (bytes.size() < whole) {
    why =
        "is truncated: " + std::to_string(bytes.size()) + " of " + std::to_string(whole) + " bytes";
    return std::nullopt;
  }
  if (bytes.size() > whole) {
    why = damaged(bytesFollow(bytes.size() - whole, "its end"));
    return std::nullopt;
  }
  const std::string_view body = bytes.substr(kHeaderSize);
  Sha256 sha;
  sha.update(body.data(), body.size());
  // A match speaks for the body's bytes, not for the header or for sensible numbers, so the checks
  // below are still needed.
  if (const auto digest = sha.finish(); std::memcmp(h + 28, digest.data(), digest.size()) != 0) {
    why = damaged("its checksum does not match its contents");
    return std::nullopt;
  }

  CoastlineSet set;
  set.binMinutes = getU16LE(h + 10);
  // Zero is caught before the division. A size above 10800 fails too: 10800 % 20000 is 10800, not
  // 0.
  if (set.binMinutes == 0 || 10800 % set.binMinutes != 0) {
    why = damaged("bins of " + std::to_string(set.binMinutes) + " minutes do not tile the globe");
    return std::nullopt;
  }
  if (getU16LE(h + 12) != set.binsAcross() || getU16LE(h + 14) != set.binsDown()) {
    why = damaged("its bin counts do not match the bins' size");
    return std::nullopt;
  }
  const std::uint32_t segments = getU32LE(h + 16), points = getU32LE(h + 20);
  const std::size_t binCount =
      static_cast<std::size_t>(set.binsAcross()) * static_cast<std::size_t>(set.binsDown());
  // Every bin takes a byte, every segment two and every point two: counts
  // beyond that cannot be right, and nothing is reserved for them.
  if (binCount > body.size() || segments > body.size() / 2 || points > body.size() / 2) {
    why = damaged("its counts exceed its size");
    return std::nullopt;
  }

  BodyReader in(body);
  std::uint32_t n = 0;
  if (!in.number(n) || !in.text(n, set.source)) {
    why = damaged("its source note runs past its end");
    return std::nullopt;
  }
  set.bins.resize(binCount);
  std::uint64_t segmentsSeen = 0;
  for (auto& bin : set.bins) {
    if (!in.number(n)) {
      why = damaged("a bin's segment count cannot be read");
      return std::nullopt;
    }
    // segmentsSeen never passes segments, so the subtraction cannot wrap. Testing before the
    // resize keeps a damaged count from reserving memory beyond what the header's checked total
    // allows.
    if (n > segments - segmentsSeen) {
      why = damaged("its bins hold more segments than its header counts");
      return std::nullopt;
    }
    bin.resize(n);
    segmentsSeen += n;
  }
  if (segmentsSeen != segments) {
    why = damaged("its bins hold fewer segments than its header counts");
    return std::nullopt;
  }
  std::uint64_t pointsSeen = 0;
  // The second pass fills the segments sized above, in the order the encoder wrote them.
  for (auto& bin : set.bins) {
    for (CoastlineSegment& s : bin) {
      std::uint32_t flags = 0;
      // Flags may use ten bits, which also makes the cast to 16 bits below lossless.
      if (!in.number(flags) || flags > 0x3ff || !in.number(n)) {
        why = damaged("a segment's flags or length cannot be read");
        return std::nullopt;
      }
      // The same guard as for segments, again ahead of the resize.
      if (n > points - pointsSeen) {
        why = damaged("its segments hold more points than its header counts");
        return std::nullopt;
      }
      s.flags = static_cast<std::uint16_t>(flags);
      s.points.resize(n);
      pointsSeen += n;
      // Signed and 64 bits wide, so a huge first value or step is held exactly and then refused by
      // the range check, instead of wrapping into a valid position.
      std::int64_t x = 0, y = 0;
      for (std::uint32_t k = 0; k < n; ++k) {
        std::uint32_t a = 0, b = 0;
        if (!in.number(a) || !in.number(b)) {
          why = damaged("a segment's points run past its end");
          return std::nullopt;
        }
        if (k == 0) {
          x = a, y = b;
        } else {
          // Undoes zigzag: an odd 5 gives -2 - 1 = -3, an even 4 gives 2. The cast comes before
          // the minus because negating an unsigned value would wrap.
          x += (a & 1) ? -static_cast<std::int64_t>(a >> 1) - 1 : static_cast<std::int64_t>(a >> 1);
          y += (b & 1) ? -static_cast<std::int64_t>(b >> 1) - 1 : static_cast<std::int64_t>(b >> 1);
        }
        // Checked after each step, so the next one starts from a position within 16 bits.
        if (x < 0 || x > 0xffff || y < 0 || y > 0xffff) {
          why = damaged("a point lies outside its bin");
          return std::nullopt;
        }
        s.points[k] = {static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
      }
    }
  }
  if (pointsSeen != points) {
    why = damaged("its segments hold fewer points than its header counts");
    return std::nullopt;
  }
  // The numbers must use up the body exactly; bytes left over mean that counts and contents
  // disagree.
  if (in.left() != 0) {
    why = damaged(bytesFollow(in.left(), "its last segment"));
    return std::nullopt;
  }
  return set;
}

Status writeCoastlineFile(const std::string& path, const CoastlineSet& set) {
  const std::string bytes = encodeCoastlines(set);
  // Nothing is written for a set the encoder refuses, so a file already at the path is left alone.
  if (bytes.empty()) return failure(Failure::BadArgument, Subject::Output, path);
  VirtualFile v;
  v.appendBytes(std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
  FileSet none;
  return writeOutput(path, v, none);
}

// Segments come from bins that meet the region and are returned whole, not clipped, so lines may
// reach beyond its edges. A set that does not cover the globe gives no lines, which also keeps the
// bin index below in range.
std::vector<Polyline> coastlinesIn(const CoastlineSet& set, const Region& region) {
  std::vector<Polyline> lines;
  if (!coversGlobe(set)) return lines;
  const double size = set.binMinutes / 60.0;
  // How far a bin east of 0 degrees is moved to meet the region: a turn
  // west, not at all, or (1) it does not meet it.
  auto shiftInto = [&region](double west, double east) {
    for (double shift : {-360.0, 0.0}) {
      if (east + shift >= region.west && west + shift <= region.east) return shift;
    }
    return 1.0;
  };
  const int across = set.binsAcross(), down = set.binsDown();
  for (int row = 0; row < down; ++row) {
    // Rows run south from the pole: with bins of 600 minutes, or 10 degrees, row 0 spans 90 to 80.
    const double north = 90 - row * size, south = north - size;
    if (north < region.south || south > region.north) continue;
    for (int col = 0; col < across; ++col) {
      // Columns run east from 0 degrees. With 10-degree bins column 35 spans 350 to 360, and for a
      // region from -10 to 5 it is moved by -360 to span -10 to 0.
      const double west = col * size;
      const double shift = shiftInto(west, west + size);
      if (shift > 0) continue;
      for (const CoastlineSegment& s : set.bins[static_cast<std::size_t>(row) * across + col]) {
        if (s.level() > 2 || s.points.size() < 2) continue;  // sea and lake shores only
        Polyline line;
        line.reserve(s.points.size());
        // 0 and 65535 are the bin's two edges, so points on a shared edge meet across neighbouring
        // bins. x counts from the west and y from the south, although the rows count from the
        // north.
        for (const BinPoint& p : s.points)
          line.push_back({west + shift + p.x * size / 65535.0, south + p.y * size / 65535.0});
        lines.push_back(std::move(line));
      }
    }
  }
  return lines;
}

std::vector<std::string> coastlineFilePlaces() {
  const std::string folder = platform::programFolder();
  if (folder.empty()) return {};
  const char d = platform::pathDelimiter();
  // The file beside the program is preferred to the shared one. The name is joined on directly, so
  // this relies on the folder ending in a delimiter.
  return {folder + kCoastlineFileName,
          folder + ".." + d + "share" + d + "varnel" + d + kCoastlineFileName};
}

// A file given by name is the one tried, with no falling back to the usual places. Failures leave
// ok unset and put the reason in why.
CoastlineResult loadCoastlines(const Region& region, const std::string& file) {
  CoastlineResult r;
  std::string path = file;
  if (path.empty()) {
    const std::vector<std::string> places = coastlineFilePlaces();
    for (const std::string& p : places) {
      if (platform::isRegularFile(p)) {
        path = p;
        break;
      }
    }
    if (path.empty()) {
      r.why = "no coastline data at ";
      for (std::size_t i = 0; i < places.size(); ++i) r.why += (i == 0 ? "" : " or ") + places[i];
      if (places.empty()) r.why += "the program's folder (it cannot be found)";
      return r;
    }
  }
  auto in = InStream::open(path);
  // On some platforms a folder can be opened like a file, so opening alone does not prove there is
  // data to read.
  if (!in || !platform::isRegularFile(path)) {
    r.why = "no coastline data at " + path;
    return r;
  }
  // The header's claim is checked against the size before anything is
  // read, so a damaged file cannot make us read a huge one whole.
  const std::uint64_t size = in->size();
  if (size > kHeaderSize + std::uint64_t{kMaxBody}) {
    r.why = path + " " + damaged("it is " + std::to_string(size) + " bytes long");
    return r;
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // A short count is a failure as well, for instance when the file shrank after its size was
  // taken.
  if (in->read(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()) != bytes.size() ||
      in->failed()) {
    r.why = path + " cannot be read";
    return r;
  }
  std::string why;
  const std::optional<CoastlineSet> set = decodeCoastlines(bytes, why);
  if (!set) {
    r.why = path + " " + why;
    return r;
  }
  r.lines = coastlinesIn(*set, region);
  // A region without coastline is a success with no lines; callers tell it from a failure by ok.
  r.ok = true;
  return r;
}

}  // namespace varnel::tilemap
