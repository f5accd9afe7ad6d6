/*
 * Rounds a byte range inward to whole pages, takes write access from them, and gives it back on
 * destruction if that succeeded.
 */
#include "platform/host/read_only_pages.h"

#include <sys/mman.h>
#include <unistd.h>

namespace qv::platform {

ReadOnlyPages::ReadOnlyPages(std::span<uint8_t> bytes) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(bytes.data());
    // With 4096-byte pages, 10000 bytes at address 4100 give 8192 to 12288, one page.
    const uintptr_t first = (start + page - 1) / page * page;
    const uintptr_t last = (start + bytes.size()) / page * page;
    if (first >= last) return;
    const std::span<uint8_t> whole = bytes.subspan(first - start, last - first);
    if (mprotect(whole.data(), whole.size(), PROT_READ) == 0) pages_ = whole;
}

ReadOnlyPages::~ReadOnlyPages() {
    if (!pages_.empty()) mprotect(pages_.data(), pages_.size(), PROT_READ | PROT_WRITE);
}

}  // namespace qv::platform
