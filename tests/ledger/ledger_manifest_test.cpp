// The ledger's two texts are written by hand, without building a JSON
// document first: they must be the very text the JSON library writes for
// the same document, for names of every byte, and read back as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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
                      {"digest", l.digest.hex()},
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
  lg::AreaDigest digest() {
    lg::AreaDigest d;
    for (std::uint8_t& b : d.bytes) b = static_cast<std::uint8_t>(rng_());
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
    // Each add-on once, in any order.
    std::vector<std::size_t> order(addons.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng_);
    for (std::size_t n = 1 + below(std::min<unsigned>(3, static_cast<unsigned>(addons.size())));
         n > 0; --n)
      s.layers.push_back(
          {addons[order[n - 1]].name, digest(), chance(10) ? 0u : below(4000000000u)});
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
    const auto document = lg::parseManifestDocument(manifest);
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(
        lg::manifestText(document->state, archive, "stock-0123456789abcdef.txt", layout, 4242),
        lg::manifestText(read->state, archive, "stock-0123456789abcdef.txt", layout, 4242));
    read->state.stock = state.stock;  // a table of its own, named by the manifest
    EXPECT_EQ(lg::manifestText(read->state, archive, "stock-0123456789abcdef.txt", layout, 4242),
              manifest);

    lg::Journal journal;
    journal.addons = state.addons;
    for (const auto& [name, stack] : state.stacks) {
      journal.stacks[name] = g.chance(30) ? std::nullopt : std::optional<lg::Stack>(stack);
      journal.expect[name] =
          g.chance(30) ? std::nullopt : std::optional<lg::AreaDigest>(g.digest());
    }
    json jstacks = json::object(), expect = json::object();
    for (const auto& [name, stack] : journal.stacks)
      jstacks[lg::nameAsText(name)] = stack ? stackDocument(*stack) : json(nullptr);
    for (const auto& [name, digest] : journal.expect)
      expect[lg::nameAsText(name)] = digest ? json(digest->hex()) : json(nullptr);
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

TEST(LedgerTexts, LongTextsAreWrittenInPiecesThatMakeTheWholeText) {
  // A ledger of many stacks is written a piece at a time, never held
  // whole: the pieces joined are the JSON library's text, and none is
  // much longer than the write buffer.
  Names g(1216);
  lg::State state;
  while (state.addons.empty()) state.addons = g.addons();
  for (int n = 0; n < 3000; ++n) state.stacks[g.name()] = g.stack(state.addons);
  json stacks = json::object();
  for (const auto& [name, stack] : state.stacks)
    stacks[lg::nameAsText(name)] = stackDocument(stack);
  // The journal expects what the puts leave, an area put twice as its last
  // put leaves it; the puts come in no particular order.
  lg::Journal journal;
  journal.addons = state.addons;
  std::vector<lg::Put> puts;
  json jstacks = json::object(), expect = json::object();
  for (const auto& [name, stack] : state.stacks) {
    journal.stacks[name] = stack;
    jstacks[lg::nameAsText(name)] = stackDocument(stack);
    if (g.chance(10)) puts.push_back({lg::Put::Source::Addon, name, "a.gsl", g.digest(), {}});
    if (g.chance(20)) {
      puts.push_back({lg::Put::Source::Remove, name, "", {}, {}});
      expect[lg::nameAsText(name)] = nullptr;
    } else {
      puts.push_back({lg::Put::Source::Store, name, "", g.digest(), {}});
      expect[lg::nameAsText(name)] = puts.back().digest.hex();
    }
  }
  // Out of name order, an area's puts still in theirs.
  std::stable_sort(puts.begin(), puts.end(), [](const lg::Put& a, const lg::Put& b) {
    return std::hash<std::string>{}(a.area) < std::hash<std::string>{}(b.area);
  });
  const json manifest = {
      {"format", "varnel install ledger"},
      {"version", 1},
      {"archive", "cfs2.gsl"},
      {"digest", "SHA-256 of each area's two length fields (little-endian) and its data"},
      {"addons", addonsDocument(state.addons)},
      {"stacks", std::move(stacks)},
      {"stock", {{"file", "stock-0123456789abcdef.txt"}, {"areas", 0}, {"bytes", 0}}}};
  const json journalDoc = {
      {"format", "varnel install journal"},       {"version", 1},
      {"operation", "install big.gsl"},           {"expect", std::move(expect)},
      {"addons", addonsDocument(journal.addons)}, {"stacks", std::move(jstacks)}};

  std::vector<std::string> pieces;
  const lg::TextSink sink = [&](std::string_view piece) { pieces.emplace_back(piece); };
  const auto joined = [&] {
    std::string out;
    for (const std::string& p : pieces) {
      EXPECT_LT(p.size(), std::size_t{80000});
      out += p;
    }
    return out;
  };
  lg::writeManifestText(sink, state, "cfs2.gsl", "stock-0123456789abcdef.txt", "", 0);
  EXPECT_GT(pieces.size(), 5u);
  EXPECT_EQ(joined(), manifest.dump(1) + "\n");
  pieces.clear();
  lg::writeJournalText(sink, journal, "install big.gsl", puts);
  EXPECT_GT(pieces.size(), 5u);
  EXPECT_EQ(joined(), journalDoc.dump(1) + "\n");
}

// A manifest is read member by member as it streams past; it must read
// what the whole document says, however the text is laid out, and refuse
// what the document refuses.
TEST(LedgerTexts, ManifestsAreReadAsTheirDocumentSays) {
  lg::State state;
  state.addons = {{"Harbour.gsl", "2026-12-16T09:00:00Z", false, false},
                  {"b\xe9"
                   "ach.gsl",
                   "2026-12-16T09:01:00Z", true, true}};
  const auto d1 = lg::AreaDigest::fromHex(std::string(64, 'a')).value();
  const auto d2 = lg::AreaDigest::fromHex(std::string(64, '0')).value();
  const auto d3 = lg::AreaDigest::fromHex(std::string(64, 'f')).value();
  state.stacks["1da620.gob"] = {{{"", d1, 10}, {"Harbour.gsl", d2, 20}}, false};
  state.stacks["1da\"621.gob"] = {{{"b\xe9"
                                    "ach.gsl",
                                    d3, 4000000000u}},
                                  true};
  const std::string text = lg::manifestText(state, "cfs2.gsl", "stock-0123456789abcdef.txt",
                                            "layout-0123456789abcdef.txt", 77);
  const std::string& expected = text;
  const auto readBack = [](const std::optional<lg::Manifest>& m) {
    return m ? lg::manifestText(m->state, "cfs2.gsl", m->stockFile, m->layoutFile, m->layoutBytes)
             : std::string("(refused)");
  };
  using ordered = nlohmann::ordered_json;
  const ordered base = ordered::parse(text);

  // Laid out otherwise: members in reverse order (the stacks before the
  // add-ons they name), no whitespace, members no reader knows.
  std::vector<std::pair<std::string, std::string>> same;
  {
    ordered reversed = ordered::object();
    std::vector<std::string> keys;
    for (const auto& [key, value] : base.items()) keys.push_back(key);
    for (auto k = keys.rbegin(); k != keys.rend(); ++k) reversed[*k] = base[*k];
    same.emplace_back("members in reverse order", reversed.dump(3));
    same.emplace_back("no whitespace", base.dump());
    ordered extra = base;
    extra["comment"] = {{"nested", {1, 2, {{"layers", nullptr}}}}, {"owner", 5}};
    extra["stacks"]["1da620.gob"]["note"] = {"x", {{"digest", 1}}};
    extra["stacks"]["1da620.gob"]["layers"][0]["seen"] = 3.5;
    extra["addons"][0]["by"] = nullptr;
    extra["stock"]["more"] = {true};
    same.emplace_back("members no reader knows", extra.dump(2));
  }
  for (const auto& [what, variant] : same) {
    SCOPED_TRACE(what);
    EXPECT_EQ(readBack(lg::parseManifestDocument(variant)), expected);
    EXPECT_EQ(readBack(lg::parseManifest(variant)), expected);
  }
  // A member of a layer given twice: the last counts, a null owner too.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string out = text;
    const std::size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? out : out.replace(at, from.size(), to);
  };
  for (const std::string& variant :
       {replaced("\"owner\": \"Harbour.gsl\",", "\"owner\": \"Harbour.gsl\", \"owner\": null,"),
        replaced("\"owner\": null,", "\"owner\": null, \"owner\": " +
                                         nlohmann::json(lg::nameAsText("b\xe9"
                                                                       "ach.gsl"))
                                             .dump() +
                                         ","),
        replaced("\"size\": 10", "\"size\": 10, \"size\": 11")}) {
    SCOPED_TRACE(variant);
    const std::string document = readBack(lg::parseManifestDocument(variant));
    EXPECT_NE(document, "(refused)");
    EXPECT_NE(document, expected);
    EXPECT_EQ(readBack(lg::parseManifest(variant)), document);
  }

  // Damaged: each is refused by both readers.
  const auto with = [&](const std::function<void(ordered&)>& change) {
    ordered doc = base;
    change(doc);
    return doc.dump(1);
  };
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"not JSON", text.substr(0, text.size() / 2)},
      {"an array", "[" + text + "]"},
      {"another format", with([](ordered& d) { d["format"] = "varnel install journal"; })},
      {"another version", with([](ordered& d) { d["version"] = 2; })},
      {"no add-ons", with([](ordered& d) { d.erase("addons"); })},
      {"no stacks", with([](ordered& d) { d.erase("stacks"); })},
      {"no stock bytes", with([](ordered& d) { d["stock"].erase("bytes"); })},
      {"a stock table elsewhere", with([](ordered& d) { d["stock"]["file"] = "../stock.txt"; })},
      {"a layout of another name", with([](ordered& d) { d["layout"]["file"] = "stock.txt"; })},
      {"a layout without bytes", with([](ordered& d) { d["layout"].erase("bytes"); })},
      {"an add-on twice", with([](ordered& d) { d["addons"][1]["name"] = "HARBOUR.gsl"; })},
      {"an add-on of no name", with([](ordered& d) { d["addons"][0]["name"] = ""; })},
      {"an add-on without its time", with([](ordered& d) { d["addons"][0].erase("installed"); })},
      {"adopted as text", with([](ordered& d) { d["addons"][0]["adopted"] = "no"; })},
      {"a layer of nobody",
       with([](ordered& d) { d["stacks"]["1da620.gob"]["layers"][1]["owner"] = "gone.gsl"; })},
      // Uninstalling it would take one of them out and leave the other as a
      // layer of nobody.
      {"an add-on with two layers of an area", with([](ordered& d) {
         ordered& layers = d["stacks"]["1da620.gob"]["layers"];
         ordered again = layers[1];
         again["digest"] = std::string(64, 'b');
         layers.push_back(again);
       })},
      // Cut to a size it is not: the conversion is undefined there.
      {"a size with a fraction beyond any size",
       with([](ordered& d) { d["stacks"]["1da620.gob"]["layers"][1]["size"] = 3.5e121; })},
      {"a stock table of a size beyond any size",
       with([](ordered& d) { d["stock"]["bytes"] = -2.5; })},
      {"a layer without owner",
       with([](ordered& d) { d["stacks"]["1da620.gob"]["layers"][0].erase("owner"); })},
      {"a digest in capitals", with([](ordered& d) {
         d["stacks"]["1da620.gob"]["layers"][0]["digest"] = std::string(64, 'A');
       })},
      {"a size as text",
       with([](ordered& d) { d["stacks"]["1da620.gob"]["layers"][0]["size"] = "10"; })},
      {"a stack without layers",
       with([](ordered& d) { d["stacks"]["1da620.gob"].erase("layers"); })},
      {"a stack as text", with([](ordered& d) { d["stacks"]["1da620.gob"] = "x"; })},
      {"a name beyond one byte a character",
       with([](ordered& d) { d["stacks"]["\u0100.gob"] = d["stacks"]["1da620.gob"]; })},
  };
  for (const auto& [what, variant] : refused) {
    SCOPED_TRACE(what);
    EXPECT_EQ(readBack(lg::parseManifestDocument(variant)), "(refused)");
    EXPECT_EQ(readBack(lg::parseManifest(variant)), "(refused)");
  }
  // What no writer makes, which the document reader lets through (a
  // fraction cut off, a negative number wrapped, an empty list taken for
  // no stacks, a member given twice taken at its last): the stream reader
  // refuses it.
  const std::vector<std::pair<std::string, std::string>> stricter = {
      {"stacks as an empty list", with([](ordered& d) { d["stacks"] = ordered::array(); })},
      {"a size with a fraction",
       with([](ordered& d) { d["stacks"]["1da620.gob"]["layers"][0]["size"] = 10.5; })},
      {"a negative size",
       with([](ordered& d) { d["stacks"]["1da620.gob"]["layers"][0]["size"] = -1; })},
      {"the add-ons twice", "{\"addons\": []," + text.substr(1)},
  };
  for (const auto& [what, variant] : stricter) {
    SCOPED_TRACE(what);
    EXPECT_NE(readBack(lg::parseManifestDocument(variant)), "(refused)");
    EXPECT_EQ(readBack(lg::parseManifest(variant)), "(refused)");
  }
}

}  // namespace
