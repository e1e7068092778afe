// fuzz_list.cpp - a list file from outside through removal by list and
// extraction by list, both on the fixed archive. A name is a line of exactly
// ten characters once cut at its first CR or LF; removal takes out exactly
// the listed areas, and extraction builds a well-formed archive of the
// listed areas up to the first name that is missing or repeated.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "varnel/varnel.h"

namespace {

using vf::Areas;
using vf::Bytes;
using vf::check;

std::vector<std::string> listedNames(const Bytes& text) {
  std::vector<std::string> names;
  for (std::string line : vf::textPieces(text)) {
    line = line.substr(0, line.find_first_of("\r\n"));
    if (line.size() == 10) names.push_back(line);
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vf::Run run;
  static const Bytes fixed = vf::fixedArchive();
  static const Areas fixedAreas = vt::areasOf(fixed);
  static const std::string listPath = vf::file("input.lst");
  static const std::string sourcePath = vf::file("source.gsl");
  static const std::string targetPath = vf::file("target.gsl");
  static const std::string outputPath = vf::file("out.gsl");

  const Bytes input = vf::bytesOf(data, size);
  vf::writeFile(listPath, input);
  vf::writeFile(sourcePath, fixed);
  const std::vector<std::string> names = listedNames(input);

  // Removal by list: always 0; the archive loses exactly the listed areas,
  // and is not rewritten at all when it holds none of them.
  {
    vf::writeFile(targetPath, fixed);
    std::string list = listPath, target = targetPath;
    check(GSL_Split_List(list.data(), target.data()) == 0, "removal by list returned non-zero");
    Areas expected = fixedAreas;
    for (const auto& n : names) expected.erase(n);
    const Bytes after = vf::readFile(targetPath);
    if (expected.size() == fixedAreas.size()) {
      check(after == fixed, "removal by list of no held area changed the archive");
    } else {
      check(vf::wellFormed(after), "removal by list broke the archive");
      check(vt::areasOf(after) == expected, "removal by list took the wrong areas");
    }
  }

  // Extraction by list.
  {
    vf::removeFile(outputPath);
    const int r = GSL_Extract_List(listPath.c_str(), sourcePath.c_str(), outputPath.c_str());
    if (names.empty()) {
      check(r == 0 && !vf::fileExists(outputPath), "extraction of an empty list wrote output");
    } else if (fixedAreas.count(names.front()) == 0) {
      check(r == 0 && vf::fileExists(outputPath) && vf::readFile(outputPath).empty(),
            "extraction of a missing first area did not leave an empty output");
    } else {
      Areas placed;
      int result = 1;
      for (const auto& n : names) {
        if (fixedAreas.count(n) == 0 || placed.count(n) != 0) {
          result = 0;
          break;
        }
        placed[n] = fixedAreas.at(n);
      }
      check(r == result, "extraction by list gave the wrong result");
      const Bytes out = vf::readFile(outputPath);
      check(vf::wellFormed(out), "extraction by list wrote a broken archive");
      check(vt::areasOf(out) == placed, "extraction by list placed the wrong areas");
    }
  }

  check(vf::readFile(listPath) == input && vf::readFile(sourcePath) == fixed,
        "an operation changed one of its sources");
  // The edited archive keeps its lock file beside it.
  std::vector<std::string> left = {"input.lst", "source.gsl", "target.gsl", "target.gsl.lock"};
  if (vf::fileExists(outputPath)) left.insert(left.begin() + 1, "out.gsl");
  check(vf::filesLeft() == left, "an operation left a file behind");
  return 0;
}
