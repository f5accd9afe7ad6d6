#pragma once
// The mouse driver, as typed calls: reset, position and buttons, set
// position, press counts, and the ranges the position is kept in. The
// coordinates are the driver's: twice the 320x200 screen's in both
// directions when the program sets the ranges to 0..639 and 0..399.
//
// Host back ends feed it with move/press/release; the program reads it. Both
// happen on the foreground thread (the window's events are pumped in the
// program's waits), so it needs no lock.

#include <array>
#include <cstdint>

namespace qv::platform {

class Mouse {
public:
    static constexpr int LEFT = 0;
    static constexpr int RIGHT = 1;
    static constexpr uint16_t BUTTON_COUNT = 2;

    // What a reset finds the ranges at, as a driver does in the 320x200 mode.
    static constexpr int16_t DEFAULT_MAX_X = 639;
    static constexpr int16_t DEFAULT_MAX_Y = 199;

    struct Reset {
        bool present = false;
        uint16_t buttons = 0;
        bool operator==(const Reset&) const = default;
    };
    struct State {
        int16_t x = 0;
        int16_t y = 0;
        uint16_t buttons = 0;  // bit 0 left, bit 1 right
        bool operator==(const State&) const = default;
    };
    struct Presses {
        uint16_t buttons = 0;  // the current button bits
        uint16_t count = 0;    // presses since the last such call for this button
        int16_t x = 0;         // where the last of them happened
        int16_t y = 0;
        bool operator==(const Presses&) const = default;
    };

    // False: no driver is loaded; reset says so and every call answers 0.
    void setPresent(bool present) { present_ = present; }
    bool present() const { return present_; }

    // The program's side.
    Reset reset();
    State state() const;
    void setPosition(int x, int y);
    // Reads and clears the press count of `button` (LEFT or RIGHT).
    Presses presses(int button);
    // Ranges given in either order; the position is moved inside them.
    void setHorizontalRange(int min, int max);
    void setVerticalRange(int min, int max);

    // The back end's side, in driver coordinates (clamped to the ranges).
    void move(int x, int y);
    void press(int button);
    void release(int button);

    int16_t minX() const { return minX_; }
    int16_t maxX() const { return maxX_; }
    int16_t minY() const { return minY_; }
    int16_t maxY() const { return maxY_; }

private:
    struct Counter {
        uint16_t count = 0;
        int16_t x = 0;
        int16_t y = 0;
    };
    void clamp();

    bool present_ = true;
    int16_t x_ = (DEFAULT_MAX_X + 1) / 2;
    int16_t y_ = (DEFAULT_MAX_Y + 1) / 2;
    int16_t minX_ = 0;
    int16_t maxX_ = DEFAULT_MAX_X;
    int16_t minY_ = 0;
    int16_t maxY_ = DEFAULT_MAX_Y;
    uint16_t buttons_ = 0;
    std::array<Counter, BUTTON_COUNT> counters_{};
};

}  // namespace qv::platform
