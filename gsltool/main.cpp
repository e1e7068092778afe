// gsltool - every operation of the GSL archive library from a terminal:
// one subcommand per operation. Exit status 0 on success, 1 when an
// operation fails, 2 on bad usage.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "report.h"
#include "subcommands.h"

#ifndef GSLTOOL_VERSION
#error "GSLTOOL_VERSION must be defined by the build"
#endif

namespace {

// The text of a parse error, and the subcommand whose help to point to.
int usageError(const CLI::App& app, const CLI::ParseError& error) {
  const CLI::App* where = &app;
  for (const CLI::App* sub : app.get_subcommands()) where = sub;
  std::string message = error.what();
  if (where == &app) {
    // Before any subcommand, a word that is none is the likeliest mistake.
    const std::vector<std::string> rest = app.remaining();
    if (!rest.empty()) {
      const std::string& word = rest.front();
      message = (word.size() > 1 && word[0] == '-' ? "unknown option " : "unknown subcommand ") +
                gsltool::inQuotes(word);
    } else if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
      message = "a subcommand is required";
    }
  }
  const std::string help =
      where == &app ? "gsltool --help" : "gsltool " + where->get_name() + " --help";
  std::fprintf(stderr, "gsltool: error: %s\nRun '%s' for more information.\n", message.c_str(),
               help.c_str());
  return gsltool::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"gsltool - the operations of the GSL scenery archive library, one subcommand each.",
               "gsltool"};
  app.get_formatter()->label("REQUIRED", "");
  app.get_formatter()->column_width(24);
  app.set_version_flag("--version", std::string("gsltool ") + GSLTOOL_VERSION,
                       "Print the version and exit");
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.require_subcommand(1);
  app.footer(
      "Run 'gsltool SUBCOMMAND --help' for the arguments of one subcommand.\n"
      "Exit status: 0 on success, 1 when an operation fails, 2 on bad usage.");

  int status = gsltool::kExitOk;
  // In the order that the help lists them.
  gsltool::setupList(app, status);
  gsltool::setupCheck(app, status);
  gsltool::setupCheckLayout(app, status);
  gsltool::setupExports(app, status);
  gsltool::setupAreaName(app, status);
  gsltool::setupMap(app, status);
  gsltool::setupLedgerCommands(app, status);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version end the parse with a success code.
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(error);
    return usageError(app, error);
  }
  std::fflush(stdout);
  return std::ferror(stdout) ? gsltool::failWith("cannot write to standard output") : status;
}
