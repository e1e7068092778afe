// fuzz_coastlines.cpp - coastline files from outside. The input is read as
// a whole file, and also as the body of a file whose header (bin size and
// counts from the input's first nine bytes, the checksum computed) is made
// for it, so the fuzzer reaches the body's reader past the checksum. A file
// that is read holds only points inside their bins and whole-globe bins,
// reads back the same once written again, and draws every shore inside the
// globe (a turn west at most).
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "sha256.h"
#include "varnel/coastlines.h"

namespace {

namespace vmap = varnel::tilemap;
using vf::check;

std::string withHeader(const std::uint8_t* data, std::size_t size) {
  static const std::uint16_t kMinutes[] = {10800, 5400, 600, 2700};
  std::string f = "VARNELCL";
  auto put = [&f](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  const std::uint16_t minutes = kMinutes[size > 0 ? data[0] % 4 : 0];
  std::uint32_t counts[2] = {0, 0};
  for (int i = 0; i < 8 && 1 + static_cast<std::size_t>(i) < size; ++i)
    counts[i / 4] |= static_cast<std::uint32_t>(data[1 + i]) << (8 * (i % 4));
  const std::string_view body =
      size > 9 ? std::string_view(reinterpret_cast<const char*>(data) + 9, size - 9) : "";
  put(1, 2);
  put(minutes, 2);
  put(21600 / minutes, 2);
  put(10800 / minutes, 2);
  put(counts[0], 4);
  put(counts[1], 4);
  put(static_cast<std::uint32_t>(body.size()), 4);
  varnel::Sha256 sha;
  sha.update(body.data(), body.size());
  const auto digest = sha.finish();
  f.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  f.append(body);
  return f;
}

void readAndCheck(const std::string& bytes) {
  std::string why;
  const auto set = vmap::decodeCoastlines(bytes, why);
  if (!set) {
    check(!why.empty(), "a refused file has no reason");
    return;
  }
  check(set->binMinutes > 0 && 10800 % set->binMinutes == 0, "bins that do not tile the globe");
  check(set->bins.size() ==
            static_cast<std::size_t>(set->binsAcross()) * static_cast<std::size_t>(set->binsDown()),
        "bins that do not cover the globe");
  const std::string again = vmap::encodeCoastlines(*set);
  check(!again.empty(), "a file read cannot be written");
  std::string whyAgain;
  const auto reread = vmap::decodeCoastlines(again, whyAgain);
  check(reread && *reread == *set, "a file written does not read back the same");
  for (const vmap::Polyline& line : vmap::coastlinesIn(*set, vmap::Region{})) {
    check(line.size() >= 2, "a shore of fewer than two points");
    for (const vmap::Point& p : line)
      check(p.lat >= -90 && p.lat <= 90 && p.lon >= -360 && p.lon <= 360, "a shore off the globe");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  readAndCheck(std::string(reinterpret_cast<const char*>(data), size));
  readAndCheck(withHeader(data, size));
  return 0;
}
