#pragma once
// The host's places for a file that the current directory cannot take.

#include <string>
#include <vector>

namespace qv::platform {

// The user's home ($HOME), then the temporary directory ($TMPDIR, else
// /tmp): absolute paths without a trailing slash, each once, in that order.
std::vector<std::string> fallbackDirectories();

}  // namespace qv::platform
