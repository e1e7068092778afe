// skerrow - removes the areas of a custom archive from the default archive
// (or from the archive named second) and reports what happened.
#include <cstdio>
#include <cstring>
#include <string>

#include "varnel/folders.h"
#include "varnel/status.h"
#include "varnel/varnel.h"

namespace {

const char kSeparator[] = "=================================================\n";

// The file name part of a path: the text after its last '/' or '\'.
std::string fileNamePart(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The answers to --help and --version, from which the manual page is made.
// Only as the one argument: any other argument is an archive path.
bool answeredOption(const char* option) {
  if (std::strcmp(option, "--help") == 0) {
    std::fputs(
        "Usage: skerrow SOURCE [DESTINATION]\n"
        "Removes the gob areas that the custom GSL archive SOURCE holds from the\n"
        "archive DESTINATION, by default cfs2.gsl in the current folder (found in\n"
        "any letter case), and reports what it did on standard output. SOURCE may\n"
        "not be the default archive itself.\n"
        "\n"
        "Options:\n"
        "  --help     print this help and exit\n"
        "  --version  print the version and exit\n"
        "Either counts as an option only when it is the one argument.\n"
        "\n"
        "Exit status: the number of areas removed (255 for more than 255); 0 when\n"
        "nothing was removed, and the report then names the file that could not\n"
        "be read.\n",
        stdout);
    return true;
  }
  if (std::strcmp(option, "--version") == 0) {
    std::fputs("skerrow " SKERROW_VERSION "\n", stdout);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && answeredOption(argv[1])) return 0;
  if (argc < 2) {
    std::fputs("Varnel\nYou must at least specify a source GSL File\n", stdout);
    return 0;
  }
  const std::string source = argv[1];
  std::fputs(kSeparator, stdout);
  std::string destination;
  if (argc < 3) {
    std::fputs("No destination specified - Assuming \"CFS2.GSL\"\n", stdout);
    destination = varnel::defaultArchivePath("");
  } else {
    destination = argv[2];
  }
  std::printf("Source data file - %s\n", source.c_str());
  std::printf("Destination file - %s\n", destination.c_str());

  const std::string name = fileNamePart(source);
  if (varnel::isDefaultArchiveName(name)) {
    std::printf(
        "************\n*  Error!  *\n************\nYou are not allowed to remove the GSL file\n"
        "%s from the default CFS2 GSL\n",
        name.c_str());
    return 0;
  }

  std::fputs("Removing Data...........\n", stdout);
  std::fflush(stdout);
  const int n = GSL_Split(source.c_str(), destination.c_str());
  if (n != 0) {
    std::printf("%s removed Successfully\n", source.c_str());
  } else {
    std::printf(
        "************\n*  Error!  *\n************\nProblem removing %s\nPlease check your "
        "parameters\n",
        source.c_str());
    const varnel::Status& status = varnel::lastStatus();
    if (varnel::isFileProblem(status.failure))
      std::printf("%s\n", varnel::describe(status).c_str());
  }
  std::printf("%d Gob areas removed\n", n);
  std::fputs(kSeparator, stdout);
  // An exit status holds eight bits on POSIX: larger counts stay non-zero.
  return n > 255 ? 255 : n;
}
