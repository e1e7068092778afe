// command.cpp - the checks before an export runs, the call, and what the
// program says after it: what happened on standard output, or why it
// failed (from the library's status) on standard error.
#include "command.h"

#include <cstdio>
#include <memory>

#include "preflight.h"
#include "report.h"
#include "varnel/inspect.h"

namespace gsltool {

std::string Args::userPath(const std::string& path) const {
  for (const varnel::StagedOutput& s : staged)
    if (s.path() == path) return s.target();
  return path;
}

varnel::Status Args::commitOutputs() {
  for (varnel::StagedOutput& s : staged)
    if (!s.commit())
      return varnel::failure(varnel::Failure::CannotCreate, varnel::Subject::Output, s.target());
  return {};
}

bool Command::has(Kind kind) const {
  for (const Param& p : params)
    if (p.kind == kind) return true;
  return false;
}

namespace {

bool isFile(Kind kind) {
  return kind != Kind::Area && kind != Kind::NewArea && kind != Kind::Text;
}

bool isWritten(Kind kind) {
  return kind == Kind::Edited || kind == Kind::Output;
}

// Why an export returned 0, in the user's words. `archive` is the argument
// in which areas are looked up or inserted (or kNone).
std::string whyFailed(const Command& command, const Args& args, std::size_t archive) {
  varnel::Status status = varnel::lastStatus();
  status.path = args.userPath(status.path);
  using varnel::Failure;
  switch (status.failure) {
    case Failure::AreaNotFound:
      // The library names the area it looked for, or the gob file that
      // held none.
      if (status.subject == varnel::Subject::Gob) return inQuotes(status.path) + " holds no area";
      if (archive != kNone)
        return "area " + inQuotes(status.path) + " not found in " + inQuotes(args[archive]);
      break;
    case Failure::AreaExists:
      if (archive != kNone)
        return "area " + inQuotes(status.path) + " is already present in " +
               inQuotes(args[archive]);
      break;
    case Failure::BadArgument:
      return status.path.empty() ? "invalid argument"
                                 : "invalid argument for " + inQuotes(status.path);
    case Failure::None:
    case Failure::NothingDone: {
      // The library recorded no reason: name the file the operation was about.
      const std::size_t subject = archive != kNone ? archive : args.values.size() - 1;
      return std::string(command.name) + " failed for " + inQuotes(args[subject]);
    }
    default:
      break;
  }
  return gsltool::describe(status);
}

// Everything that can be known before the export runs: the inputs, no file
// on both sides, the outputs, and the warnings (which --strict turns into a
// failure). On success the outputs are staged and the call paths set.
std::optional<int> preflight(const Command& command, Args& args) {
  const std::vector<Param>& params = command.params;
  for (std::size_t i = 0; i < params.size(); ++i) {
    varnel::Status problem;
    switch (params[i].kind) {
      case Kind::Archive:
      case Kind::Edited:
        problem = inputProblem(args[i], Input::Archive);
        break;
      case Kind::Gob:
        problem = inputProblem(args[i], Input::Gob);
        break;
      case Kind::Layout:
        problem = inputProblem(args[i], Input::Layout);
        break;
      case Kind::List:
        problem = inputProblem(args[i], Input::List);
        break;
      default:
        break;
    }
    if (!problem) return failWith(problem);
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    for (std::size_t j = i + 1; j < params.size(); ++j) {
      if (!isFile(params[i].kind) || !isFile(params[j].kind)) continue;
      if (!isWritten(params[i].kind) && !isWritten(params[j].kind)) continue;
      if (varnel::isSameFile(args[i], args[j]))
        return failWith(std::string(params[i].name) + " " + inQuotes(args[i]) + " and " +
                        params[j].name + " " + inQuotes(args[j]) + " are the same file");
    }
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].kind != Kind::Output) continue;
    if (const varnel::Status problem = outputProblem(args[i], args.force); !problem)
      return failWith(problem);
  }

  std::vector<std::string> warnings;
  std::vector<varnel::LayoutCheck> layouts;
  std::size_t objects = 0;  // the layouts of one command fill one list
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].kind != Kind::Layout) continue;
    layouts.push_back(varnel::checkLayout(args[i], objects));
    objects += layouts.back().objects;
    for (const std::string& line : warningLines(args[i], layouts.back())) warnings.push_back(line);
  }
  if (command.extraWarnings) command.extraWarnings(args, layouts, warnings);
  for (const std::string& w : warnings) warn(w);
  if (args.strict && !warnings.empty())
    return failWith(counted(warnings.size(), "warning", "warnings") +
                    " and --strict: nothing written");

  args.call = args.values;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].kind != Kind::Output) continue;
    args.staged.emplace_back(args[i]);
    args.call[i] = args.staged.back().path();
  }
  return std::nullopt;
}

// The name field of a directory entry holds 19 characters and a terminator.
CLI::Validator fitsNameField() {
  return CLI::Validator(
      [](const std::string& name) {
        return name.size() <= varnel::kLongestAreaName
                   ? std::string()
                   : "an area name has at most " + std::to_string(varnel::kLongestAreaName) +
                         " characters";
      },
      "");
}

}  // namespace

int oneOrZero(const Command& command, Args& args, std::size_t archive, int result,
              const std::function<std::string()>& done) {
  if (result == 0) return failWith(whyFailed(command, args, archive));
  if (const varnel::Status s = args.commitOutputs(); !s) return failWith(s);
  std::printf("%s\n", done().c_str());
  return kExitOk;
}

int counting(const Command& command, const Args& args, std::size_t archive, int count,
             const std::function<std::string(int)>& done) {
  const varnel::Failure f = varnel::lastStatus().failure;
  if (count == 0 && f != varnel::Failure::None && f != varnel::Failure::NothingDone)
    return failWith(whyFailed(command, args, archive));
  std::printf("%s\n", done(count).c_str());
  return kExitOk;
}

CLI::Option* positional(CLI::App* sub, const std::string& name, std::string& into,
                        const std::string& help) {
  return sub->add_option(name, into, help)->type_name("");
}

void addCommand(CLI::App& app, const Command& command, int& status) {
  CLI::App* sub = app.add_subcommand(command.name, command.summary);
  const std::string details = command.details;
  sub->footer((details.empty() ? std::string() : details + "\n") +
              "Library function: " + command.exportName);
  auto args = std::make_shared<Args>();
  args->values.resize(command.params.size());
  for (std::size_t i = 0; i < command.params.size(); ++i) {
    const Param& p = command.params[i];
    CLI::Option* option = positional(sub, p.name, args->values[i], p.help);
    if (!p.optional) option->required();
    if (p.kind == Kind::NewArea) option->check(fitsNameField());
    args->options.push_back(option);
  }
  if (command.has(Kind::Output))
    sub->add_flag("--force", args->force, "Replace an existing archive or layout with the output");
  if (command.has(Kind::Layout) || command.extraWarnings)
    sub->add_flag("--strict", args->strict, "Fail, writing nothing, on any warning");
  sub->callback([&status, args, command] {
    if (const auto failed = preflight(command, *args)) {
      status = *failed;
      return;
    }
    status = command.run(command, *args);
  });
}

}  // namespace gsltool
