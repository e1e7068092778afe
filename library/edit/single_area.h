// single_area.h - the operations behind GSL_GetGob, GSL_AddGob and
// GSL_RemGob: one area extracted, inserted or removed (the lock is the
// caller's).
#pragma once

#include <functional>
#include <string>

#include "operation.h"
#include "streams.h"

namespace varnel {

Result getGob(const std::string& areaName, const std::string& gslPath, const std::string& gobPath);
// The same; `read` sees the gob file's bytes before they are written, so a
// composite operation takes what it needs from memory while the gob file
// is still written as extraction writes it.
Result getGob(const std::string& areaName, const std::string& gslPath, const std::string& gobPath,
              const std::function<void(InStream&)>& read);
Result addGob(const std::string& gobPath, const std::string& gslPath);
Result remGob(const std::string& areaName, const std::string& gslPath);

}  // namespace varnel
