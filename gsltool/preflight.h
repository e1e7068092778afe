// preflight.h - what gsltool checks before an operation touches any file:
// that every input can be read and is what the operation takes, that no
// output would replace an archive or a layout by mistake, and the warnings
// about layout text that the library's readers take without a word.
#pragma once

#include <string>
#include <vector>

#include "varnel/layout_check.h"
#include "varnel/status.h"

namespace gsltool {

enum class Input { Archive, Gob, Layout, List };

// Why `path` cannot serve as this input (CannotOpen, or a refusal naming
// what the file is instead), or ok when it can.
varnel::Status inputProblem(const std::string& path, Input input);
// Why `path` must not be written as an output, or ok when it may: a folder
// (CannotCreate), or (unless `force`) an existing archive or layout.
varnel::Status outputProblem(const std::string& path, bool force);

// The warnings about one layout, each "FILE:LINE: text" (or "FILE: text" for
// the file as a whole).
std::vector<std::string> warningLines(const std::string& path, const varnel::LayoutCheck& check);

// The failure to open `path` as a file of that kind (CannotOpen).
varnel::Status cannotOpen(const std::string& path, varnel::Subject subject);

// Writes "gsltool: warning: <message>" to standard error.
void warn(const std::string& message);

}  // namespace gsltool
