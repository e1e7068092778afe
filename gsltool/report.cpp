// report.cpp - error lines and the text forms of names and counts.
#include "report.h"

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

namespace gsltool {

int failWith(const std::string& message) {
  std::fflush(stdout);  // keeps the order of the two streams on a terminal
  std::fprintf(stderr, "gsltool: error: %s\n", message.c_str());
  return kExitFailed;
}

int failWith(const varnel::Status& status) {
  return failWith(gsltool::describe(status));
}

// The library never gives a reason with BadArgument: one with a reason is
// gsltool's, and the reason is the whole sentence.
varnel::Status refusal(varnel::Subject subject, const std::string& path, const std::string& why) {
  varnel::Status s = varnel::failure(varnel::Failure::BadArgument, subject, path);
  s.reason = why;
  return s;
}

std::string describe(const varnel::Status& status) {
  if (status.failure == varnel::Failure::BadArgument && !status.reason.empty())
    return status.reason;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path(status.path);
  // What the file is, where that says more than the system's words for it.
  std::string what;
  if (status.failure == varnel::Failure::CannotOpen) {
    const fs::file_status s = fs::status(path, ec);
    if (s.type() == fs::file_type::not_found)
      what = ": no such file";
    else if (s.type() == fs::file_type::directory)
      what = ": it is a folder";
  } else if (status.failure == varnel::Failure::Damaged) {
    what = " (gsltool check shows where)";
  } else if (status.failure == varnel::Failure::NotAGob) {
    what = " (gsltool merge adds every area of an archive)";
  } else if (status.failure == varnel::Failure::CannotCreate) {
    const fs::path folder = path.parent_path();
    if (fs::is_directory(path, ec))
      what = ": it is a folder";
    else if (!folder.empty() && !fs::is_directory(folder, ec))
      what = ": no folder " + inQuotes(folder.string());
  }
  if (what.empty()) return varnel::describe(status);
  varnel::Status plain = status;
  plain.reason.clear();
  return varnel::describe(plain) + what;
}

std::string inQuotes(std::string_view text) {
  return "'" + std::string(text) + "'";
}

std::string counted(std::uint64_t n, std::string_view singular, std::string_view plural) {
  return std::to_string(n) + " " + std::string(n == 1 ? singular : plural);
}

std::string latin1ToUtf8(std::string_view bytes) {
  std::string utf8;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8.push_back(c);
    } else {
      utf8.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return utf8;
}

nlohmann::ordered_json jsonName(std::string_view bytes) {
  return latin1ToUtf8(bytes);
}

namespace {

// Escaping (and the ASCII-only form) is the JSON library's; only the spacing
// of members and rows is ours.
std::string compact(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/true);
}

std::string oneLine(const nlohmann::ordered_json& value) {
  if (!value.is_object()) return compact(value);
  std::string out = "{";
  const char* separator = "";
  for (const auto& [key, member] : value.items()) {
    out += separator + compact(key) + ": " + compact(member);
    separator = ", ";
  }
  return out + "}";
}

std::string rows(const nlohmann::ordered_json& array) {
  if (array.empty()) return "[]";
  std::string out = "[\n";
  const char* separator = "";
  for (const nlohmann::ordered_json& element : array) {
    out += separator + std::string("  ") + oneLine(element);
    separator = ",\n";
  }
  return out + "\n]";
}

}  // namespace

std::string jsonDocument(const nlohmann::ordered_json& document) {
  std::string out = "{";
  const char* separator = "";
  for (const auto& [key, member] : document.items()) {
    out += separator + compact(key) + ": " + (member.is_array() ? rows(member) : oneLine(member));
    separator = ", ";
  }
  return out + "}\n";
}

}  // namespace gsltool
