// ledger_manifest.cpp - the state of a ledger and its two texts: the
// manifest (ledger.json) and the journal of an operation under way
// (journal.json), read with the JSON library and written as it would. Names are 8-bit
// text without a declared encoding: each byte is kept as the character of
// the same number, so any name round-trips exactly.
#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "ledger_internal.h"
#include "platform.h"

namespace varnel::ledger {

using nlohmann::json;

namespace {

constexpr const char* kManifestFormat = "varnel install ledger";
constexpr const char* kJournalFormat = "varnel install journal";
constexpr int kVersion = 1;

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::optional<std::string> fromText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
      out.push_back(static_cast<char>(((c & 0x03) << 6) | (text[++i] & 0x3F)));
    } else {
      return std::nullopt;  // a character beyond one byte
    }
  }
  return out;
}

bool isDigest(const std::string& s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Writes JSON as the JSON library's dump with an indent of one space does
// (members in name order, which the callers keep), straight into the text:
// a ledger of many thousand stacks is written without building a document
// of them first.
class JsonText {
 public:
  // Room for about `expected` bytes, so that a long text is not copied
  // over and over as it grows (pages not written are never touched).
  explicit JsonText(std::size_t expected = 0) { out_.reserve(expected); }
  std::string take() { return std::move(out_); }

  void beginObject() { open('{', false); }
  void beginArray() { open('[', true); }
  void end() {
    const Level level = levels_.back();
    levels_.pop_back();
    if (level.count > 0) {
      out_ += '\n';
      out_.append(levels_.size(), ' ');
    }
    out_ += level.array ? ']' : '}';
  }
  void key(std::string_view name) {
    next();
    quoted(name);
    out_ += ": ";
    keyed_ = true;
  }
  void string(std::string_view text) {
    value();
    quoted(text);
  }
  void number(std::uint64_t n) {
    value();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out_.append(digits, end);
  }
  void boolean(bool b) {
    value();
    out_ += b ? "true" : "false";
  }
  void null() {
    value();
    out_ += "null";
  }

 private:
  static bool plain(char c) {
    return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\';
  }
  void quoted(std::string_view text) {
    out_ += '"';
    // Runs of bytes that need no escape go in at once: names and digests
    // are nearly all such.
    for (std::size_t i = 0; i < text.size();) {
      std::size_t run = i;
      while (run < text.size() && plain(text[run])) ++run;
      out_.append(text.data() + i, run - i);
      if (run == text.size()) break;
      i = run + 1;
      const char c = text[run];
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            static const char kHex[] = "0123456789abcdef";
            out_ += "\\u00";
            out_ += kHex[(c >> 4) & 0xF];
            out_ += kHex[c & 0xF];
          } else {
            out_ += c;
          }
      }
    }
    out_ += '"';
  }
  struct Level {
    bool array;
    std::size_t count;
  };
  // Where a member or an element starts: after a comma, on a line of its
  // own, indented by its depth.
  void next() {
    Level& level = levels_.back();
    out_ += level.count++ > 0 ? ",\n" : "\n";
    out_.append(levels_.size(), ' ');
  }
  void value() {
    if (keyed_)
      keyed_ = false;
    else if (!levels_.empty())
      next();
  }
  void open(char bracket, bool array) {
    value();
    out_ += bracket;
    levels_.push_back({array, 0});
  }

  std::string out_;
  std::vector<Level> levels_;
  bool keyed_ = false;
};

void writeAddons(JsonText& j, const std::vector<Addon>& addons) {
  j.beginArray();
  for (const Addon& a : addons) {
    j.beginObject();
    j.key("adopted");
    j.boolean(a.adopted);
    j.key("installed");
    j.string(a.installedAt);
    j.key("name");
    j.string(nameAsText(a.name));
    if (a.orderGuessed) {
      j.key("orderGuessed");
      j.boolean(true);
    }
    j.end();
  }
  j.end();
}

void writeStack(JsonText& j, const Stack& stack) {
  j.beginObject();
  j.key("layers");
  j.beginArray();
  for (const Layer& l : stack.layers) {
    j.beginObject();
    j.key("digest");
    j.string(l.digest);
    j.key("owner");
    if (l.isStock())
      j.null();
    else
      j.string(nameAsText(l.owner));
    j.key("size");
    j.number(l.size);
    j.end();
  }
  j.end();
  if (stack.stockUnknown) {
    j.key("stockUnknown");
    j.boolean(true);
  }
  j.end();
}

// Names as text keep the order of the names: each byte becomes a character
// of the same number, and UTF-8 sorts as the characters do.
template <typename Map, typename Write>
void writeByName(JsonText& j, const Map& map, Write&& write) {
  j.beginObject();
  for (const auto& [name, value] : map) {
    j.key(nameAsText(name));
    write(value);
  }
  j.end();
}

// Throws json::exception on a document of the wrong shape.
bool addonsFrom(const json& list, std::vector<Addon>& out) {
  State seen;
  for (const json& a : list) {
    Addon addon;
    auto name = fromText(a.at("name").get<std::string>());
    if (!name || name->empty() || seen.findAddon(*name) != nullptr) return false;
    addon.name = *name;
    addon.installedAt = a.at("installed").get<std::string>();
    addon.adopted = a.at("adopted").get<bool>();
    addon.orderGuessed = a.contains("orderGuessed") && a.at("orderGuessed").get<bool>();
    seen.addons.push_back(addon);
  }
  out = std::move(seen.addons);
  return true;
}

std::optional<Stack> stackFrom(const json& area, const State& state) {
  Stack stack;
  stack.stockUnknown = area.contains("stockUnknown") && area.at("stockUnknown").get<bool>();
  for (const json& l : area.at("layers")) {
    Layer layer;
    const json& owner = l.at("owner");
    if (!owner.is_null()) {
      auto text = fromText(owner.get<std::string>());
      const Addon* addon = text ? state.findAddon(*text) : nullptr;
      if (addon == nullptr) return std::nullopt;  // a layer of nobody
      layer.owner = addon->name;
    }
    layer.digest = l.at("digest").get<std::string>();
    layer.size = l.at("size").get<std::uint32_t>();
    if (!isDigest(layer.digest)) return std::nullopt;
    stack.layers.push_back(std::move(layer));
  }
  return stack;
}

std::optional<State> stateFrom(const json& doc) {
  State state;
  if (!addonsFrom(doc.at("addons"), state.addons)) return std::nullopt;
  for (const auto& [key, area] : doc.at("stacks").items()) {
    auto name = fromText(key);
    auto stack = stackFrom(area, state);
    if (!name || !stack) return std::nullopt;
    if (!stack->layers.empty()) state.stacks.emplace(std::move(*name), std::move(*stack));
  }
  return state;
}

}  // namespace

std::string nameAsText(const std::string& bytes) {
  if (std::all_of(bytes.begin(), bytes.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return bytes;
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

const Addon* State::findAddon(const std::string& name) const {
  for (const Addon& a : addons)
    if (sameName(a.name, name)) return &a;
  return nullptr;
}

bool sameName(const std::string& a, const std::string& b) {
  if (!platform::namesIgnoreCase()) return a == b;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

std::string baseName(const std::string& path) {
  // A backslash is a character of a name where it is no delimiter.
  const std::size_t cut = path.find_last_of(platform::pathDelimiter() == '/' ? "/" : "/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::optional<std::size_t> orderOf(const State& state, const std::string& owner) {
  if (owner.empty()) return std::nullopt;
  for (std::size_t i = 0; i < state.addons.size(); ++i)
    if (sameName(state.addons[i].name, owner)) return i;
  return state.addons.size();
}

std::string storeName(const std::string& digest) {
  return digest.substr(0, 19);
}

std::string manifestText(const State& state, const std::string& archiveName,
                         const std::string& stockFile, const std::string& layoutFile,
                         std::size_t layoutBytes) {
  // A stack of two layers takes about 300 bytes, an add-on about 100.
  JsonText j(4096 + 100 * state.addons.size() + 320 * state.stacks.size());
  j.beginObject();
  j.key("addons");
  writeAddons(j, state.addons);
  j.key("archive");
  j.string(nameAsText(archiveName));
  j.key("digest");
  j.string("SHA-256 of each area's two length fields (little-endian) and its data");
  j.key("format");
  j.string(kManifestFormat);
  if (!layoutFile.empty()) {
    j.key("layout");
    j.beginObject();
    j.key("bytes");
    j.number(layoutBytes);
    j.key("file");
    j.string(layoutFile);
    j.end();
  }
  j.key("stacks");
  writeByName(j, state.stacks, [&](const Stack& stack) { writeStack(j, stack); });
  j.key("stock");
  j.beginObject();
  j.key("areas");
  j.number(state.stock.size());
  j.key("bytes");
  j.number(state.stock.text().size());
  j.key("file");
  j.string(stockFile);
  j.end();
  j.key("version");
  j.number(kVersion);
  j.end();
  return j.take() + "\n";
}

std::optional<Manifest> parseManifest(const std::string& text) {
  try {
    const json doc = json::parse(text);
    if (doc.at("format") != kManifestFormat || doc.at("version") != kVersion) return std::nullopt;
    auto state = stateFrom(doc);
    if (!state) return std::nullopt;
    Manifest m{std::move(*state), doc.at("stock").at("file").get<std::string>(),
               doc.at("stock").at("bytes").get<std::size_t>(), "", 0};
    // The table is a file of the ledger folder, named as written.
    if (m.stockFile.find_first_of("/\\:") != std::string::npos || m.stockFile.empty())
      return std::nullopt;
    // A ledger made before layouts were recorded has none.
    if (doc.contains("layout")) {
      m.layoutFile = doc.at("layout").at("file").get<std::string>();
      m.layoutBytes = doc.at("layout").at("bytes").get<std::size_t>();
      if (!isLayoutName(m.layoutFile)) return std::nullopt;
    }
    return m;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::string journalText(const Journal& journal, const std::string& operation) {
  return journalText(journal, operation, journal.expect);
}

std::string journalText(const Journal& journal, const std::string& operation,
                        const std::map<std::string, std::optional<std::string>>& expect) {
  JsonText j(4096 + 100 * journal.addons.size() + 100 * expect.size() +
             320 * journal.stacks.size());
  j.beginObject();
  j.key("addons");
  writeAddons(j, journal.addons);
  j.key("expect");
  writeByName(j, expect, [&](const std::optional<std::string>& digest) {
    if (digest)
      j.string(*digest);
    else
      j.null();
  });
  j.key("format");
  j.string(kJournalFormat);
  j.key("operation");
  j.string(operation);
  j.key("stacks");
  writeByName(j, journal.stacks, [&](const std::optional<Stack>& stack) {
    if (stack)
      writeStack(j, *stack);
    else
      j.null();
  });
  j.key("version");
  j.number(kVersion);
  j.end();
  return j.take() + "\n";
}

std::optional<Journal> parseJournal(const std::string& text) {
  try {
    const json doc = json::parse(text);
    if (doc.at("format") != kJournalFormat || doc.at("version") != kVersion) return std::nullopt;
    Journal j;
    if (!addonsFrom(doc.at("addons"), j.addons)) return std::nullopt;
    State owners;
    owners.addons = j.addons;
    for (const auto& [key, value] : doc.at("stacks").items()) {
      auto name = fromText(key);
      if (!name) return std::nullopt;
      if (value.is_null()) {
        j.stacks[*name] = std::nullopt;
      } else {
        auto stack = stackFrom(value, owners);
        if (!stack) return std::nullopt;
        j.stacks[*name] = std::move(*stack);
      }
    }
    for (const auto& [key, value] : doc.at("expect").items()) {
      auto name = fromText(key);
      if (!name) return std::nullopt;
      j.expect[*name] =
          value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
    }
    return j;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

State Journal::applyTo(const State& before) const {
  State after = before;
  after.addons = addons;
  for (const auto& [name, stack] : stacks) {
    if (stack)
      after.stacks[name] = *stack;
    else
      after.stacks.erase(name);
  }
  return after;
}

}  // namespace varnel::ledger
