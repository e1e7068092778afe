// reference_editing.cpp - the literal, byte-at-a-time edits.
#include "support/reference_editing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace ref {

namespace {

struct Header {
  std::uint8_t raw[24];
  std::uint32_t get(int off) const {
    return raw[off] | (raw[off + 1] << 8) | (raw[off + 2] << 16) |
           (static_cast<std::uint32_t>(raw[off + 3]) << 24);
  }
  void set(int off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) raw[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
};

struct Entry {
  std::uint8_t raw[32];
  std::uint32_t get(int off) const {
    return raw[off] | (raw[off + 1] << 8) | (raw[off + 2] << 16) |
           (static_cast<std::uint32_t>(raw[off + 3]) << 24);
  }
  void set(int off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) raw[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::string name() const {
    const char* p = reinterpret_cast<const char*>(raw + 12);
    return std::string(p, strnlen(p, 20));
  }
};

void readRaw(FILE* f, std::uint8_t* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    int c = std::fgetc(f);
    out[i] = c == EOF ? 0 : static_cast<std::uint8_t>(c);
  }
}

// Copies [from, to) of `in` to `out`, a byte at a time; past the end: zeros.
void copyRange(FILE* in, std::uint64_t from, std::uint64_t to, FILE* out) {
  if (to <= from) return;
  std::fseek(in, static_cast<long>(from), SEEK_SET);
  for (std::uint64_t i = from; i < to; ++i) {
    int c = std::fgetc(in);
    std::fputc(c == EOF ? 0 : c, out);
  }
}

int cmpNames(const std::string& a, const std::string& b) {
  return std::strcmp(a.c_str(), b.c_str());
}

bool copyFile(const std::string& from, const std::string& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) return false;
  FILE* out = std::fopen(to.c_str(), "wb");
  if (!out) {
    std::fclose(in);
    return false;
  }
  int c;
  while ((c = std::fgetc(in)) != EOF) std::fputc(c, out);
  std::fclose(in);
  std::fclose(out);
  return true;
}

std::string nameAt(const std::string& path, std::uint32_t i) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::fseek(f, static_cast<long>(36 + 32 * i), SEEK_SET);
  std::uint8_t raw[20];
  readRaw(f, raw, 20);
  std::fclose(f);
  const char* p = reinterpret_cast<const char*>(raw);
  return std::string(p, strnlen(p, 20));
}

std::uint32_t areaCount(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::fseek(f, 12, SEEK_SET);
  std::uint8_t raw[4];
  readRaw(f, raw, 4);
  std::fclose(f);
  return raw[0] | (raw[1] << 8) | (raw[2] << 16) | (static_cast<std::uint32_t>(raw[3]) << 24);
}

}  // namespace

int getGob(const std::string& name, const std::string& gsl, const std::string& gob) {
  FILE* in = std::fopen(gsl.c_str(), "rb");
  FILE* out = std::fopen(gob.c_str(), "wb");
  if (!in || !out) {
    if (in) std::fclose(in);
    if (out) std::fclose(out);
    return 0;
  }
  Header h;
  readRaw(in, h.raw, 24);
  int result = 0;
  for (std::uint32_t i = 0; i < h.get(12); ++i) {
    Entry e;
    readRaw(in, e.raw, 32);
    if (cmpNames(e.name(), name) != 0) continue;
    const std::uint32_t offset = e.get(0);
    e.set(0, 64);
    Header t;
    std::memcpy(t.raw, "BSGIAB3", 8);
    t.set(8, 100);
    t.set(12, 1);
    t.set(16, e.get(8) + 64);
    t.set(20, 0x0A00);
    std::fwrite(t.raw, 1, 24, out);
    std::fwrite(e.raw, 1, 32, out);
    for (int z = 0; z < 8; ++z) std::fputc(0, out);
    copyRange(in, offset, std::uint64_t{offset} + e.get(8), out);
    result = 1;
    break;
  }
  std::fclose(in);
  std::fclose(out);
  return result;
}

int addGob(const std::string& gob, const std::string& gsl, const std::string& work) {
  const std::string body = work + "staging.hed", staged = work + "staging.gsl";
  FILE* in = std::fopen(gsl.c_str(), "rb");
  FILE* g = std::fopen(gob.c_str(), "rb");
  FILE* b = std::fopen(body.c_str(), "wb");
  if (!in || !g || !b) {
    for (FILE* f : {in, g, b})
      if (f) std::fclose(f);
    return 0;
  }
  Header discard, h;
  readRaw(g, discard.raw, 24);
  readRaw(in, h.raw, 24);
  Entry n;
  readRaw(g, n.raw, 32);
  const std::string newName = n.name();
  // A gob is refused when its file does not hold the area's bytes, or when
  // the second length reaches past the area's aligned room.
  std::fseek(g, 0, SEEK_END);
  const std::uint64_t gobLength = static_cast<std::uint64_t>(std::ftell(g));
  if (gobLength < 64ull + n.get(4) || n.get(8) > ((n.get(4) + 31ull) & ~31ull)) {
    for (FILE* f : {in, g, b}) std::fclose(f);
    return 0;
  }
  bool written = false;
  int result = 1;
  const std::uint32_t count = h.get(12);
  // A name held anywhere in the directory, sorted or not, refuses the gob.
  for (std::uint32_t i = 0; i < count; ++i) {
    Entry e;
    readRaw(in, e.raw, 32);
    if (e.name() == newName) result = 0;
  }
  std::fseek(in, 24, SEEK_SET);
  for (std::uint32_t i = 0; i < count && result == 1; ++i) {
    Entry e;
    readRaw(in, e.raw, 32);
    int cmp = written ? 1 : cmpNames(newName, e.name());
    if (cmp == 0) {
      result = 0;
      break;
    }
    if (cmp < 0) {
      n.set(0, (h.get(16) + 63) & ~31u);
      std::fwrite(n.raw, 1, 32, b);
      written = true;
    }
    e.set(0, e.get(0) + 32);
    std::fwrite(e.raw, 1, 32, b);
  }
  if (result == 1) {
    if (!written) {
      n.set(0, (h.get(16) + 63) & ~31u);
      std::fwrite(n.raw, 1, 32, b);
    }
    const std::uint64_t areaStart = n.get(0) >= 32 ? n.get(0) - 32 : 0;
    copyRange(in, 24 + 32ull * count, areaStart, b);
    copyRange(g, 64, 64ull + n.get(4), b);
    // A longer second length reaches into the area's alignment bytes,
    // which are written too.
    for (std::uint32_t i = n.get(4); i < n.get(8); ++i) std::fputc(0, b);
  }
  std::fclose(in);
  std::fclose(g);
  std::fclose(b);
  if (result == 0) return 0;
  b = std::fopen(body.c_str(), "rb");
  FILE* s = std::fopen(staged.c_str(), "wb");
  h.set(16, n.get(0) + std::max(n.get(4), n.get(8)));
  h.set(12, count + 1);
  std::fwrite(h.raw, 1, 24, s);
  int c;
  while ((c = std::fgetc(b)) != EOF) std::fputc(c, s);
  std::fclose(b);
  std::fclose(s);
  copyFile(staged, gsl);
  return 1;
}

int remGob(const std::string& name, const std::string& gsl, const std::string& work) {
  const std::string body = work + "staging.hed", staged = work + "staging.gsl";
  FILE* in = std::fopen(gsl.c_str(), "rb");
  if (!in) return 0;
  Header h;
  readRaw(in, h.raw, 24);
  std::fseek(in, 0, SEEK_END);
  const std::uint64_t length = static_cast<std::uint64_t>(std::ftell(in));
  std::fseek(in, 24, SEEK_SET);
  const std::uint32_t count = h.get(12);
  long k = -1;
  std::uint32_t r = 0, s = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    Entry e;
    readRaw(in, e.raw, 32);
    if (cmpNames(e.name(), name) == 0) {
      k = i;
      r = e.get(0);
      s = e.get(4);
      break;
    }
  }
  if (k < 0) {
    std::fclose(in);
    return 0;
  }
  const std::uint32_t a = (s + 31) & ~31u;
  FILE* b = std::fopen(body.c_str(), "wb");
  std::fseek(in, 24, SEEK_SET);
  bool reachesEnd = false;
  for (std::uint32_t j = 0; j < count; ++j) {
    Entry e;
    readRaw(in, e.raw, 32);
    std::uint32_t off = e.get(0);
    if (r < off) off -= a;
    off -= 32;
    e.set(0, off);
    if (static_cast<long>(j) != k) {
      std::fwrite(e.raw, 1, 32, b);
    } else {
      reachesEnd = std::uint64_t{r} + s >= length;
    }
  }
  const std::uint64_t dirEnd = 24 + 32ull * count;
  copyRange(in, dirEnd, r, b);
  copyRange(in, std::uint64_t{r} + a, h.get(16), b);
  const auto kept = static_cast<std::uint32_t>(24 + std::ftell(b));
  std::fclose(in);
  std::fclose(b);
  b = std::fopen(body.c_str(), "rb");
  FILE* st = std::fopen(staged.c_str(), "wb");
  // dataEnd is the length of what is kept. Lowering it by the area's length
  // (or aligned length) gives the same except after a last area followed by
  // only part of its alignment bytes.
  h.set(16, h.get(16) - (reachesEnd ? s + 32 : a + 32));
  if (h.get(16) != kept) h.set(16, kept);
  h.set(12, count - 1);
  std::fwrite(h.raw, 1, 24, st);
  int c;
  while ((c = std::fgetc(b)) != EOF) std::fputc(c, st);
  std::fclose(b);
  std::fclose(st);
  copyFile(staged, gsl);
  return 1;
}

int merge(const std::string& source, const std::string& destination, const std::string& work) {
  const std::string gob = work + "staging0.tmp";
  const std::uint32_t n = areaCount(source);
  int inserted = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::string name = nameAt(source, i);
    if (!getGob(name, source, gob)) continue;
    remGob(name, destination, work);
    inserted += addGob(gob, destination, work);
  }
  return inserted;
}

int split(const std::string& source, const std::string& destination, const std::string& work) {
  const std::string gob = work + "staging0.tmp";
  const std::uint32_t n = areaCount(source);
  int removed = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::string name = nameAt(source, i);
    if (!getGob(name, source, gob)) continue;
    removed += remGob(name, destination, work);
  }
  return removed;
}

namespace {
template <class F>
void eachListName(const std::string& list, F&& f) {
  FILE* in = std::fopen(list.c_str(), "r");
  if (!in) return;
  char line[256];
  while (std::fgets(line, 255, in)) {
    char* cut = std::strpbrk(line, "\r\n");
    if (cut) *cut = 0;
    if (std::strlen(line) == 10 && !f(std::string(line))) break;
  }
  std::fclose(in);
}
}  // namespace

void splitList(const std::string& list, const std::string& gsl, const std::string& work) {
  eachListName(list, [&](const std::string& name) {
    remGob(name, gsl, work);
    return true;
  });
}

int extractList(const std::string& list, const std::string& source, const std::string& output,
                const std::string& work) {
  const std::string gob = work + "staging0.tmp";
  int result = 0;
  bool first = true;
  eachListName(list, [&](const std::string& name) {
    if (first) {
      first = false;
      result = getGob(name, source, output);
    } else {
      result = getGob(name, source, gob);
      if (result) result = addGob(gob, output, work);
    }
    return result != 0;
  });
  return result;
}

}  // namespace ref
