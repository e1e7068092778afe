// single_area.h - the operations behind GSL_GetGob, GSL_AddGob and
// GSL_RemGob: one area extracted, inserted or removed (the lock is the
// caller's).
#pragma once

#include <string>

#include "operation.h"

namespace varnel {

Result getGob(const std::string& areaName, const std::string& gslPath, const std::string& gobPath);
Result addGob(const std::string& gobPath, const std::string& gslPath);
Result remGob(const std::string& areaName, const std::string& gslPath);

}  // namespace varnel
