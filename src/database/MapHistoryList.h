#pragma once

#include "common/Types.h"
#include "records/MapHistory.h"

#include <memory>
#include <string>
#include <vector>

// The map searches of the releases before the maps store (MapSearchLayout), whose Maps app kept
// its history in a property list of its own. Where each release keeps it:
//
//   releases       file (domain, path)                       holds
//   iOS 5 and      HomeDomain Library/Maps/History.plist     a dictionary whose HistoryItems is an
//   earlier        (backup name b60c3828…)                   array of dictionaries, one a search:
//                                                              Query      the text searched for
//                                                              Latitude   decimal degrees (real)
//                                                              Longitude  decimal degrees (real)
//                                                            no date is kept with an item
//   iOS 6 to 13    Library/Maps/History.mapsdata and         each search a protobuf message whose
//                  GeoHistory.mapsdata (HomeDomain, later    field numbers no public source gives;
//                  the Maps app's AppDomain-com.apple.Maps)  not read (see MapSearchLayout)
//   iOS 14 on      the maps store MapsSync_0.0.1             MapSearchLayout
//
// The list is read with the bounded property-list reader; an item without a text and without
// coordinates in range shows no search and is not listed.
namespace MapHistoryList {

inline constexpr const char* kItemsKey = "HistoryItems";

// The searches the list at path holds, in its order, numbered from 1; none for a missing or
// damaged file or one of another shape (a line on stderr says which).
std::vector<std::shared_ptr<MapHistory>> Read(const std::string& path);

// The same from the bytes of a list (the fuzz target's way in).
std::vector<std::shared_ptr<MapHistory>> FromBytes(const Bytes& bytes);

}  // namespace MapHistoryList
