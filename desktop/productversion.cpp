// productversion.cpp - version words and their text.
#include "productversion.h"

#include <QStringList>

namespace varnel::desktop {

ProductVersion makeVersion(unsigned a, unsigned b, unsigned c, unsigned d) {
  return {((a & 0xFFFFu) << 16) | (b & 0xFFFFu), ((c & 0xFFFFu) << 16) | (d & 0xFFFFu)};
}

QString versionText(ProductVersion v) {
  // The minor number is not shown; the second word reads as one number.
  return QString::number(v.ms >> 16) + QStringLiteral(".00.") +
         QString::number(static_cast<std::int32_t>(v.ls));
}

std::optional<ProductVersion> parseDottedVersion(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('.'));
  if (parts.isEmpty() || parts.size() > 4) return std::nullopt;
  unsigned n[4] = {0, 0, 0, 0};
  for (qsizetype i = 0; i < parts.size(); ++i) {
    bool ok = false;
    const uint value = parts[i].toUInt(&ok);
    if (!ok || value > 0xFFFF || parts[i].startsWith(QLatin1Char('+'))) return std::nullopt;
    n[i] = value;
  }
  return makeVersion(n[0], n[1], n[2], n[3]);
}

}  // namespace varnel::desktop
