// layout_to_gob.h - layouts back to gob areas, merges of gobs and layouts,
// and a layout put straight into an archive.
#pragma once

#include <string>

#include "operation.h"

namespace varnel {

// The operations behind GSL_Lay2Gob, GSL_Lays2Gob, GSL_Merge_Gobs,
// GSL_Merge_Layouts and GSL_Insert_Layout (lock and work files are the
// caller's). Every output is written only after all inputs were read.
Result lay2Gob(const std::string& layoutPath, const std::string& gobPath);
Result lays2Gob(const std::string& firstLayoutPath, const std::string& secondLayoutPath,
                const std::string& gobPath);
// Output first, as the export takes it.
Result mergeGobs(const std::string& outputGobPath, const std::string& firstGobPath,
                 const std::string& secondGobPath);
Result mergeLayouts(const std::string& firstLayoutPath, const std::string& secondLayoutPath,
                    const std::string& outputLayoutPath);
// Replaces the archive's area of the layout's name with the layout's area,
// or adds it. All or nothing: on failure the archive is as it was.
Result insertLayout(const std::string& gslPath, const std::string& layoutPath);

}  // namespace varnel
