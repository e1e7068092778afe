// last_status.cpp - the per-thread status that the exported functions leave
// for their callers: written here only, through setLastStatus().
#include "last_status.h"

namespace varnel {

namespace {
thread_local Status gStatus;
}

void setLastStatus(const Status& status) {
  gStatus = status;
}

const Status& lastStatus() {
  return gStatus;
}

}  // namespace varnel
