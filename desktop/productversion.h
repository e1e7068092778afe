// productversion.h - a file's product version a.b.c.d as the two 32-bit
// words of a version record, and the text the About dialog shows for it.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace varnel::desktop {

struct ProductVersion {
  std::uint32_t ms = 0;  // a * 65536 + b
  std::uint32_t ls = 0;  // c * 65536 + d
};

ProductVersion makeVersion(unsigned a, unsigned b, unsigned c, unsigned d);
// The major number, ".00.", then the whole second word as a signed
// decimal: 2.0.0.7 gives "2.00.7", 1.2.3.4 gives "1.00.196612".
QString versionText(ProductVersion v);
// "6.4.2" and the like: one to four dot-separated numbers, missing ones 0.
std::optional<ProductVersion> parseDottedVersion(const QString& text);

}  // namespace varnel::desktop
