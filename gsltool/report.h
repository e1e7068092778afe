// report.h - how gsltool speaks: error lines on standard error, exit
// statuses, and the texts that keep names and counts readable and stable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "varnel/inspect.h"
#include "varnel/status.h"

namespace gsltool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Writes "gsltool: error: <message>" to standard error; returns kExitFailed.
int failWith(const std::string& message);
// The same with the failure's description (describe below).
int failWith(const varnel::Status& status);

// A refusal of gsltool's own, made before the library is called: the file
// concerned (as `subject`) and the sentence that says why it cannot serve.
varnel::Status refusal(varnel::Subject subject, const std::string& path, const std::string& why);

// A path or name in single quotes, as the library's own messages quote them.
std::string inQuotes(std::string_view text);

// The library's description of a failure, with the reason a file could not
// be opened or created when the file system shows it (no such file, a
// folder, a missing folder); a refusal's own sentence.
std::string describe(const varnel::Status& status);

// "1 area", "3 areas".
std::string counted(std::uint64_t n, std::string_view singular, std::string_view plural);

// Area names in lines of text: the library's printable form.
using varnel::printableName;

// An 8-bit name as a JSON string. Names are 8-bit text without a declared
// encoding, so every byte is read as the code point of the same value; in
// the written document bytes from 0x80 up appear as \u0080 to \u00ff.
nlohmann::ordered_json jsonName(std::string_view bytes);
// The same as UTF-8 text, for documents of the other JSON type.
std::string latin1ToUtf8(std::string_view bytes);

// A JSON document in the layout gsltool prints, ASCII only and with a final
// newline: an object whose members are scalars or arrays, each element of a
// non-empty array on a line of its own, one object per line:
//   {"areas": [
//     {"name": "00a0b0.gob", "offset": 128, "size": 40, "objects": 1}
//   ]}
std::string jsonDocument(const nlohmann::ordered_json& document);

}  // namespace gsltool
