// ledger_manifest.cpp - the state of a ledger and its two texts: the
// manifest (ledger.json) and the journal of an operation under way
// (journal.json), read with the JSON library and written as it would. Names are 8-bit
// text without a declared encoding: each byte is kept as the character of
// the same number, so any name round-trips exactly.
#include <algorithm>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "ledger_internal.h"
#include "platform.h"
#include "sha256.h"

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

// A size as the document readers take it: the JSON library's conversion
// cuts a fraction off and wraps a negative whole number, but it leaves a
// number with a fraction beyond the type's range undefined. Such a number
// is refused (nullopt).
template <typename T>
std::optional<T> sizeFrom(const json& v) {
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!(d > -1.0 && d < static_cast<double>(std::numeric_limits<T>::max()) + 1.0))
      return std::nullopt;
    return static_cast<T>(d);
  }
  return v.get<T>();
}

// Writes JSON as the JSON library's dump with an indent of one space does
// (members in name order, which the callers keep), straight into the text:
// a ledger of many thousand stacks is written without building a document
// of them first.
class JsonText {
 public:
  // A text handed to `sink` a piece at a time, as it is made. The piece
  // grows as the text does: most ledgers' texts are a few kilobytes, and a
  // block of a piece's full size up front is one the allocator maps and
  // unmaps for each text.
  explicit JsonText(const TextSink& sink) : sink_(sink) { out_.reserve(kFirstPiece); }
  // The end of the text: what is left of it, and `last`.
  void finish(std::string_view last) {
    out_ += last;
    sink_(out_);
    out_.clear();
  }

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
        default: {  // the other control characters
          static const char kHex[] = "0123456789abcdef";
          out_ += "\\u00";
          out_ += kHex[(c >> 4) & 0xF];
          out_ += kHex[c & 0xF];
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
    if (out_.size() >= kPiece) {
      sink_(out_);
      out_.clear();
    }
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

  static constexpr std::size_t kPiece = std::size_t{1} << 16;
  static constexpr std::size_t kFirstPiece = std::size_t{1} << 12;
  const TextSink& sink_;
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
    j.string(l.digest.hex());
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
    const auto digest = AreaDigest::fromHex(l.at("digest").get<std::string>());
    if (!digest) return std::nullopt;
    layer.digest = *digest;
    const auto size = sizeFrom<std::uint32_t>(l.at("size"));
    if (!size) return std::nullopt;
    layer.size = *size;
    stack.layers.push_back(std::move(layer));
  }
  if (!ownersOnce(stack)) return std::nullopt;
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

// The stock table is a file of the ledger folder, named as written, and
// so is the layout record; a ledger made before layouts were recorded has
// none.
bool namesLedgerFiles(const Manifest& m, bool hasLayout) {
  return !m.stockFile.empty() && m.stockFile.find_first_of("/\\:") == std::string::npos &&
         (!hasLayout || isLayoutName(m.layoutFile));
}

// Reads a manifest as the parser meets its members, without building a
// document of them first: a ledger of many thousand stacks is read in one
// pass. Members it does not know are passed over; a member it knows of
// the wrong shape, or one it needs and lacks, makes the manifest unusable.
class ManifestReader final : public nlohmann::json_sax<json> {
 public:
  std::optional<Manifest> result() {
    if (!done_ || !format_ || !version_ || !addonsSeen_ || !stacksSeen_ || !stockFile_ ||
        !stockBytes_ || (layoutSeen_ && (!layoutFile_ || !layoutBytes_)))
      return std::nullopt;
    for (RawStack& raw : deferred_)
      if (!settle(std::move(raw))) return std::nullopt;
    Manifest m{std::move(state_), *stockFile_, static_cast<std::size_t>(*stockBytes_), "", 0};
    if (layoutSeen_) {
      m.layoutFile = *layoutFile_;
      m.layoutBytes = static_cast<std::size_t>(*layoutBytes_);
    }
    if (!namesLedgerFiles(m, layoutSeen_)) return std::nullopt;
    return m;
  }

  bool null() override { return scalar(Value(Value::Kind::Null)); }
  bool boolean(bool b) override {
    Value v(Value::Kind::Bool);
    v.boolean = b;
    return scalar(std::move(v));
  }
  bool number_integer(number_integer_t n) override {
    if (n < 0) return scalar(Value(Value::Kind::Other));
    return number_unsigned(static_cast<number_unsigned_t>(n));
  }
  bool number_unsigned(number_unsigned_t n) override {
    Value v(Value::Kind::Number);
    v.number = n;
    return scalar(std::move(v));
  }
  bool number_float(number_float_t, const string_t&) override {
    return scalar(Value(Value::Kind::Other));
  }
  bool string(string_t& s) override {
    Value v(Value::Kind::String);
    v.text = std::move(s);
    return scalar(std::move(v));
  }
  bool binary(binary_t&) override { return false; }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class In { Top, Addons, Addon, Stacks, Stack, Layers, Layer, Stock, Layout, Skipped };
  struct Value {
    enum class Kind { Null, Bool, Number, String, Other } kind;
    explicit Value(Kind k) : kind(k) {}
    bool boolean = false;
    std::uint64_t number = 0;
    std::string text;
  };
  struct RawLayer {
    std::optional<std::string> owner;  // as text; nullopt: the stock content
    bool ownerSeen = false;
    std::optional<std::string> digest;
    std::optional<std::uint64_t> size;
  };
  struct RawStack {
    std::string name;  // as text
    Stack stack;       // owners as text until settled
    bool layersSeen = false;
  };
  struct RawAddon {
    std::optional<std::string> name, installed;
    std::optional<bool> adopted;
    bool orderGuessed = false;
  };

  bool scalar(Value v) {
    const In in = stack_.empty() ? In::Skipped : stack_.back();
    const auto text = [&](std::optional<std::string>& to) {
      if (v.kind != Value::Kind::String) return false;
      to = std::move(v.text);
      return true;
    };
    const auto number = [&](std::optional<std::uint64_t>& to) {
      if (v.kind != Value::Kind::Number) return false;
      to = v.number;
      return true;
    };
    const auto flag = [&](bool& to) {
      if (v.kind != Value::Kind::Bool) return false;
      to = v.boolean;
      return true;
    };
    switch (in) {
      case In::Skipped:
        return true;
      case In::Top:
        if (key_ == "format")
          format_ = v.kind == Value::Kind::String && v.text == kManifestFormat;
        else if (key_ == "version")
          version_ = v.kind == Value::Kind::Number && v.number == kVersion;
        else if (key_ == "addons" || key_ == "stacks" || key_ == "stock" || key_ == "layout")
          return false;
        return true;
      case In::Addon: {
        if (key_ == "name") return text(addon_.name);
        if (key_ == "installed") return text(addon_.installed);
        if (key_ == "adopted") {
          bool b = false;
          if (!flag(b)) return false;
          addon_.adopted = b;
          return true;
        }
        if (key_ == "orderGuessed") return flag(addon_.orderGuessed);
        return true;
      }
      case In::Stack:
        if (key_ == "stockUnknown") return flag(stackNow_.stack.stockUnknown);
        return key_ != "layers";
      case In::Layer:
        if (key_ == "owner") {
          // Given twice, the last counts, as for every member.
          layer_.ownerSeen = true;
          layer_.owner.reset();
          if (v.kind == Value::Kind::Null) return true;
          return text(layer_.owner);
        }
        if (key_ == "digest") return text(layer_.digest);
        if (key_ == "size") return number(layer_.size);
        return true;
      case In::Stock:
        if (key_ == "file") return text(stockFile_);
        if (key_ == "bytes") return number(stockBytes_);
        return true;
      case In::Layout:
        if (key_ == "file") return text(layoutFile_);
        if (key_ == "bytes") return number(layoutBytes_);
        return true;
      case In::Addons:  // elements must be objects
      case In::Stacks:
      case In::Layers:
        return false;
    }
    return false;
  }

  bool open(bool object) {
    if (stack_.empty()) {
      if (!object || done_) return false;
      stack_.push_back(In::Top);
      return true;
    }
    const In in = stack_.back();
    In next = In::Skipped;
    switch (in) {
      case In::Skipped:
        break;
      case In::Top:
        if (key_ == "addons") {
          if (object || addonsSeen_) return false;
          next = In::Addons;
        } else if (key_ == "stacks") {
          if (!object || stacksSeen_) return false;
          next = In::Stacks;
        } else if (key_ == "stock") {
          if (!object || stockSeen_) return false;
          stockSeen_ = true;
          next = In::Stock;
        } else if (key_ == "layout") {
          if (!object || layoutSeen_) return false;
          layoutSeen_ = true;
          next = In::Layout;
        } else if (key_ == "format" || key_ == "version") {
          return false;
        }
        break;
      case In::Addons:
        if (!object) return false;
        addon_ = {};
        next = In::Addon;
        break;
      case In::Stacks:
        if (!object) return false;
        stackNow_ = {};
        stackNow_.name = std::move(key_);
        next = In::Stack;
        break;
      case In::Stack:
        if (key_ == "layers") {
          if (object || stackNow_.layersSeen) return false;
          stackNow_.layersSeen = true;
          next = In::Layers;
        } else if (key_ == "stockUnknown") {
          return false;
        }
        break;
      case In::Layers:
        if (!object) return false;
        layer_ = {};
        next = In::Layer;
        break;
      case In::Addon:
        if (key_ == "name" || key_ == "installed" || key_ == "adopted" || key_ == "orderGuessed")
          return false;
        break;
      case In::Layer:
        if (key_ == "owner" || key_ == "digest" || key_ == "size") return false;
        break;
      case In::Stock:
      case In::Layout:
        if (key_ == "file" || key_ == "bytes") return false;
        break;
    }
    stack_.push_back(next);
    return true;
  }

  bool close() {
    const In in = stack_.back();
    stack_.pop_back();
    switch (in) {
      case In::Top:
        done_ = true;
        return true;
      case In::Addons:
        addonsSeen_ = true;
        return true;
      case In::Stacks:
        stacksSeen_ = true;
        return true;
      case In::Addon: {
        if (!addon_.name || !addon_.installed || !addon_.adopted) return false;
        auto name = fromText(*addon_.name);
        if (!name || name->empty() || state_.findAddon(*name) != nullptr) return false;
        state_.addons.push_back(
            {std::move(*name), std::move(*addon_.installed), *addon_.adopted, addon_.orderGuessed});
        return true;
      }
      case In::Layer: {
        if (!layer_.ownerSeen || !layer_.digest || !layer_.size ||
            *layer_.size > std::numeric_limits<std::uint32_t>::max())
          return false;
        const std::optional<AreaDigest> digest = AreaDigest::fromHex(*layer_.digest);
        if (!digest) return false;
        if (layer_.owner && layer_.owner->empty()) return false;  // an owner of no name
        stackNow_.stack.layers.push_back(
            {layer_.owner.value_or(""), *digest, static_cast<std::uint32_t>(*layer_.size)});
        return true;
      }
      case In::Stack:
        if (!stackNow_.layersSeen) return false;
        // The owners are known once the add-ons are read, as they are first.
        if (!addonsSeen_) {
          deferred_.push_back(std::move(stackNow_));
          return true;
        }
        return settle(std::move(stackNow_));
      default:
        return true;
    }
  }

  // Puts a stack into the state, its owners named as the add-ons are.
  bool settle(RawStack raw) {
    auto name = fromText(raw.name);
    if (!name) return false;
    for (Layer& layer : raw.stack.layers) {
      if (layer.owner.empty()) continue;
      if (layer.owner != ownerText_) {
        auto text = fromText(layer.owner);
        const Addon* addon = text ? state_.findAddon(*text) : nullptr;
        if (addon == nullptr) return false;  // a layer of nobody
        ownerText_ = layer.owner;
        ownerName_ = addon->name;
      }
      layer.owner = ownerName_;
    }
    if (!ownersOnce(raw.stack)) return false;
    if (raw.stack.layers.empty())
      state_.stacks.erase(*name);
    else
      state_.stacks.insert_or_assign(state_.stacks.end(), std::move(*name), std::move(raw.stack));
    return true;
  }

  std::vector<In> stack_;
  std::string key_;
  bool done_ = false, format_ = false, version_ = false;
  bool addonsSeen_ = false, stacksSeen_ = false, stockSeen_ = false, layoutSeen_ = false;
  std::optional<std::string> stockFile_, layoutFile_;
  std::optional<std::uint64_t> stockBytes_, layoutBytes_;
  State state_;
  RawAddon addon_;
  RawStack stackNow_;
  RawLayer layer_;
  std::vector<RawStack> deferred_;
  std::string ownerText_, ownerName_;  // the owner settled last
};

}  // namespace

bool ownersOnce(const Stack& stack) {
  // A stack holds a few layers: comparing each with those below it costs
  // less than a set built for every stack of a large ledger.
  const std::vector<Layer>& layers = stack.layers;
  for (std::size_t i = 1; i < layers.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (!layers[i].isStock() && layers[i].owner == layers[j].owner) return false;
  return true;
}

bool layersFit(const State& state) {
  for (const auto& [area, stack] : state.stacks) {
    for (const Layer& layer : stack.layers)
      if (!layer.isStock() && state.findAddon(layer.owner) == nullptr) return false;
    if (!ownersOnce(stack)) return false;
  }
  return true;
}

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

std::string storeName(const AreaDigest& digest) {
  // The first 19 digits: those of the first ten bytes, less one.
  std::string name = hexOf(digest.bytes.data(), 10);
  name.pop_back();
  return name;
}

namespace {

void manifestMembers(JsonText& j, const State& state, const std::string& archiveName,
                     const std::string& stockFile, const std::string& layoutFile,
                     std::size_t layoutBytes) {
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
}

// What a writer of a text hands its sink, as one string.
template <typename Write>
std::string wholeText(Write&& write) {
  std::string out;
  const TextSink sink = [&](std::string_view piece) { out += piece; };
  write(sink);
  return out;
}

}  // namespace

std::string manifestText(const State& state, const std::string& archiveName,
                         const std::string& stockFile, const std::string& layoutFile,
                         std::size_t layoutBytes) {
  return wholeText([&](const TextSink& sink) {
    writeManifestText(sink, state, archiveName, stockFile, layoutFile, layoutBytes);
  });
}

void writeManifestText(const TextSink& sink, const State& state, const std::string& archiveName,
                       const std::string& stockFile, const std::string& layoutFile,
                       std::size_t layoutBytes) {
  JsonText j(sink);
  manifestMembers(j, state, archiveName, stockFile, layoutFile, layoutBytes);
  j.finish("\n");
}

std::optional<Manifest> parseManifest(const std::string& text) {
  try {
    ManifestReader reader;
    if (!json::sax_parse(text, &reader)) return std::nullopt;
    return reader.result();
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// The manifest as a document: the reference the reader above is tested
// against.
std::optional<Manifest> parseManifestDocument(const std::string& text) {
  try {
    const json doc = json::parse(text);
    if (doc.at("format") != kManifestFormat || doc.at("version") != kVersion) return std::nullopt;
    auto state = stateFrom(doc);
    if (!state) return std::nullopt;
    const auto stockBytes = sizeFrom<std::size_t>(doc.at("stock").at("bytes"));
    if (!stockBytes) return std::nullopt;
    Manifest m{std::move(*state), doc.at("stock").at("file").get<std::string>(), *stockBytes, "",
               0};
    const bool hasLayout = doc.contains("layout");
    if (hasLayout) {
      m.layoutFile = doc.at("layout").at("file").get<std::string>();
      const auto layoutBytes = sizeFrom<std::size_t>(doc.at("layout").at("bytes"));
      if (!layoutBytes) return std::nullopt;
      m.layoutBytes = *layoutBytes;
    }
    if (!namesLedgerFiles(m, hasLayout)) return std::nullopt;
    return m;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::string journalText(const Journal& journal, const std::string& operation) {
  return journalText(journal, operation, journal.expect);
}

namespace {

// `expect` in name order: pairs of a name and a digest, or nothing (an
// optional or a pointer) for an area that leaves.
template <typename Expect>
void journalMembers(JsonText& j, const Journal& journal, const std::string& operation,
                    const Expect& expect) {
  j.beginObject();
  j.key("addons");
  writeAddons(j, journal.addons);
  j.key("expect");
  writeByName(j, expect, [&](const auto& digest) {
    if (digest)
      j.string(digest->hex());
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
}

}  // namespace

std::string journalText(const Journal& journal, const std::string& operation,
                        const std::map<std::string, std::optional<AreaDigest>>& expect) {
  return wholeText([&](const TextSink& sink) {
    JsonText j(sink);
    journalMembers(j, journal, operation, expect);
    j.finish("\n");
  });
}

void writeJournalText(const TextSink& sink, const Journal& journal, const std::string& operation,
                      const std::vector<Put>& puts) {
  // Each area's last put, in name order, pointing into the puts.
  std::vector<std::pair<std::reference_wrapper<const std::string>, const AreaDigest*>> expect;
  expect.reserve(puts.size());
  for (const Put& put : puts)
    expect.emplace_back(put.area, put.source == Put::Source::Remove ? nullptr : &put.digest);
  std::stable_sort(expect.begin(), expect.end(),
                   [](const auto& a, const auto& b) { return a.first.get() < b.first.get(); });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < expect.size(); ++i) {
    if (i + 1 < expect.size() && expect[i + 1].first.get() == expect[i].first.get()) continue;
    expect[kept++] = expect[i];
  }
  expect.erase(expect.begin() + static_cast<std::ptrdiff_t>(kept), expect.end());
  JsonText j(sink);
  journalMembers(j, journal, operation, expect);
  j.finish("\n");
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
      if (value.is_null()) {
        j.expect[*name] = std::nullopt;
      } else {
        auto digest = AreaDigest::fromHex(value.get<std::string>());
        if (!digest) return std::nullopt;
        j.expect[*name] = *digest;
      }
    }
    return j;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

State Journal::applyTo(const State& before) const {
  State after = before;
  after.addons = addons;
  Journal changes;
  changes.stacks = stacks;
  changes.moveStacksInto(after.stacks);
  return after;
}

void Journal::moveStacksInto(std::map<std::string, Stack>& into) {
  for (auto& [name, stack] : stacks) {
    if (stack)
      into.insert_or_assign(name, std::move(*stack));
    else
      into.erase(name);
  }
  stacks.clear();
}

}  // namespace varnel::ledger
