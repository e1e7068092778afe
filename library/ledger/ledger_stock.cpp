// ledger_stock.cpp - the stock table: the stock content of every area as
// sorted lines of text, looked up by halving.
#include <algorithm>
#include <charconv>
#include <string_view>

#include "ledger_internal.h"

namespace varnel::ledger {

namespace {

// A name never holds a NUL (it ends at the first), so "\x00" alone stands
// for the empty name, which an archive from another tool may hold.
constexpr std::string_view kEmptyName = "\\x00";

}  // namespace

std::optional<unsigned> hexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return std::nullopt;
}

std::string escapeName(const std::string& name) {
  static const char kHex[] = "0123456789abcdef";
  if (name.empty()) return std::string(kEmptyName);
  std::string out;
  for (unsigned char c : name) {
    if (c > 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::optional<std::string> unescapeName(std::string_view text) {
  if (text == kEmptyName) return std::string();
  if (text.find('\\') == std::string_view::npos) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 3 >= text.size() || text[i + 1] != 'x') return std::nullopt;
    const auto hi = hexDigit(text[i + 2]), lo = hexDigit(text[i + 3]);
    if (!hi || !lo) return std::nullopt;
    out.push_back(static_cast<char>(*hi * 16 + *lo));
    i += 3;
  }
  return out;
}

namespace {

struct Parsed {
  std::string_view name;  // escaped
  AreaDigest digest;
  std::uint32_t size = 0;
};

std::optional<Parsed> parseLine(std::string_view line) {
  const std::size_t a = line.find(' ');
  if (a == std::string_view::npos) return std::nullopt;
  const std::size_t b = line.find(' ', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  Parsed p;
  p.name = line.substr(0, a);
  const std::string_view size = line.substr(b + 1);
  auto [ptr, ec] = std::from_chars(size.data(), size.data() + size.size(), p.size);
  if (ec != std::errc() || ptr != size.data() + size.size() || p.name.empty()) return std::nullopt;
  const std::optional<AreaDigest> digest = AreaDigest::fromHex(line.substr(a + 1, b - a - 1));
  if (!digest) return std::nullopt;
  p.digest = *digest;
  return p;
}

}  // namespace

std::optional<StockTable> StockTable::fromText(std::string text) {
  // Only the order is checked here, which the lookups need; a line that does
  // not read is found as no area, and 'verify' names it.
  auto lines = std::make_shared<std::vector<Line>>();
  lines->reserve(text.size() / 90);
  std::string_view previous;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return std::nullopt;  // every line ends in a newline
    const std::string_view line(text.data() + at, end - at);
    const std::string_view name = line.substr(0, line.find(' '));
    if (!lines->empty() && !(previous < name)) return std::nullopt;
    previous = name;
    lines->push_back({at, end - at});
    at = end + 1;
  }
  StockTable table;
  table.text_ = std::make_shared<const std::string>(std::move(text));
  table.lines_ = std::move(lines);
  return table;
}

StockTable StockTable::fromLayers(const std::map<std::string, Layer>& layers) {
  std::vector<std::pair<std::string, const Layer*>> rows;  // the name as written
  rows.reserve(layers.size());
  std::size_t length = 0;
  for (const auto& [name, layer] : layers) {
    rows.emplace_back(escapeName(name), &layer);
    length +=
        rows.back().first.size() + 2 * layer.digest.bytes.size() + 13;  // two spaces, size, newline
  }
  // By the names as written: escaping may change their order (it seldom
  // does: most names need none).
  const auto byName = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(rows.begin(), rows.end(), byName))
    std::sort(rows.begin(), rows.end(), byName);
  std::string text;
  text.reserve(length);
  for (const auto& [name, layer] : rows) {
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits, layer->size).ptr;
    text += name;
    text += ' ';
    text += layer->digest.hex();
    text += ' ';
    text.append(digits, end);
    text += '\n';
  }
  return *fromText(std::move(text));
}

const std::string& StockTable::text() const {
  static const std::string kEmpty;
  return text_ ? *text_ : kEmpty;
}

std::optional<Layer> StockTable::find(const std::string& area) const {
  if (!lines_) return std::nullopt;
  const std::string key = escapeName(area);
  const std::string& text = *text_;
  auto nameOf = [&](const Line& l) {
    const std::string_view line(text.data() + l.start, l.length);
    return line.substr(0, line.find(' '));
  };
  auto it = std::lower_bound(lines_->begin(), lines_->end(), key,
                             [&](const Line& l, const std::string& k) { return nameOf(l) < k; });
  if (it == lines_->end() || nameOf(*it) != key) return std::nullopt;
  auto parsed = parseLine(std::string_view(text.data() + it->start, it->length));
  if (!parsed) return std::nullopt;
  return Layer{"", parsed->digest, parsed->size};
}

std::map<std::string, Layer> StockTable::all() const {
  std::map<std::string, Layer> out;
  if (!lines_) return out;
  for (const Line& l : *lines_) {
    auto parsed = parseLine(std::string_view(text_->data() + l.start, l.length));
    auto name = parsed ? unescapeName(parsed->name) : std::nullopt;
    // A name not written as the table writes names (a raw byte that needs
    // escaping, say) cannot be found by its area: it is no area here either.
    if (name && escapeName(*name) == parsed->name)
      out[*name] = Layer{"", parsed->digest, parsed->size};
  }
  return out;
}

Stack State::stackOf(const std::string& area) const {
  auto it = stacks.find(area);
  if (it != stacks.end()) return it->second;
  Stack stack;
  if (auto layer = stock.find(area)) stack.layers.push_back(*layer);
  return stack;
}

std::size_t State::areaCount() const {
  std::size_t n = stock.size();
  for (const auto& [area, stack] : stacks)
    if (!stock.find(area)) ++n;
  return n;
}

}  // namespace varnel::ledger
