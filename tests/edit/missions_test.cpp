// missions_test.cpp - mission files and mission heads from layouts, and
// from areas of an archive.
#include "missions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout.h"
#include "operation.h"
#include "support/test_support.h"
#include "text_fixtures.h"
#include "varnel/varnel.h"

namespace varnel {
namespace {

using textfx::onDisk;
using vt::TempDir;

// The object lies exactly on the reference point, so its position in the mission equals the
// header's.
const char* const kHangarLayout = "V1.0,N35 0.0000,E139 0.0000\nhangar,0.0,0.0,90.0\n";

// Expected text for that layout. The waypoints lie 0.1 degree north and south of the reference
// point: 35.1 is N35* 6 and 34.9 is N34* 54. The sections refer to each other by id: unit 9156
// appears in formation 6000, which follows path 5000.
const char* const kHangarMission = R"([mission]
version=2.0
title=Hangar at Tokyo
summary=
objective=
intelligence=
mission_type=8
allegiance=3
total_goals=1
player_aircraft=3888
player_aircraft_name=A6M2 Zero
date=1/6/1943
time=12:00

[unit.0]
id=9156
type_id=3888
name=Agate
is_player_aircraft=1
allegiance=3
skill=1

[formation.0]
id=6000
type=air
waypoint_path_id=5000
directive=8
players_formation=1
points=2
unit_id_position.0=9156,0,0.0,0.0,0.0

[waypoint_path.0]
id=5000
waypoint.0=1,0,N35* 6.000000',E139* 0.000000',+864,,,,263,,0,0,1
waypoint.1=4096,0,N34* 54.000000',E139* 0.000000',+864,,,,263,,0,0,1

[unit.1]
id=9050
type_id=4500
position_lat=N35 0.000000
position_lon=E139 0.000000
position_alt=+0
position_pbh=0.0,0.0,90.000000

[unit_type.0]
type_id=3888
unit_family=1
name=A6M2_ZERO
[unit_type.1]
type_id=4500
unit_family=4
name=hangar

)";

// The head, with a marker where the scenery layer line goes.
const char* const kHangarHead = R"([mission]
version=2.0
title=%title_string%
summary=
objective=
intelligence=
mission_type=1
allegiance=3
total_goals=1
player_aircraft=3888
player_aircraft_name=%player_aircraft_name_string%
@date=1/6/1943
time=12:00

[unit.0]
id=9156
type_id=3888
name=%name_string.0%
is_player_aircraft=1
allegiance=3
skill=1

[formation.0]
id=6000
type=air
waypoint_path_id=5000
directive=8
players_formation=1
points=2
unit_id_position.0=9156,0,0.0,0.0,0.0

[waypoint_path.0]
id=5000
waypoint.0=1,0,N35* 6.000000',E139* 0.000000',+864,,,,263,,0,0,1
waypoint.1=4096,0,N34* 59.400000',E139* 0.000000',+864,,,,263,,0,0,1

[unit_type.0]
type_id=3888
unit_family=1
name=f6f3_hellcat

[strings]
"title_string"=Hangar at Tokyo
"player_aircraft_name_string"=F6F-3 Hellcat
"name_string.0"=Agate
)";

// Puts the scenery line in front of the date. A line that is given must bring its own line ending;
// an empty one just removes the marker.
std::string headWith(const std::string& sceneryLine) {
  std::string text = kHangarHead;
  text.replace(text.find('@'), 1, sceneryLine);
  return text;
}

// Tests compare whole files or search for passages in them. Expected text passes through onDisk
// wherever it is compared with a file, since the line endings there may differ from the literals.
class Missions : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return dir.file(name); }
  // Writes a layout and the mission of it; returns the mission text.
  std::string missionOf(const std::string& layout, const std::string& title = "t") {
    vt::writeText(file("in.lay"), layout);
    // Copies are needed because the call takes pointers to non-const characters.
    std::string in = file("in.lay");
    std::string out = file("out.mis");
    std::string t = title;
    EXPECT_EQ(GSL_Lay2Mis(in.data(), out.data(), t.data()), 1);
    return vt::readText(out);
  }
  TempDir dir;
  // Its checks that no work file is left look at work files of its own,
  // not at those of tests running beside it.
  vt::PrivateWorkFolder work;
};

TEST_F(Missions, HangarLayoutGivesTheWholeMission) {
  EXPECT_EQ(missionOf(kHangarLayout, "Hangar at Tokyo"), onDisk(kHangarMission));
}

// Without objects the mission stops right after the player's unit type, with no blank line behind
// it, so the expected text is put together from the part before the first object and this ending.
TEST_F(Missions, HeaderWithoutObjectsEndsAfterThePlayersUnitType) {
  const std::string text = missionOf("V1.0,N35 0.0000,E139 0.0000\n", "Hangar at Tokyo");
  const std::string full = kHangarMission;
  EXPECT_EQ(text, onDisk(full.substr(0, full.find("[unit.1]")) +
                         "[unit_type.0]\ntype_id=3888\nunit_family=1\nname=A6M2_ZERO\n"));
}

// Object k, counted from 0, becomes unit k + 1 with id 9050 + k and type id 4500 + k. The second
// hut thus gets 9051 and 4501: equal names do not share a unit type.
TEST_F(Missions, OneUnitAndOneUnitTypePerObject) {
  // Two objects of one name, then a blank line that ends the list.
  const std::string text =
      missionOf("V1.0,N35 0.0000,E139 0.0000\nhut,0.0,0.0,0\nhut,100.0,0.0,-45.5\n\nshed,1,2,3\n");
  EXPECT_NE(text.find(onDisk("[unit.2]\nid=9051\ntype_id=4501\n")), std::string::npos);
  EXPECT_NE(text.find(onDisk("position_pbh=0.0,0.0,-45.500000\n\n[unit_type.0]")),
            std::string::npos);
  EXPECT_NE(text.find(onDisk("[unit_type.1]\ntype_id=4500\nunit_family=4\nname=hut\n\n"
                             "[unit_type.2]\ntype_id=4501\nunit_family=4\nname=hut\n\n")),
            std::string::npos);
  // shed stands after the blank line and must not appear in any section.
  EXPECT_EQ(text.find("[unit.3]"), std::string::npos);
  EXPECT_EQ(text.find("shed"), std::string::npos);
}

TEST_F(Missions, OnlyTheFirst500ObjectsBecomeUnits) {
  std::string layout = "V1.0,N35 0.0000,E139 0.0000\n";
  // Ten objects more than the limit. The last one kept is o499, with id 9050 + 499 = 9549 and type
  // id 4500 + 499 = 4999.
  for (int i = 0; i < 510; ++i) layout += "o" + std::to_string(i) + ",1.0,1.0,0\n";
  const std::string text = missionOf(layout);
  // The 107th object takes the player's unit id; ids are not compared.
  EXPECT_NE(text.find(onDisk("[unit.107]\nid=9156\ntype_id=4606\n")), std::string::npos);
  EXPECT_NE(text.find(onDisk("[unit.500]\nid=9549\ntype_id=4999\n")), std::string::npos);
  EXPECT_NE(text.find(onDisk("[unit_type.500]\ntype_id=4999\nunit_family=4\nname=o499\n\n")),
            std::string::npos);
  EXPECT_EQ(text.find("[unit.501]"), std::string::npos);
  EXPECT_EQ(text.find("o500"), std::string::npos);
}

// ------------------------------------------------------- positions

struct PositionCase {
  const char* what;
  ReferencePoint reference;
  LayoutObject object;
  // Only the part of the line that depends on the position; the test appends the fixed remainder.
  const char* waypoint0;
  const char* waypoint1;
  const char* objectLines;
};

// Name and heading do not matter for the positions, so they are the same for all cases.
LayoutObject objectAt(double latitude, double longitude) {
  return textfx::object("x", latitude, longitude, 0);
}

// The letter carries the sign, because whole degrees of 0 cannot. From -0.05 the first waypoint is
// at 0.05, N0* 3, and the second at -0.15, S0* 9, so the letter is chosen for each point anew.
// 180.0005 stays E180 with 0.0005 * 60 = 0.03 minutes.
TEST(MissionPositions, WriteLettersWholeDegreesAndMinutes) {
  const PositionCase cases[] = {
      {"a reference just south of the equator",
       {-0.05, -0.5},
       objectAt(-0.05, -0.5),
       "waypoint.0=1,0,N0* 3.000000',W0* 30.000000'",
       "waypoint.1=4096,0,S0* 9.000000',W0* 30.000000'",
       "position_lat=S0 3.000000\nposition_lon=W0 30.000000\n"},
      {"longitudes are not brought back into range",
       {10.0, 179.9999},
       objectAt(10.0, 180.0005),
       "waypoint.0=1,0,N10* 6.000000',E179* 59.994000'",
       "waypoint.1=4096,0,N9* 54.000000',E179* 59.994000'",
       "position_lat=N10 0.000000\nposition_lon=E180 0.030000\n"},
      {"southern and western",
       {-33.9, -157.8},
       objectAt(-33.90044992, -157.80108229),
       "waypoint.0=1,0,S33* 48.000000',W157* 48.000000'",
       "waypoint.1=4096,0,S34* 0.000000',W157* 48.000000'",
       "position_lat=S33 54.026995\nposition_lon=W157 48.064937\n"},
  };
  for (const PositionCase& c : cases) {
    // Text in memory has plain line endings, so the expected strings are used without onDisk.
    const std::string text = missionText(c.reference, {c.object}, "t");
    EXPECT_NE(text.find(std::string(c.waypoint0) + ",+864,,,,263,,0,0,1\n"), std::string::npos)
        << c.what << "\n"
        << text;
    EXPECT_NE(text.find(std::string(c.waypoint1) + ",+864,,,,263,,0,0,1\n"), std::string::npos)
        << c.what;
    EXPECT_NE(text.find(c.objectLines), std::string::npos) << c.what;
  }
}

// ------------------------------------------------------------ head

struct HeadCase {
  const char* what;
  const char* sceneryLayer;  // null: the argument is a null pointer
  const char* sceneryLine;
};

// A null and an empty scenery layer both leave the line out. In the head the second waypoint is
// only 0.01 degree south of the reference point, 34.99 or N34* 59.4, where a whole mission has
// 0.1.
TEST_F(Missions, HeadOfTheHangarLayout) {
  const HeadCase cases[] = {
      {"no scenery layer", nullptr, ""},
      {"an empty scenery layer", "", ""},
      {"a scenery layer", "Tokyo Bay 2", "scenery_layer=Tokyo Bay 2\n"},
  };
  // The head is reached through an area of an archive, whose layout has
  // the header "N34 60.0000": 35.0 reads back as 34.9999999999.
  vt::writeFile(file("a.gsl"),
                vt::buildArchive({{"1da62c.gob", textfx::areaOf({{"hangar", 35.0, 139.0, 90}})}}));
  for (const HeadCase& c : cases) {
    ASSERT_EQ(GSL_Extract_Mission_Head("1da62c.gob", file("a.gsl").c_str(),
                                       file("head.mis").c_str(), "Hangar at Tokyo", c.sceneryLayer),
              1)
        << c.what;
    EXPECT_EQ(vt::readText(file("head.mis")), onDisk(headWith(c.sceneryLine))) << c.what;
    // Each case checks that both intermediate files are gone, so a leftover cannot serve the next
    // case.
    EXPECT_FALSE(vt::fileExists(workFilePath(kWork0))) << c.what;
    EXPECT_FALSE(vt::fileExists(workFilePath(kWork1))) << c.what;
  }
}

// Two layouts with one header and different objects must give the same head.
TEST_F(Missions, HeadReadsOnlyTheHeaderLine) {
  vt::writeText(file("in.lay"), kHangarLayout);
  ASSERT_EQ(lay2MisHead(file("in.lay"), file("a.mis"), "Hangar at Tokyo", "").value, 1);
  vt::writeText(file("in.lay"), "V1.0,N35 0.0000,E139 0.0000\nother,1,2,3\nmore,4,5,6\n");
  ASSERT_EQ(lay2MisHead(file("in.lay"), file("b.mis"), "Hangar at Tokyo", "").value, 1);
  EXPECT_EQ(vt::readText(file("a.mis")), onDisk(headWith("")));
  EXPECT_EQ(vt::readText(file("b.mis")), onDisk(headWith("")));
}

// ----------------------------------------------------- from archives

TEST_F(Missions, ExtractMissionGoesThroughTheAreasLayout) {
  // The other area comes first in the archive, so taking the first one instead of the named one
  // would show.
  const vt::Bytes archive = vt::buildArchive({
      {"000000.gob", textfx::areaOf({{"other", 0.5, 0.5, 0}})},
      {"1da62c.gob", textfx::areaOf({{"hangar", 35.0, 139.0, 90}})},
  });
  vt::writeFile(file("a.gsl"), archive);
  // The area becomes a gob, then a layout, then a mission. The detour through layout text does not
  // alter the result: it equals the mission made from the layout directly.
  ASSERT_EQ(GSL_Extract_Mission("1da62c.gob", file("a.gsl").c_str(), file("out.mis").c_str(),
                                "Hangar at Tokyo"),
            1);
  EXPECT_EQ(vt::readText(file("out.mis")), onDisk(kHangarMission));
  // The archive is only read.
  EXPECT_EQ(vt::readFile(file("a.gsl")), archive);
  EXPECT_FALSE(vt::fileExists(workFilePath(kWork0)));
  EXPECT_FALSE(vt::fileExists(workFilePath(kWork1)));

  // Neither a missing area nor a missing archive may leave an output behind, not even an empty
  // one.
  EXPECT_EQ(GSL_Extract_Mission("1da62e.gob", file("a.gsl").c_str(), file("none.mis").c_str(), "t"),
            0);
  EXPECT_EQ(GSL_Extract_Mission_Head("1da62e.gob", file("a.gsl").c_str(), file("none.mis").c_str(),
                                     "t", "layer"),
            0);
  EXPECT_EQ(
      GSL_Extract_Mission("1da62c.gob", file("absent.gsl").c_str(), file("none.mis").c_str(), "t"),
      0);
  EXPECT_FALSE(vt::fileExists(file("none.mis")));
}

// ---------------------------------------------------------- failures

TEST_F(Missions, FailsWithoutWritingAMission) {
  std::string absent = file("absent.lay");
  std::string out = file("out.mis");
  std::string title = "t";
  EXPECT_EQ(GSL_Lay2Mis(absent.data(), out.data(), title.data()), 0);
  EXPECT_EQ(lay2MisHead(absent, out, "t", "layer").value, 0);
  EXPECT_FALSE(vt::fileExists(out));

  vt::writeText(file("in.lay"), kHangarLayout);
  std::string in = file("in.lay");
  // The input is good here, so the 0 comes from the output, whose folder does not exist.
  std::string blocked = file("no/such/folder.mis");
  EXPECT_EQ(GSL_Lay2Mis(in.data(), blocked.data(), title.data()), 0);
  EXPECT_EQ(lay2MisHead(in, blocked, "t", "").value, 0);
}

TEST_F(Missions, CommaLocaleWritesTheSameMission) {
  vt::writeText(file("in.lay"), "V1.0,S33 54.0000,E151 12.0000\nhut,100.0,-50.0,45.5\n");
  // Written before the locale changes; this is the text the second run has to match.
  ASSERT_EQ(lay2Mis(file("in.lay"), file("c.mis"), "t").value, 1);
  textfx::CommaLocale german;
  // Without the locale both runs would be alike and the comparison would prove nothing.
  ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is needed (scripts/setup.sh makes it)";
  ASSERT_EQ(lay2Mis(file("in.lay"), file("de.mis"), "t").value, 1);
  const std::string text = vt::readText(file("de.mis"));
  EXPECT_EQ(text, vt::readText(file("c.mis")));
  // Equality alone would also hold if both runs were wrong. With a decimal comma, reading would
  // stop at 45 and writing would give 45,500000.
  EXPECT_NE(text.find("position_pbh=0.0,0.0,45.500000"), std::string::npos);
}

}  // namespace
}  // namespace varnel
