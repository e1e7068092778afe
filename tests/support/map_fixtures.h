// map_fixtures.h - the small archives that the map tests draw, for
// gsltool's map and for the Map window alike.
#pragma once

#include <string>
#include <vector>

#include "support/test_support.h"

namespace vt {

// Area bytes of `count` objects named "hut" (where they stand does not
// matter to a map, only how many there are).
Bytes hutRecords(int count);

// Three tiles near 35N 139E: cfs2.gsl holds two, harbour.gsl adds one and
// hides the stock content of another.
void writeThreeTiles(const TempDir& dir);

// cfs2.gsl with the stock tiles 1da62c.gob and 1da62e.gob; a.gsl and
// b.gsl both cover 1da62e.gob and bring a tile each of their own; c.gsl
// covers 1da62c.gob.
void writeOverlappingAddons(const TempDir& dir);

// Tiles on both sides of 180 degrees at 16.8S, by Taveuni: cfs2.gsl holds
// four in a row, f1c7fc.gob and f1c7fe.gob east of the date line,
// f1c800.gob and f1c802.gob west of it; taveuni.gsl covers f1c7fe.gob and
// adds f1e7fe.gob and f1e800.gob north of it, one either side.
void writeDateLineTiles(const TempDir& dir);

// The shorelines an SVG map draws: the paths of its coastline group.
int shoresDrawn(const std::string& svg);

// Installs add-on files through the ledger of `archive`, one after the
// other; the error of the first that fails, empty when all went.
std::string installEach(const std::string& archive, const std::vector<std::string>& addons);

}  // namespace vt
