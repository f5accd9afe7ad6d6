#pragma once
// The tracker's window: the host driver of the real-time back end's
// foreground. It shows the VGA frame buffer through the DAC, scaled by a
// whole number (320x200 stretched to the 4:3 of a CRT by default) and
// letterboxed in a resizable window; Alt+Enter switches to the desktop's
// full screen and back. The host pointer is hidden over the window: the
// program draws its own.
//
// Input becomes what the program polls: typed characters (as the user's
// keyboard layout makes them) and the editing, cursor and function keys go
// into the BIOS key buffer as their two-byte codes; mouse motion and buttons
// go to the mouse driver in its coordinates (twice the screen's).
//
// Threads: everything here runs on the main thread, which also runs the
// program (SDL's video and event calls must). The audio callback moves the
// machine's clock; without an audio device, setRunsClock(true) makes the
// waits here move it to wall time instead. The frame is read under the
// machine's lock.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/machine.h"
#include "platform/vga.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace qv::platform {

struct SdlWindowOptions {
    std::string title = "QUORVANEX";
    int scale = 3;            // initial window size in whole multiples of the picture
    bool aspect43 = true;     // rows 1.2 times as tall as wide, as on a CRT
    bool fullScreen = false;  // start on the desktop's full screen
    std::string videoDriver;  // SDL's video driver by name ("offscreen" for tests); empty: SDL's choice
};

// Where the picture goes in a window of `width` x `height` pixels: the
// largest whole multiple of 320x200 (or 320x240 with the 4:3 aspect) that
// fits, centred. At least one multiple, even in a smaller window.
struct ViewRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ViewRect&) const = default;
};
ViewRect viewRectFor(int width, int height, bool aspect43);

// A window pixel in the mouse driver's coordinates (640x400 over the
// picture; outside it the values run past the edges and the driver clamps).
struct DriverPoint {
    int x = 0;
    int y = 0;
    bool operator==(const DriverPoint&) const = default;
};
DriverPoint driverPointFor(const ViewRect& view, double windowX, double windowY);

// A Unicode character as the PC types it: its code page 437 byte in the
// low half and a plausible scan code (US layout) in the high half; nullopt
// for characters the code page lacks and for control characters.
std::optional<uint16_t> biosKeyForCharacter(char32_t character);

class SdlWindow : public HostDriver {
    struct Key {
        explicit Key() = default;
    };

public:
    // Opens the window for `machine`; null with `error` set (one line) when
    // SDL's video or the window cannot be opened.
    static std::unique_ptr<SdlWindow> open(Machine& machine, const SdlWindowOptions& options, std::string& error);
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Collects input; when none is pending, sleeps until input comes or a
    // display frame begins: the next one when the program changed the
    // picture since it was shown (so it shows within a frame), else up to
    // QUIET_FRAMES ahead, a frame boundary still. Shows the frame at most
    // once a display frame, and only when it changed. Input ends the sleep
    // at once either way; a picture changed by an interrupt handler alone
    // during a quiet sleep shows when the sleep ends. With setRunsClock
    // the sleep is always to the next frame, so the clock moves smoothly.
    void idle(Machine& machine) override;
    static constexpr int64_t QUIET_FRAMES = 14;  // 0.2 s: five wake-ups a second
    // Sleeps to the next display frame boundary of wall time, then shows
    // the frame.
    void waitVerticalRetrace(Machine& machine) override;
    // During long work: shows the frame and takes events when a display
    // frame has begun since the last look; else just a clock read.
    void keepAlive(Machine& machine) override;

    // Ends an idle sleep now, as input would; safe from any thread (an
    // interrupt handler that changed the picture, the audio side).
    void wake();

    // The user closed the window (or the system asked the program to end:
    // SIGINT and SIGTERM come as SDL's quit event), or the terminal hung up.
    bool quitRequested() const { return quitRequested_ || hungUp(); }
    void clearQuitRequest() { quitRequested_ = false; }
    // SIGHUP came: the window's owner catches it from open() on, and it ends
    // the run as closing the window does.
    static bool hungUp();

    // X11 ends the process inside whatever call finds the display gone (a
    // wait of the program's, usually), with no way back to the program.
    // From open() on, that end runs `handler` first, in that call, on the
    // main thread; the process then ends with the code it returns. It must
    // touch neither the window nor SDL's video. (Under Wayland SDL reports
    // the loss as its quit event: quitRequested().)
    void onDisplayLost(std::function<int()> handler);

    // On when no audio device moves the machine's time: the waits then run
    // the machine up to wall time themselves.
    void setRunsClock(bool runsClock);

    bool fullScreen() const;
    void setFullScreen(bool on);
    // The window's size, and where the picture goes in it now.
    std::pair<int, int> windowSize() const;
    ViewRect pictureRect() const;
    bool aspect43() const { return aspect43_; }
    void setAspect43(bool on);

    // Shows the frame now.
    void present(Machine& machine);
    // How the picture reaches the window: "surface" when it is scaled here
    // onto the window's surface, else the renderer's name.
    std::string drawingPath() const;

    // Display frames looked at (each at most once, at or after its start),
    // pictures actually drawn, and frames passed over because the program
    // looked late. With QV_FRAME_STATS=1 in the environment the window
    // prints each second's counts to standard error.
    struct FrameStats {
        uint64_t frames = 0;
        uint64_t presents = 0;
        uint64_t skipped = 0;
    };
    const FrameStats& frameStats() const { return stats_; }

    SdlWindow(Key, Machine& machine) : machine_(machine) {}

private:
    // True when input (a key or the mouse) came in.
    bool handle(const SDL_Event& event);
    bool pumpEvents();
    void advanceClock();
    // Draws the frame; unless `always`, only when it changed since shown.
    void show(Machine& machine, bool always);
    // The same onto the window's own surface, scaled here, sending the
    // display only the rows that changed: where the renderer SDL found
    // would do the scaling in software, this costs a fraction of it.
    void showOnSurface(Machine& machine, bool always);
    // Drops the renderer for the window surface when the renderer draws
    // without a graphics processor.
    void chooseDrawing();
    // The window size to come back to from full screen.
    int windowedWidth_ = 0;
    int windowedHeight_ = 0;
    // The frame buffer and DAC are what the drawn picture was made of
    // (the caller holds the machine's lock).
    bool pictureUnchanged(const Machine& machine) const;
    int64_t displayFrameNow() const;
    // Shows the frame if a display frame began since the last look.
    void showIfDue();
    void reportStats();

    Machine& machine_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool onSurface_ = false;  // no renderer: the window surface, scaled by us
    int surfaceWidth_ = 0;
    int surfaceHeight_ = 0;
    bool subsystem_ = false;
    bool aspect43_ = true;
    bool quitRequested_ = false;
    bool runsClock_ = false;
    bool clockAnchored_ = false;
    uint64_t clockAnchor_ = 0;
    std::chrono::steady_clock::time_point wallAnchor_;
    std::chrono::steady_clock::time_point epoch_;
    int64_t presentedFrame_ = -1;
    RgbFrame rgb_{};
    // What the drawn picture was made of: comparing these is far cheaper
    // than converting the frame to compare it.
    std::array<uint8_t, Vga::FRAME_BYTES> shownPixels_{};
    std::array<Vga::Color, 256> shownPalette_{};
    bool shown_ = false;
    FrameStats stats_;
    bool printStats_ = false;
    FrameStats printedStats_;
    int64_t printedAtFrame_ = 0;
};

}  // namespace qv::platform
