// What every system's change watch shares: collecting a burst of changes.
#include "change_watch.h"

#include <utility>

namespace golden_live {

ChangeBurst BurstCollector::take() {
    ChangeBurst burst;
    burst.lost = std::exchange(lost_, false);
    burst.files.reserve(files_.size());
    for (const auto& [path, removed] : files_) burst.files.push_back({path, removed});
    files_.clear();
    return burst;
}

}  // namespace golden_live
