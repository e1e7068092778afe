// The ledger's two texts are written by hand, without building a JSON
// document first: they must be the very text the JSON library writes for
// the same document, for names of every byte, and read back as written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "ledger_internal.h"

namespace {

namespace lg = varnel::ledger;
using nlohmann::json;

json addonsDocument(const std::vector<lg::Addon>& addons) {
  json out = json::array();
  for (const lg::Addon& a : addons) {
    json addon = {
        {"name", lg::nameAsText(a.name)}, {"installed", a.installedAt}, {"adopted", a.adopted}};
    if (a.orderGuessed) addon["orderGuessed"] = true;
    out.push_back(std::move(addon));
  }
  return out;
}

json stackDocument(const lg::Stack& stack) {
  json layers = json::array();
  for (const lg::Layer& l : stack.layers)
    layers.push_back({{"owner", l.isStock() ? json(nullptr) : json(lg::nameAsText(l.owner))},
                      {"digest", l.digest},
                      {"size", l.size}});
  json area = {{"layers", std::move(layers)}};
  if (stack.stockUnknown) area["stockUnknown"] = true;
  return area;
}

class Names {
 public:
  explicit Names(unsigned seed) : rng_(seed) {}
  // Names of printable characters, and of any byte at all: quotes,
  // backslashes, control characters, bytes above 127.
  std::string name() {
    std::string s;
    const bool anyByte = rng_() % 3 == 0;
    for (unsigned n = 1 + rng_() % 12; n > 0; --n)
      s.push_back(static_cast<char>(anyByte ? rng_() % 256 : 'a' + rng_() % 26));
    return s + ".gsl";
  }
  std::string digest() {
    static const char kHex[] = "0123456789abcdef";
    std::string d;
    for (int i = 0; i < 64; ++i) d.push_back(kHex[rng_() % 16]);
    return d;
  }
  bool chance(unsigned percent) { return rng_() % 100 < percent; }
  unsigned below(unsigned n) { return static_cast<unsigned>(rng_() % n); }

  // The stack of an area that holds more than its stock content: one add-on
  // or more over the stock content, or over content never known.
  lg::Stack stack(const std::vector<lg::Addon>& addons) {
    lg::Stack s;
    s.stockUnknown = chance(20);
    if (!s.stockUnknown) s.layers.push_back({"", digest(), below(100000)});
    for (unsigned n = 1 + below(3); n > 0; --n)
      s.layers.push_back({addons[below(static_cast<unsigned>(addons.size()))].name, digest(),
                          chance(10) ? 0u : below(4000000000u)});
    return s;
  }
  std::vector<lg::Addon> addons() {
    std::vector<lg::Addon> out;
    for (unsigned n = below(4); n > 0; --n)
      out.push_back(
          {name(), "2026-12-16T09:0" + std::to_string(n) + ":00Z", chance(50), chance(30)});
    return out;
  }

 private:
  std::mt19937 rng_;
};

TEST(LedgerTexts, AreWhatTheJsonLibraryWritesAndReadBackAsWritten) {
  Names g(20261216);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    lg::State state;
    state.addons = g.addons();
    for (unsigned n = state.addons.empty() ? 0 : g.below(8); n > 0; --n)
      state.stacks[g.name()] = g.stack(state.addons);
    std::map<std::string, lg::Layer> stock;
    for (unsigned n = g.below(5); n > 0; --n) stock[g.name()] = {"", g.digest(), g.below(9000)};
    state.stock = lg::StockTable::fromLayers(stock);
    const std::string archive = g.name(), layout = round % 2 ? "layout-0123456789abcdef.txt" : "";

    json stacks = json::object();
    for (const auto& [name, stack] : state.stacks)
      stacks[lg::nameAsText(name)] = stackDocument(stack);
    json doc = {{"format", "varnel install ledger"},
                {"version", 1},
                {"archive", lg::nameAsText(archive)},
                {"digest", "SHA-256 of each area's two length fields (little-endian) and its data"},
                {"addons", addonsDocument(state.addons)},
                {"stacks", std::move(stacks)},
                {"stock",
                 {{"file", "stock-0123456789abcdef.txt"},
                  {"areas", state.stock.size()},
                  {"bytes", state.stock.text().size()}}}};
    if (!layout.empty()) doc["layout"] = {{"file", layout}, {"bytes", 4242}};
    const std::string manifest =
        lg::manifestText(state, archive, "stock-0123456789abcdef.txt", layout, 4242);
    EXPECT_EQ(manifest, doc.dump(1) + "\n");
    auto read = lg::parseManifest(manifest);
    ASSERT_TRUE(read.has_value());
    read->state.stock = state.stock;  // a table of its own, named by the manifest
    EXPECT_EQ(lg::manifestText(read->state, archive, "stock-0123456789abcdef.txt", layout, 4242),
              manifest);

    lg::Journal journal;
    journal.addons = state.addons;
    for (const auto& [name, stack] : state.stacks) {
      journal.stacks[name] = g.chance(30) ? std::nullopt : std::optional<lg::Stack>(stack);
      journal.expect[name] = g.chance(30) ? std::nullopt : std::optional<std::string>(g.digest());
    }
    json jstacks = json::object(), expect = json::object();
    for (const auto& [name, stack] : journal.stacks)
      jstacks[lg::nameAsText(name)] = stack ? stackDocument(*stack) : json(nullptr);
    for (const auto& [name, digest] : journal.expect)
      expect[lg::nameAsText(name)] = digest ? json(*digest) : json(nullptr);
    const json jdoc = {{"format", "varnel install journal"},       {"version", 1},
                       {"operation", "install \"a\\b\".gsl"},      {"expect", std::move(expect)},
                       {"addons", addonsDocument(journal.addons)}, {"stacks", std::move(jstacks)}};
    const std::string text = lg::journalText(journal, "install \"a\\b\".gsl");
    EXPECT_EQ(text, jdoc.dump(1) + "\n");
    const auto back = lg::parseJournal(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(lg::journalText(*back, "install \"a\\b\".gsl"), text);
  }
}

}  // namespace
