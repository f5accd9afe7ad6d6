#include "platform/mouse.h"

#include <algorithm>
#include <utility>

namespace qv::platform {

namespace {
int16_t toCoordinate(int value) { return static_cast<int16_t>(std::clamp(value, -32768, 32767)); }
bool validButton(int button) { return button >= 0 && button < Mouse::BUTTON_COUNT; }
}  // namespace

Mouse::Reset Mouse::reset() {
    if (!present_) return {};
    minX_ = 0;
    maxX_ = DEFAULT_MAX_X;
    minY_ = 0;
    maxY_ = DEFAULT_MAX_Y;
    x_ = (DEFAULT_MAX_X + 1) / 2;
    y_ = (DEFAULT_MAX_Y + 1) / 2;
    // Buttons held down stay down: the driver reports the hardware.
    counters_ = {};
    return {true, BUTTON_COUNT};
}

Mouse::State Mouse::state() const {
    if (!present_) return {};
    return {x_, y_, buttons_};
}

void Mouse::setPosition(int x, int y) {
    if (!present_) return;
    x_ = toCoordinate(x);
    y_ = toCoordinate(y);
    clamp();
}

Mouse::Presses Mouse::presses(int button) {
    if (!present_ || !validButton(button)) return {};
    Counter& counter = counters_[static_cast<size_t>(button)];
    const Presses result{buttons_, counter.count, counter.x, counter.y};
    counter.count = 0;
    return result;
}

void Mouse::setHorizontalRange(int min, int max) {
    if (!present_) return;
    if (min > max) std::swap(min, max);
    minX_ = toCoordinate(min);
    maxX_ = toCoordinate(max);
    clamp();
}

void Mouse::setVerticalRange(int min, int max) {
    if (!present_) return;
    if (min > max) std::swap(min, max);
    minY_ = toCoordinate(min);
    maxY_ = toCoordinate(max);
    clamp();
}

void Mouse::move(int x, int y) {
    x_ = toCoordinate(x);
    y_ = toCoordinate(y);
    clamp();
}

void Mouse::press(int button) {
    if (!validButton(button)) return;
    const auto bit = static_cast<uint16_t>(1u << button);
    if ((buttons_ & bit) != 0) return;  // already down: no new press
    buttons_ |= bit;
    Counter& counter = counters_[static_cast<size_t>(button)];
    if (counter.count < UINT16_MAX) ++counter.count;
    counter.x = x_;
    counter.y = y_;
}

void Mouse::release(int button) {
    if (!validButton(button)) return;
    buttons_ &= static_cast<uint16_t>(~(1u << button));
}

void Mouse::clamp() {
    x_ = std::clamp(x_, minX_, maxX_);
    y_ = std::clamp(y_, minY_, maxY_);
}

}  // namespace qv::platform
