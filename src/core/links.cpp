// The one instance of the station's links and its reset.
#include "core/links.h"

namespace core {

StationLinks g_links{};

void ResetStationLinks() {
    g_links = StationLinks{};
}

}  // namespace core
