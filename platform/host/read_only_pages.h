#pragma once
// Host pages made read-only for as long as the object lives, so that any
// write to them faults on the spot: the fuzz targets fence off the memory a
// load must leave alone this way instead of comparing it afterwards. Only
// the whole pages inside the range are covered; the ragged ends are the
// caller's to watch.

#include <cstdint>
#include <span>

namespace qv::platform {

class ReadOnlyPages {
public:
    explicit ReadOnlyPages(std::span<uint8_t> bytes);
    ~ReadOnlyPages();
    ReadOnlyPages(const ReadOnlyPages&) = delete;
    ReadOnlyPages& operator=(const ReadOnlyPages&) = delete;

    // The part of the range that is protected (empty when the host refused
    // or the range holds no whole page).
    std::span<uint8_t> pages() const { return pages_; }

private:
    std::span<uint8_t> pages_;
};

}  // namespace qv::platform
