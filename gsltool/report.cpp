// report.cpp - error lines and the text forms of names and counts.
#include "report.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace gsltool {

namespace {

std::string hexByte(const char* format, unsigned char byte) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(byte));
  return buffer;
}

}  // namespace

int failWith(const std::string& message) {
  std::fflush(stdout);  // keeps the order of the two streams on a terminal
  std::fprintf(stderr, "gsltool: error: %s\n", message.c_str());
  return kExitFailed;
}

std::string describe(const varnel::Status& status) {
  namespace fs = std::filesystem;
  std::string text = varnel::describe(status);
  std::error_code ec;
  const fs::path path(status.path);
  if (status.failure == varnel::Failure::CannotOpen) {
    const fs::file_status s = fs::status(path, ec);
    if (s.type() == fs::file_type::not_found)
      text += ": no such file";
    else if (s.type() == fs::file_type::directory)
      text += ": it is a folder";
  } else if (status.failure == varnel::Failure::Damaged) {
    text += " (gsltool check shows where)";
  } else if (status.failure == varnel::Failure::CannotCreate) {
    const fs::path folder = path.parent_path();
    if (fs::is_directory(path, ec))
      text += ": it is a folder";
    else if (!folder.empty() && !fs::is_directory(folder, ec))
      text += ": no folder " + inQuotes(folder.string());
  }
  return text;
}

std::string inQuotes(std::string_view text) {
  return "'" + std::string(text) + "'";
}

std::string counted(std::uint64_t n, std::string_view singular, std::string_view plural) {
  return std::to_string(n) + " " + std::string(n == 1 ? singular : plural);
}

std::string jsonString(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte >= 0x7F)
          out += hexByte("\\u%04x", byte);
        else
          out.push_back(c);
    }
  }
  return out + "\"";
}

}  // namespace gsltool
