// fuzz_manifest.cpp - ledger.json from outside through both of the ledger's
// readers of it: the stream reader that the programs use and the document
// reader kept as its reference. Whatever the stream reader accepts, the
// document reader accepts too and reads alike: the same state, the same
// stock table and layout record with the same sizes, compared through the
// manifest text written from each. The stream reader may refuse more (what
// no writer of ours makes), never less.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "ledger_internal.h"

namespace {

namespace lg = varnel::ledger;
using vf::check;

// What a reader made of the manifest, as one text: the manifest written
// from it (the archive's name is not part of what is read) and the size of
// the stock table, which the manifest text does not carry.
std::string readAs(const lg::Manifest& m) {
  return lg::manifestText(m.state, "cfs2.gsl", m.stockFile, m.layoutFile, m.layoutBytes) + "\n" +
         std::to_string(m.stockBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto stream = lg::parseManifest(text);
  if (!stream) return 0;
  const auto document = lg::parseManifestDocument(text);
  check(document.has_value(), "the stream reader accepts a manifest the document reader refuses");
  check(readAs(*stream) == readAs(*document), "the two manifest readers read it differently");
  return 0;
}
