// listing.h - gsltool list: the areas of an archive in directory order.
#pragma once

#include <string>

namespace gsltool {

enum class ListFormat { Text, Json };

// Prints one line (or one JSON object) per area: name, data offset, size
// and object count. Returns the exit status.
int listArchive(const std::string& archivePath, ListFormat format);

}  // namespace gsltool
