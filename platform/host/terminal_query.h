#pragma once
// Whether an open file descriptor is a terminal: tools show progress only
// to a person watching, never into a log or a pipe.

namespace qv::platform {

inline constexpr int STANDARD_ERROR_FD = 2;

bool isTerminal(int fd);

}  // namespace qv::platform
