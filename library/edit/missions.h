// missions.h - mission files for the simulator from layouts: a whole
// mission that shows every object of a layout as a unit, or only the head
// of one.
#pragma once

#include <string>

#include "layout.h"
#include "operation.h"
#include "records.h"

namespace varnel {

// The text of the mission for a layout's reference point and objects.
// Lines end in "\n".
std::string missionText(const ReferencePoint& reference, const ObjectList& objects,
                        const std::string& title);
// The text of the mission head; an empty scenery layer leaves its line out.
std::string missionHeadText(const ReferencePoint& reference, const std::string& titleString,
                            const std::string& sceneryLayer);

// The operations behind GSL_Lay2Mis, GSL_Extract_Mission and
// GSL_Extract_Mission_Head (lock and work files are the caller's).
Result lay2Mis(const std::string& layoutPath, const std::string& missionPath,
               const std::string& title);
Result lay2MisHead(const std::string& layoutPath, const std::string& missionPath,
                   const std::string& titleString, const std::string& sceneryLayer);
Result extractMission(const std::string& areaName, const std::string& gslPath,
                      const std::string& missionPath, const std::string& title);
Result extractMissionHead(const std::string& areaName, const std::string& gslPath,
                          const std::string& missionPath, const std::string& titleString,
                          const std::string& sceneryLayer);

}  // namespace varnel
