#include "platform/host/terminal_query.h"

#include <unistd.h>

namespace qv::platform {

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace qv::platform
