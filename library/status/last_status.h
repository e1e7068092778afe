// last_status.h - where the exported functions leave the status of their
// call for lastStatus() (varnel/status.h); nothing else in the library
// writes it.
#pragma once

#include "varnel/status.h"

namespace varnel {

void setLastStatus(const Status& status);

}  // namespace varnel
