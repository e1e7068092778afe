// bulk.h - merge and split of whole archives and list-driven edits.
#pragma once

#include <string>

#include "operation.h"

namespace varnel {

// Cuts a line at its first CR or LF.
void cutLineEnd(std::string& line);

// The operations behind the bulk exports (lock and work files are the
// caller's). Results as the exports define them.
Result mergeArchives(const std::string& sourcePath, const std::string& destinationPath);
Result splitArchives(const std::string& sourcePath, const std::string& destinationPath);
Result splitList(const std::string& listPath, const std::string& gslPath);
Result extractList(const std::string& listPath, const std::string& sourcePath,
                   const std::string& outputPath);

}  // namespace varnel
