// result.h - what an operation behind an export returns: the export's int
// result and why it failed (for some results of 0, nothing failed).
#pragma once

#include <utility>

#include "varnel/status.h"

namespace varnel {

struct Result {
  int value = 0;
  Status status;
};

inline Result failed(Status status) {
  return Result{0, std::move(status)};
}

}  // namespace varnel
