// text_fixtures.h - helpers shared by the tests of layout and mission text:
// object records encoded from positions, the platform's line ends, and a
// process locale that writes decimal commas.
#pragma once

#include <clocale>
#include <cstdint>
#include <locale>
#include <string>
#include <vector>

#include "coordinates.h"
#include "platform.h"
#include "records.h"
#include "support/test_support.h"

namespace textfx {

struct Placed {
  std::string name;
  double latitude = 0;
  double longitude = 0;
  double heading = 0;
};

// An object of a layout, where a layout file line would put it.
inline varnel::LayoutObject object(const std::string& name, double latitude, double longitude,
                                   double heading) {
  varnel::LayoutObject o;
  o.name = name;
  o.latitude = latitude;
  o.longitude = longitude;
  o.heading = heading;
  return o;
}

inline void put16(vt::Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put32(vt::Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One object record: name, then latitude, longitude and altitude each after
// two filler bytes, then pitch, bank and heading.
inline vt::Bytes record(const Placed& p) {
  vt::Bytes b;
  put16(b, static_cast<std::uint32_t>(p.name.size()));
  b.insert(b.end(), p.name.begin(), p.name.end());
  b.insert(b.end(), {0xCD, 0xCD});
  put16(b, varnel::LatCodeFrac(p.latitude));
  put32(b, static_cast<std::uint32_t>(varnel::LatCodeInt(p.latitude)));
  b.insert(b.end(), {0xCD, 0xCD});
  put16(b, varnel::LonCodeFrac(p.longitude));
  put32(b, static_cast<std::uint32_t>(varnel::LonCodeInt(p.longitude)));
  b.insert(b.end(), {0xCD, 0xCD});
  b.insert(b.end(), 14, 0);  // altitude, pitch, bank
  put32(b, static_cast<std::uint32_t>(varnel::LonCodeInt(p.heading)));
  return b;
}

inline vt::Bytes areaOf(const std::vector<Placed>& objects) {
  vt::Bytes data;
  for (const Placed& p : objects) {
    vt::Bytes r = record(p);
    data.insert(data.end(), r.begin(), r.end());
  }
  return data;
}

inline vt::Bytes gobOf(const std::string& areaName, const std::vector<Placed>& objects) {
  return vt::buildGob(areaName, areaOf(objects));
}

// Text as this platform writes it to a file: "\n" becomes its line end.
inline std::string onDisk(const std::string& text) {
  const std::string nl = varnel::platform::newline();
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += nl;
    else
      out.push_back(c);
  }
  return out;
}

// Switches the C and C++ locales to German, which writes "0,0300" for
// printf("%0.4f", 0.03), and back at the end of the scope.
class CommaLocale {
 public:
  CommaLocale() {
    const char* current = std::setlocale(LC_ALL, nullptr);
    saved_ = current != nullptr ? current : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        active_ = true;
        try {
          savedCpp_ = std::locale::global(std::locale(name));
        } catch (const std::exception&) {
        }
        break;
      }
    }
  }
  ~CommaLocale() {
    std::setlocale(LC_ALL, saved_.c_str());
    std::locale::global(savedCpp_);
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;
  bool active() const { return active_; }

 private:
  std::string saved_;
  std::locale savedCpp_ = std::locale();
  bool active_ = false;
};

}  // namespace textfx
