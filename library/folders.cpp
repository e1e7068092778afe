// folders.cpp - the default archive and the custom archives of a folder.
#include "varnel/folders.h"

#include <algorithm>

#include "platform.h"

namespace varnel {

namespace {

// Finds the archives of a folder, matching names without regard to ASCII case. defaultArchivePath
// picks the default one, and customArchives uses that result to leave out links to it. Folder
// strings are joined to names as they stand, so a non-empty folder must already end with its
// separator.
char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool endsWithGsl(const std::string& name) {
  return name.size() >= 4 && equalsNoCase(name.substr(name.size() - 4), ".gsl");
}

}  // namespace

bool isDefaultArchiveName(const std::string& name) {
  return equalsNoCase(name, kDefaultArchiveName);
}

std::string defaultArchivePath(const std::string& folder) {
  std::string exact = folder + kDefaultArchiveName;
  // The exact spelling wins over variants that differ in case.
  if (platform::isRegularFile(exact)) return exact;
  std::vector<std::string> matches;
  for (const auto& e : platform::listFolder(folder)) {
    if (!e.isDirectory && isDefaultArchiveName(e.name)) matches.push_back(e.name);
  }
  // With no match the exact path is still returned, so a result does not prove that the file
  // exists.
  if (matches.empty()) return exact;
  std::sort(matches.begin(), matches.end());  // a stable choice when several differ in case
  return folder + matches.front();
}

std::vector<std::string> customArchives(const std::string& folder) {
  std::vector<std::string> names;
  const std::string defaultArchive = defaultArchivePath(folder);
  for (const auto& e : platform::listFolder(folder)) {
    // Drops every case variant of the default name, not just the one defaultArchivePath chose.
    if (e.isDirectory || !endsWithGsl(e.name) || isDefaultArchiveName(e.name)) continue;
    const std::string path = folder.empty() ? e.name : folder + e.name;
    if (!platform::isRegularFile(path)) continue;
    // The default archive under another name: a link to it.
    if (platform::sameFile(path, defaultArchive)) continue;
    names.push_back(e.name);
  }
  // Folded order first, then length, then raw bytes, so names equal but for case keep a fixed
  // order: "A.gsl" comes before "a.gsl" because 65 < 97.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      char ca = upper(a[i]), cb = upper(b[i]);
      if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  });
  return names;
}

void clearStaleParts(const std::string& folder) {
  platform::removeStalePartsIn(folder);
}

}  // namespace varnel
