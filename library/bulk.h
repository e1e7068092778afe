// bulk.h - merge and split of whole archives and list-driven edits.
#pragma once

#include <string>

namespace varnel {

// Cuts a line at its first CR or LF.
void cutLineEnd(std::string& line);

// The operations behind the bulk exports (lock and work files are the
// caller's). Results as the exports define them.
int mergeArchives(const std::string& sourcePath, const std::string& destinationPath);
int splitArchives(const std::string& sourcePath, const std::string& destinationPath);
int splitList(const std::string& listPath, const std::string& gslPath);
int extractList(const std::string& listPath, const std::string& sourcePath,
                const std::string& outputPath);

}  // namespace varnel
