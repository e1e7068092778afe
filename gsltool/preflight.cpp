// preflight.cpp - the checks that gsltool makes before an operation.
#include "preflight.h"

#include <cstdio>

#include "report.h"
#include "varnel/file_checks.h"
#include "varnel/status.h"

namespace gsltool {

varnel::Status cannotOpen(const std::string& path, varnel::Subject subject) {
  return varnel::failure(varnel::Failure::CannotOpen, subject, path);
}

namespace {

varnel::Subject subjectOf(Input input) {
  switch (input) {
    case Input::Archive:
      return varnel::Subject::Archive;
    case Input::Gob:
      return varnel::Subject::Gob;
    case Input::Layout:
      return varnel::Subject::Layout;
    case Input::List:
      return varnel::Subject::List;
  }
  return varnel::Subject::None;
}

}  // namespace

varnel::Status inputProblem(const std::string& path, Input input) {
  const varnel::FileKind kind = varnel::fileKind(path);
  using varnel::FileKind;
  const varnel::Subject subject = subjectOf(input);
  if (kind == FileKind::Missing || kind == FileKind::Folder || kind == FileKind::Unreadable)
    return cannotOpen(path, subject);
  switch (input) {
    case Input::Archive:
      if (kind != FileKind::Archive)
        return refusal(subject, path,
                       inQuotes(path) + " is not a GSL archive (no BSGIAB3 signature)");
      break;
    case Input::Gob:
      if (kind != FileKind::Archive)
        return refusal(subject, path, inQuotes(path) + " is not a gob file (no BSGIAB3 signature)");
      break;
    case Input::Layout:
    case Input::List: {
      const char* what = input == Input::Layout ? "layout text" : "a list file";
      if (kind == FileKind::Archive)
        return refusal(subject, path, inQuotes(path) + " is a GSL archive, not " + what);
      if (kind == FileKind::Binary)
        return refusal(subject, path, inQuotes(path) + " is not " + what + ": it holds NUL bytes");
      break;
    }
  }
  return {};
}

varnel::Status outputProblem(const std::string& path, bool force) {
  const varnel::FileKind kind = varnel::fileKind(path);
  const varnel::Subject output = varnel::Subject::Output;
  if (kind == varnel::FileKind::Folder)
    return varnel::failure(varnel::Failure::CannotCreate, output, path);
  if (force) return {};
  if (kind == varnel::FileKind::Archive)
    return refusal(output, path, inQuotes(path) + " is a GSL archive; give --force to replace it");
  if (varnel::isLayoutText(path))
    return refusal(output, path, inQuotes(path) + " is a layout; give --force to replace it");
  return {};
}

std::vector<std::string> warningLines(const std::string& path, const varnel::LayoutCheck& check) {
  std::vector<std::string> lines;
  for (const varnel::LayoutWarning& w : check.warnings) {
    lines.push_back(path + (w.line == 0 ? std::string() : ":" + std::to_string(w.line)) + ": " +
                    w.text);
  }
  return lines;
}

void warn(const std::string& message) {
  std::fflush(stdout);  // keeps the order of the two streams on a terminal
  std::fprintf(stderr, "gsltool: warning: %s\n", message.c_str());
}

}  // namespace gsltool
