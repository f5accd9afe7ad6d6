#include "platform/host/user_places.h"

#include <algorithm>
#include <cstdlib>

namespace qv::platform {

std::vector<std::string> fallbackDirectories() {
    std::vector<std::string> out;
    auto add = [&out](const char* dir) {
        if (dir == nullptr || dir[0] != '/') return;  // unset, empty or relative: no place to name
        std::string d = dir;
        while (d.size() > 1 && d.back() == '/') d.pop_back();
        if (std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
    };
    add(std::getenv("HOME"));
    const char* tmp = std::getenv("TMPDIR");
    add(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp");
    return out;
}

}  // namespace qv::platform
