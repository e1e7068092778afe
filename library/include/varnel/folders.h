// varnel/folders.h - finding the default archive and the custom archives beside it.
#pragma once

#include <string>
#include <vector>

namespace varnel {

inline constexpr const char* kDefaultArchiveName = "cfs2.gsl";

// True when name equals "cfs2.gsl" without regard to ASCII letter case.
bool isDefaultArchiveName(const std::string& name);
// The default archive in a folder ("" = current folder; otherwise ending in
// the path delimiter): an existing file named "cfs2.gsl" in any letter
// case, as a file system that ignores case would find it; folder +
// "cfs2.gsl" when there is none.
std::string defaultArchivePath(const std::string& folder);
// The custom archives of a folder: regular files whose names end in ".gsl"
// in any letter case, the default archive excluded, sub-folders never;
// names only, sorted without regard to case as a Windows search returns
// them. A file that is the default archive under another name (a symbolic
// or hard link to it) is not listed.
std::vector<std::string> customArchives(const std::string& folder);
// Removes from a folder the part files that writers which died (a crash, a
// kill) left beside their targets: new archives never renamed into place.
// A program calls it when it lists the folder.
void clearStaleParts(const std::string& folder);

}  // namespace varnel
