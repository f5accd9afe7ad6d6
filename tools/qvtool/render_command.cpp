// qvtool render: placeholder until the renderer lands; says so and fails.

#include <cstdio>

#include "tools/qvtool/commands.h"

namespace qv::tool {

int runRenderCommand(Arguments) {
    std::fprintf(stderr, "qvtool render: not built yet\n");
    return 1;
}

}  // namespace qv::tool
