// addon_fixtures.h - the archives the window tests put in a GSL folder,
// for either front-end: area names from a short tag, and add-ons whose
// areas carry bytes that tell which add-on (seed) they came from.
#pragma once

#include <string>
#include <vector>

#include "support/test_support.h"

namespace vt {

// An area name as archives store it: "00" + a four-letter tag + ".gob".
std::string addonArea(const char* tag);
// The bytes of area `name` as the add-on made with `seed` carries them;
// another seed gives other bytes (and another length).
Bytes addonData(const std::string& name, unsigned seed);
// An archive of the areas `names`, each with addonData(name, seed).
Bytes addonArchive(const std::vector<std::string>& names, unsigned seed);

}  // namespace vt
