// ledger_layout.cpp - the stock layout record of a ledger as text: the
// stock file's header words and directory order, and its areas in file
// order with the bytes between them, one line each.
#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "ledger_internal.h"
#include "platform.h"
#include "sha256.h"

namespace varnel::ledger {

namespace {

using detail::StockLayout;
using Filler = StockLayout::Filler;

// Turns a stock layout into a line-based text and back, and keeps that text as a file of the
// ledger. The writing and the parsing half mirror each other line by line, so a change to one
// needs the same change in the other. Parsing is strict: a line out of place, a stray character or
// a number out of range rejects the whole record. Writing a record names it in the open ledger
// together with its length; reading checks that length, parses once and then serves the cached
// layout.
constexpr std::string_view kFirstLine = "varnel stock layout 1";
const char kHex[] = "0123456789abcdef";

// High digit first, in lower case, as hexDigit reads them: the byte 0x4F becomes "4f".
void putHex(std::string& out, const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 15]);
  }
}

// Two digits make one byte: "4f" gives 4 * 16 + 15 = 79. Empty text gives an empty vector, not a
// failure, so callers check the length they need.
std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto hi = hexDigit(text[2 * i]), lo = hexDigit(text[2 * i + 1]);
    if (!hi || !lo) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(*hi * 16 + *lo);
  }
  return out;
}

// "z<count>" zero bytes, "x<hex>" these bytes, "a" zero bytes up to the
// next 32-byte boundary.
std::string fillerText(const Filler& f) {
  switch (f.kind) {
    case Filler::Kind::Zeros:
      return "z" + std::to_string(f.zeros);
    case Filler::Kind::Align:
      return "a";
    case Filler::Kind::Bytes: {
      std::string out = "x";
      putHex(out, f.bytes.data(), f.bytes.size());
      return out;
    }
  }
  return "a";
}

// The whole text must be the number: from_chars stops at the first character it cannot use, so
// "12x" is caught by comparing `ptr` with the end. A value too large for T fails through `ec`, and
// so does a minus sign when T is unsigned.
template <typename T>
bool number(std::string_view text, T& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

std::optional<Filler> fillerFrom(std::string_view text) {
  Filler f;
  if (text == "a") {
    f.kind = Filler::Kind::Align;
  } else if (!text.empty() && text[0] == 'z') {
    // The field has 64 bits, but a count past 32 bits is refused: "z4294967295" is the largest
    // accepted.
    if (!number(text.substr(1), f.zeros) || f.zeros > 0xFFFFFFFFu) return std::nullopt;
  } else if (!text.empty() && text[0] == 'x') {
    auto bytes = fromHex(text.substr(1));
    if (!bytes || bytes->empty()) return std::nullopt;
    f.kind = Filler::Kind::Bytes;
    f.bytes = std::move(*bytes);
  } else {
    return std::nullopt;
  }
  return f;
}

// The words of a line, split at single spaces, when it has exactly N.
template <std::size_t N>
std::optional<std::array<std::string_view, N>> words(std::string_view line) {
  std::array<std::string_view, N> out;
  std::size_t at = 0;
  for (std::size_t k = 0; k + 1 < N; ++k) {
    const std::size_t space = line.find(' ', at);
    if (space == std::string_view::npos) return std::nullopt;
    out[k] = line.substr(at, space - at);
    at = space + 1;
  }
  // The last word takes the rest of the line, so a surplus word shows up as a space within it.
  // Words may be empty here; number() and fillerFrom() refuse those.
  out[N - 1] = line.substr(at);
  if (out[N - 1].find(' ') != std::string_view::npos) return std::nullopt;
  return out;
}

}  // namespace

std::string layoutText(const StockLayout& layout) {
  std::string out(kFirstLine);
  out += "\nmagic ";
  putHex(out, layout.magic.data(), layout.magic.size());
  out += "\nreserved " + std::to_string(layout.reserved1) + " " + std::to_string(layout.reserved2);
  out += "\ndata-end " + std::to_string(layout.dataEndDelta);
  out += std::string("\ndirectory ") + (layout.nameOrder ? "name-order" : "as-listed");
  out += "\nhead " + fillerText(layout.head) + "\n";
  // Areas go out in file order, and each carries its directory place even when the directory is in
  // name order. The name must be escaped, as a space in it would add a word to the line.
  for (const StockLayout::Slot& s : layout.slots)
    out += "area " + escapeName(s.name) + " " + std::to_string(s.size) + " " +
           std::to_string(s.directory) + " " + fillerText(s.before) + "\n";
  out += "tail " + fillerText(layout.tail) + "\n";
  return out;
}

// The lines are views into `text`; what the layout keeps is copied out of them.
std::optional<StockLayout> parseLayout(const std::string& text) {
  StockLayout layout;
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return std::nullopt;  // every line ends in a newline
    lines.emplace_back(text.data() + at, end - at);
    at = end + 1;
  }
  // Six fixed lines and the tail are there even without areas. A record of 10 lines thus has 10 -
  // 7 = 3 areas, at indices 6 to 8.
  if (lines.size() < 7 || lines[0] != kFirstLine) return std::nullopt;
  // What follows the key and one space: "head z16" gives "z16". The length test comes first, so
  // that line[key.size()] exists.
  const auto field = [&](std::size_t i, std::string_view key) -> std::optional<std::string_view> {
    const std::string_view line = lines[i];
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ')
      return std::nullopt;
    return line.substr(key.size() + 1);
  };
  auto magic = field(1, "magic");
  auto magicBytes = magic ? fromHex(*magic) : std::nullopt;
  if (!magicBytes || magicBytes->size() != layout.magic.size()) return std::nullopt;
  std::copy(magicBytes->begin(), magicBytes->end(), layout.magic.begin());
  auto reserved = field(2, "reserved");
  const auto r = reserved ? words<2>(*reserved) : std::nullopt;
  if (!r || !number((*r)[0], layout.reserved1) || !number((*r)[1], layout.reserved2))
    return std::nullopt;
  auto dataEnd = field(3, "data-end");
  if (!dataEnd || !number(*dataEnd, layout.dataEndDelta)) return std::nullopt;
  auto directory = field(4, "directory");
  if (!directory || (*directory != "name-order" && *directory != "as-listed")) return std::nullopt;
  layout.nameOrder = *directory == "name-order";
  auto head = field(5, "head");
  auto headFiller = head ? fillerFrom(*head) : std::nullopt;
  if (!headFiller) return std::nullopt;
  layout.head = std::move(*headFiller);
  auto tail = field(lines.size() - 1, "tail");
  auto tailFiller = tail ? fillerFrom(*tail) : std::nullopt;
  if (!tailFiller) return std::nullopt;
  layout.tail = std::move(*tailFiller);
  layout.slots.reserve(lines.size() - 7);
  // Each directory place must be below the number of areas and be used once, which makes the
  // places a permutation: with 3 areas, exactly 0, 1 and 2 in some order.
  std::vector<char> directoryTaken(lines.size() - 7, 0);
  for (std::size_t i = 6; i + 1 < lines.size(); ++i) {
    auto area = field(i, "area");
    const auto w = area ? words<4>(*area) : std::nullopt;
    if (!w) return std::nullopt;
    StockLayout::Slot& slot = layout.slots.emplace_back();
    auto name = unescapeName((*w)[0]);
    // Left empty when the name is bad, so the one test below covers both.
    auto before = name ? fillerFrom((*w)[3]) : std::nullopt;
    if (!before || !number((*w)[1], slot.size) || !number((*w)[2], slot.directory) ||
        slot.directory >= directoryTaken.size() || directoryTaken[slot.directory])
      return std::nullopt;
    directoryTaken[slot.directory] = 1;
    slot.name = std::move(*name);
    slot.before = std::move(*before);
  }
  return layout;
}

Status writeLayout(Ledger::Impl& impl, StockLayout layout) {
  const std::string text = layoutText(layout);
  // Named after its content, so a different layout does not overwrite the file the manifest still
  // names.
  const std::string name = "layout-" + sha256Hex(text.data(), text.size()).substr(0, 16) + ".txt";
  if (Status s = detail::writeTextLike(impl.file(name.c_str()), text, impl.archive); !s) return s;
  // Set only after the write succeeded: on failure `impl` keeps naming the earlier record.
  impl.layoutFile = name;
  impl.layoutBytes = text.size();
  impl.layout = std::make_shared<const StockLayout>(std::move(layout));
  return {};
}

Status readLayout(Ledger::Impl& impl, std::shared_ptr<const StockLayout>& out) {
  out = impl.layout;
  if (out) return {};
  const std::string path = impl.file(impl.layoutFile.c_str());
  // Cleared first and fetched right after the read, so that the reason told is this read's and not
  // one left by an earlier call.
  platform::forgetLastError();
  auto text = impl.layoutFile.empty() ? std::nullopt : detail::readWholeFile(path);
  const std::string reason = platform::lastErrorText();
  auto layout = text && text->size() == impl.layoutBytes ? parseLayout(*text) : std::nullopt;
  if (!layout) {
    // The system's reason when it refused the file; otherwise it is damaged.
    return impl.unusable("cannot read the ledger's layout record '" + path +
                         "': " + (!text && !reason.empty() ? reason : "it is missing or damaged") +
                         "; nothing was changed. 'gsltool adopt' records the layout again from "
                         "the archive as it stands");
  }
  impl.layout = std::make_shared<const StockLayout>(std::move(*layout));
  out = impl.layout;
  return {};
}

// The judge refers to `state`, which must outlive it.
detail::AreaJudge judgeBy(const State& state) {
  return [&state](const std::string& name, std::uint32_t size) {
    auto it = state.stacks.find(name);
    std::optional<Layer> stock;
    bool replaced = false;
    if (it == state.stacks.end()) {
      stock = state.stock.find(name);
    } else if (!it->second.stockUnknown && !it->second.layers.empty() &&
               it->second.layers.front().isStock()) {
      // (An area whose stock content is unknown keeps what it has.)
      stock = it->second.layers.front();
      // A layer above the stock one means an add-on's bytes lie there, so the area counts as
      // replaced even if the sizes agree.
      replaced = it->second.layers.size() > 1;
    }
    // Without a stack, the size alone decides: stock 100 against 120 in the archive gives {true,
    // 100}. An area with no known stock content gets the default role and keeps its own bytes.
    if (stock && (replaced || stock->size != size)) return detail::AreaRole{true, stock->size};
    return detail::AreaRole{};
  };
}

// Judges by the `state` passed in, not by impl.state, so the two may differ.
Status recordLayout(Ledger::Impl& impl, detail::Workspace& ws, detail::Image archive,
                    const State& state) {
  return writeLayout(impl, ws.recordLayout(archive, judgeBy(state)));
}

}  // namespace varnel::ledger
