// inspect.h - the library's side of the rules of an archive's structure
// (varnel/inspect.h is the programs' side): the damage rule that decides
// which archives the edits refuse.
#pragma once

#include "container.h"
#include "varnel/inspect.h"

namespace varnel {

// The problem that makes an archive one the edits cannot work with, or
// None: the rules that effectOf() marks as damage, applied to a directory
// that has been read.
ArchiveProblem checkArchive(const Archive& a);

}  // namespace varnel
