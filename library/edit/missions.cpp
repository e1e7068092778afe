// missions.cpp - mission files for the simulator from layouts.
//
// The mission places a fixed player flight (one Zero, one formation, two
// waypoints next to the reference point) and one unit of family 4 for every
// object, each with a unit type of its own named after the object.
#include "missions.h"

#include "area_objects.h"
#include "coordinates.h"
#include "staged_write.h"

namespace varnel {

namespace {

// Latitude as "N35 6.000000": letter, whole degrees, decimal minutes.
std::string latitudeText(double latitude, const char* afterDegrees) {
  std::string text(1, LatHemisphere(latitude));
  text += decimalText(WholeDegrees(latitude));
  text += afterDegrees;
  text += fixedText(DecimalMinutes(latitude), 6);
  return text;
}

std::string longitudeText(double longitude, const char* afterDegrees) {
  std::string text(1, LonHemisphere(longitude));
  text += decimalText(WholeDegrees(longitude));
  text += afterDegrees;
  text += fixedText(DecimalMinutes(longitude), 6);
  return text;
}

// A waypoint line: the flight passes at `latitude` on the reference
// longitude.
std::string waypointLine(const char* key, double latitude, double longitude) {
  return std::string(key) + latitudeText(latitude, "* ") + "'," + longitudeText(longitude, "* ") +
         "',+864,,,,263,,0,0,1\n";
}

Result writeMission(const std::string& missionPath, const std::string& text) {
  if (Status s = writeOutputText(missionPath, text); !s) return failed(s);
  return {1, {}};
}

// The player's flight after its unit's first lines, the same in a mission
// and in a mission head: the rest of the unit, its formation and the start
// of its waypoint path.
constexpr const char* kPlayerFlight =
    "is_player_aircraft=1\n"
    "allegiance=3\n"
    "skill=1\n"
    "\n"
    "[formation.0]\n"
    "id=6000\n"
    "type=air\n"
    "waypoint_path_id=5000\n"
    "directive=8\n"
    "players_formation=1\n"
    "points=2\n"
    "unit_id_position.0=9156,0,0.0,0.0,0.0\n"
    "\n"
    "[waypoint_path.0]\n"
    "id=5000\n";

// The player's flight with its two waypoints: 0.1 degree north of the
// reference point, and `south` degrees south of it.
std::string playerFlight(const ReferencePoint& reference, double south) {
  return kPlayerFlight +
         waypointLine("waypoint.0=1,0,", reference.latitude + 0.1, reference.longitude) +
         waypointLine("waypoint.1=4096,0,", reference.latitude - south, reference.longitude);
}

}  // namespace

std::string missionText(const ReferencePoint& reference, const ObjectList& objects,
                        const std::string& title) {
  std::string text =
      "[mission]\n"
      "version=2.0\n"
      "title=" +
      title +
      "\n"
      "summary=\n"
      "objective=\n"
      "intelligence=\n"
      "mission_type=8\n"
      "allegiance=3\n"
      "total_goals=1\n"
      "player_aircraft=3888\n"
      "player_aircraft_name=A6M2 Zero\n"
      "date=1/6/1943\n"
      "time=12:00\n"
      "\n"
      "[unit.0]\n"
      "id=9156\n"
      "type_id=3888\n"
      "name=Agate\n";
  text += playerFlight(reference, 0.1);
  text += "\n";

  // Unit and type ids count up from fixed bases and are not checked against
  // the player's unit id.
  for (std::size_t j = 0; j < objects.size(); ++j) {
    const LayoutObject& o = objects[j];
    const int index = static_cast<int>(j);
    text += "[unit." + decimalText(index + 1) + "]\n";
    text += "id=" + decimalText(9050 + index) + "\n";
    text += "type_id=" + decimalText(4500 + index) + "\n";
    text += "position_lat=" + latitudeText(o.latitude, " ") + "\n";
    text += "position_lon=" + longitudeText(o.longitude, " ") + "\n";
    text += "position_alt=+0\n";
    text += "position_pbh=0.0,0.0," + fixedText(o.heading, 6) + "\n\n";
  }
  text +=
      "[unit_type.0]\n"
      "type_id=3888\n"
      "unit_family=1\n"
      "name=A6M2_ZERO\n";
  for (std::size_t j = 0; j < objects.size(); ++j) {
    const int index = static_cast<int>(j);
    text += "[unit_type." + decimalText(index + 1) + "]\n";
    text += "type_id=" + decimalText(4500 + index) + "\n";
    text += "unit_family=4\n";
    text += "name=";
    text += objects[j].name.c_str();
    text += "\n\n";
  }
  return text;
}

std::string missionHeadText(const ReferencePoint& reference, const std::string& titleString,
                            const std::string& sceneryLayer) {
  // The %...% placeholders are resolved by the [strings] section.
  std::string text =
      "[mission]\n"
      "version=2.0\n"
      "title=%title_string%\n"
      "summary=\n"
      "objective=\n"
      "intelligence=\n"
      "mission_type=1\n"
      "allegiance=3\n"
      "total_goals=1\n"
      "player_aircraft=3888\n"
      "player_aircraft_name=%player_aircraft_name_string%\n";
  if (!sceneryLayer.empty()) text += "scenery_layer=" + sceneryLayer + "\n";
  text +=
      "date=1/6/1943\n"
      "time=12:00\n"
      "\n"
      "[unit.0]\n"
      "id=9156\n"
      "type_id=3888\n"
      "name=%name_string.0%\n";
  // The head's second waypoint lies only 0.01 degree south.
  text += playerFlight(reference, 0.01);
  text +=
      "\n"
      "[unit_type.0]\n"
      "type_id=3888\n"
      "unit_family=1\n"
      "name=f6f3_hellcat\n"
      "\n"
      "[strings]\n"
      "\"title_string\"=" +
      titleString +
      "\n"
      "\"player_aircraft_name_string\"=F6F-3 Hellcat\n"
      "\"name_string.0\"=Agate\n";
  return text;
}

Result lay2Mis(const std::string& layoutPath, const std::string& missionPath,
               const std::string& title) {
  ReferencePoint reference;
  ObjectList objects;
  if (Status s = readLayoutFile(layoutPath, reference, &objects); !s) return failed(s);
  return writeMission(missionPath, missionText(reference, objects, title));
}

Result lay2MisHead(const std::string& layoutPath, const std::string& missionPath,
                   const std::string& titleString, const std::string& sceneryLayer) {
  ReferencePoint reference;
  if (Status s = readLayoutFile(layoutPath, reference, nullptr); !s) return failed(s);
  return writeMission(missionPath, missionHeadText(reference, titleString, sceneryLayer));
}

Result extractMission(const std::string& areaName, const std::string& gslPath,
                      const std::string& missionPath, const std::string& title) {
  ObjectList extracted;
  if (Status s = extractedObjects(areaName, gslPath, workFilePath(kWork0), extracted); !s)
    return failed(s);
  ReferencePoint reference;
  ObjectList objects;
  if (Status s = layoutRoundTrip(extracted, workFilePath(kWork1), reference, &objects); !s)
    return failed(s);
  return writeMission(missionPath, missionText(reference, objects, title));
}

Result extractMissionHead(const std::string& areaName, const std::string& gslPath,
                          const std::string& missionPath, const std::string& titleString,
                          const std::string& sceneryLayer) {
  ObjectList extracted;
  if (Status s = extractedObjects(areaName, gslPath, workFilePath(kWork0), extracted); !s)
    return failed(s);
  ReferencePoint reference;
  if (Status s = layoutRoundTrip(extracted, workFilePath(kWork1), reference, nullptr); !s)
    return failed(s);
  return writeMission(missionPath, missionHeadText(reference, titleString, sceneryLayer));
}

}  // namespace varnel
