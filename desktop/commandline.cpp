// commandline.cpp - argument handling with QCommandLineParser.
#include "commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

namespace varnel::desktop {

namespace {

void describe(QCommandLineParser& parser) {
  parser.setApplicationDescription(QStringLiteral(
      "Adds the gob areas of custom GSL files to the default archive cfs2.gsl, or removes\n"
      "them from it. Without FOLDER it works on the folder that holds the program when\n"
      "cfs2.gsl is there, else on the folder chosen last, else it asks for one."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("FOLDER"),
                               QStringLiteral("The simulator's GSL folder to work on (a file "
                                              "in it stands for the folder)."),
                               QStringLiteral("[FOLDER]"));
}

int fail(const QString& message) {
  std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
               qPrintable(message));
  return 1;
}

}  // namespace

bool asksForTextOnly(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    for (const char* flag : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
      if (std::strcmp(argv[i], flag) == 0) return true;
    }
  }
  return false;
}

std::optional<int> readCommandLine(const QStringList& arguments, QString& programFolder) {
  QCommandLineParser parser;
  describe(parser);
  if (!parser.parse(arguments)) return fail(parser.errorText());
  if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
    std::fputs(qPrintable(parser.helpText()), stdout);
    return 0;
  }
  if (parser.isSet(QStringLiteral("version"))) {
    std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                qPrintable(QCoreApplication::applicationVersion()));
    return 0;
  }
  const QStringList positional = parser.positionalArguments();
  if (positional.size() > 1) return fail(QStringLiteral("only one FOLDER may be given"));
  programFolder.clear();
  if (positional.isEmpty()) return std::nullopt;

  // A file stands for the folder it lies in: the desktop hands over the
  // file that "Open with" was chosen on, such as cfs2.gsl itself.
  const QFileInfo given(positional.front());
  if (!given.exists()) return fail(QStringLiteral("'%1' is not a folder").arg(positional.front()));
  const QFileInfo folder(given.isDir() ? given.absoluteFilePath() : given.absolutePath());
  programFolder = QDir::toNativeSeparators(folder.absoluteFilePath());
  if (!programFolder.endsWith(QDir::separator())) programFolder += QDir::separator();
  return std::nullopt;
}

}  // namespace varnel::desktop
