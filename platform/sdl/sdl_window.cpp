#include "platform/sdl/sdl_window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ratio>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qv::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;
// One frame of the 320x200 mode: 800 x 449 pixel clocks at 25.175 MHz.
using DisplayFrame = std::chrono::duration<int64_t, std::ratio<800 * 449, 25'175'000>>;

constexpr int ASPECT_HEIGHT = 240;  // 200 rows shown 1.2 times as tall

constexpr uint16_t extended(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }

// The keys that type no character, as the BIOS reports them.
std::optional<uint16_t> biosKeyForKeyDown(SDL_Keycode sym, uint16_t mod) {
    const bool numLock = (mod & KMOD_NUM) != 0;
    switch (sym) {
    case SDLK_ESCAPE: return 0x011B;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 0x1C0D;
    case SDLK_BACKSPACE: return 0x0E08;
    case SDLK_TAB: return 0x0F09;
    case SDLK_UP: return extended(0x48);
    case SDLK_DOWN: return extended(0x50);
    case SDLK_LEFT: return extended(0x4B);
    case SDLK_RIGHT: return extended(0x4D);
    case SDLK_HOME: return extended(0x47);
    case SDLK_END: return extended(0x4F);
    case SDLK_INSERT: return extended(0x52);
    case SDLK_DELETE: return extended(0x53);
    case SDLK_PAGEUP: return extended(0x49);
    case SDLK_PAGEDOWN: return extended(0x51);
    default: break;
    }
    if (sym >= SDLK_F1 && sym <= SDLK_F10) return extended(static_cast<uint8_t>(0x3B + (sym - SDLK_F1)));
    // The keypad without Num Lock is the cursor block; with it, it types
    // digits (text input).
    if (!numLock) {
        switch (sym) {
        case SDLK_KP_8: return extended(0x48);
        case SDLK_KP_2: return extended(0x50);
        case SDLK_KP_4: return extended(0x4B);
        case SDLK_KP_6: return extended(0x4D);
        case SDLK_KP_7: return extended(0x47);
        case SDLK_KP_1: return extended(0x4F);
        case SDLK_KP_0: return extended(0x52);
        case SDLK_KP_PERIOD: return extended(0x53);
        case SDLK_KP_9: return extended(0x49);
        case SDLK_KP_3: return extended(0x51);
        default: break;
        }
    }
    // Ctrl with a letter types its control code, as on the PC.
    if ((mod & KMOD_CTRL) != 0 && (mod & KMOD_ALT) == 0 && sym >= SDLK_a && sym <= SDLK_z) {
        const auto letter = static_cast<char32_t>(sym);
        const auto key = biosKeyForCharacter(letter);
        return static_cast<uint16_t>((key ? *key & 0xFF00 : 0) | (letter - U'a' + 1));
    }
    return std::nullopt;
}

// Decodes UTF-8 text input; malformed bytes are skipped.
template <typename Each>
void forEachCharacter(std::string_view text, Each each) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + size_t(length) > text.size()) {
            ++i;
            continue;
        }
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        bool ok = true;
        for (int k = 1; k < length; ++k) {
            const auto b = static_cast<uint8_t>(text[i + size_t(k)]);
            ok = ok && (b >> 6) == 2;
            c = c << 6 | (b & 0x3F);
        }
        i += ok ? size_t(length) : 1;
        if (ok) each(c);
    }
}

volatile sig_atomic_t hangupSeen = 0;
extern "C" void noteHangup(int) { hangupSeen = 1; }

void catchHangup() {
    struct sigaction act {};
    act.sa_handler = noteHangup;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    ::sigaction(SIGHUP, &act, nullptr);
    // With the terminal gone, a message to it must fail, not end the process
    // before the song is saved.
    ::signal(SIGPIPE, SIG_IGN);
}

std::function<int()> displayLostHandler;  // main thread only

extern "C" int endOnDisplayLost(void* /*display*/) {
    static bool entered = false;  // the handler's own calls never come back here
    int code = 1;
    if (!entered && displayLostHandler) {
        entered = true;
        code = displayLostHandler();
    }
    std::fflush(stderr);
    std::_Exit(code);
}

// Xlib's fatal I/O error handler, set through the library SDL loaded, so that
// no X header is needed: the Display* it passes is only a pointer here.
void catchDisplayLoss() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::string_view(driver) != "x11") return;
    void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (x11 == nullptr) return;
    using IoErrorHandler = int (*)(void*);
    using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
    const auto set = reinterpret_cast<SetIoErrorHandler>(::dlsym(x11, "XSetIOErrorHandler"));
    if (set != nullptr) set(endOnDisplayLost);
}

}  // namespace

bool SdlWindow::hungUp() { return hangupSeen != 0; }

void SdlWindow::onDisplayLost(std::function<int()> handler) { displayLostHandler = std::move(handler); }

ViewRect viewRectFor(int width, int height, bool aspect43) {
    const int pictureHeight = aspect43 ? ASPECT_HEIGHT : Vga::HEIGHT;
    const int scale = std::max(1, std::min(width / Vga::WIDTH, height / pictureHeight));
    ViewRect view{0, 0, Vga::WIDTH * scale, pictureHeight * scale};
    view.x = (width - view.width) / 2;
    view.y = (height - view.height) / 2;
    return view;
}

DriverPoint driverPointFor(const ViewRect& view, double windowX, double windowY) {
    if (view.width <= 0 || view.height <= 0) return {};
    const double u = (windowX - view.x) / view.width;
    const double v = (windowY - view.y) / view.height;
    return {static_cast<int>(std::floor(u * 2 * Vga::WIDTH)), static_cast<int>(std::floor(v * 2 * Vga::HEIGHT))};
}

std::optional<uint16_t> biosKeyForCharacter(char32_t c) {
    if (c >= 0x20 && c < 0x7F) {
        // Scan codes of the US layout, row by row, unshifted and shifted.
        static constexpr std::array<std::pair<std::string_view, uint8_t>, 8> rows{{
            {"1234567890-=", 0x02}, {"!@#$%^&*()_+", 0x02},
            {"qwertyuiop[]", 0x10}, {"QWERTYUIOP{}", 0x10},
            {"asdfghjkl;'`", 0x1E}, {"ASDFGHJKL:\"~", 0x1E},
            {"\\zxcvbnm,./", 0x2B}, {"|ZXCVBNM<>?", 0x2B},
        }};
        uint8_t scan = c == U' ' ? 0x39 : 0;
        for (const auto& [keys, first] : rows) {
            const size_t at = keys.find(static_cast<char>(c));
            if (at != std::string_view::npos) scan = static_cast<uint8_t>(first + at);
        }
        return static_cast<uint16_t>(scan << 8 | c);
    }
    // The accented letters and signs of code page 437 (80h..AFh and a few
    // beyond); they come without a scan code.
    static constexpr std::u32string_view HIGH =
        U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»";
    const size_t at = HIGH.find(c);
    if (at != std::u32string_view::npos) return static_cast<uint16_t>(0x80 + at);
    static constexpr std::array<std::pair<char32_t, uint8_t>, 7> OTHERS{
        {{U'ß', 0xE1}, {U'µ', 0xE6}, {U'±', 0xF1}, {U'÷', 0xF6}, {U'°', 0xF8}, {U'·', 0xFA}, {U'²', 0xFD}}};
    for (const auto& [unicode, byte] : OTHERS) {
        if (unicode == c) return byte;
    }
    return std::nullopt;
}

std::unique_ptr<SdlWindow> SdlWindow::open(Machine& machine, const SdlWindowOptions& options, std::string& error) {
    auto window = std::make_unique<SdlWindow>(Key{}, machine);
    if (!options.videoDriver.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, options.videoDriver.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot start SDL's video: ") + SDL_GetError();
        return nullptr;
    }
    window->subsystem_ = true;
    // Without a display SDL falls back to drivers that draw nowhere: a
    // tracker nobody can see would run on until killed. Only a driver the
    // user named on purpose may be one of those.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool named = !options.videoDriver.empty() || SDL_getenv("SDL_VIDEODRIVER") != nullptr;
    if (!named && driver != nullptr &&
        (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy")) {
        error = "no display is available (DISPLAY and WAYLAND_DISPLAY name none that answers); run it on a "
                "desktop, point DISPLAY at an X server (DISPLAY=:0), or choose a video driver with SDL_VIDEODRIVER";
        return nullptr;
    }
    catchHangup();
    catchDisplayLoss();
    window->aspect43_ = options.aspect43;
    const int scale = std::max(1, options.scale);
    const int height = options.aspect43 ? ASPECT_HEIGHT : Vga::HEIGHT;
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (options.fullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       Vga::WIDTH * scale, height * scale, flags);
    if (window->window_ == nullptr) {
        error = std::string("cannot open the window: ") + SDL_GetError();
        return nullptr;
    }
    SDL_SetWindowMinimumSize(window->window_, Vga::WIDTH, Vga::HEIGHT);
    // No vertical sync: the waits keep the display's 70 Hz themselves.
    window->renderer_ = SDL_CreateRenderer(window->window_, -1, 0);
    if (window->renderer_ == nullptr) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        return nullptr;
    }
    window->texture_ = SDL_CreateTexture(window->renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                         Vga::WIDTH, Vga::HEIGHT);
    if (window->texture_ == nullptr) {
        error = std::string("cannot make the picture's texture: ") + SDL_GetError();
        return nullptr;
    }
    SDL_SetTextureScaleMode(window->texture_, SDL_ScaleModeNearest);
    window->chooseDrawing();
    SDL_ShowCursor(SDL_DISABLE);  // over our window only
    SDL_StartTextInput();
    window->epoch_ = SteadyClock::now();
    const char* stats = SDL_getenv("QV_FRAME_STATS");
    window->printStats_ = stats != nullptr && std::string_view(stats) == "1";
    window->present(machine);
    return window;
}

SdlWindow::~SdlWindow() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) {
        SDL_StopTextInput();
        SDL_ShowCursor(SDL_ENABLE);
        SDL_DestroyWindow(window_);
    }
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlWindow::setRunsClock(bool runsClock) {
    runsClock_ = runsClock;
    clockAnchored_ = false;
}

void SdlWindow::chooseDrawing() {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) != 0) return;
    const std::string_view name = info.name != nullptr ? info.name : "";
    bool software = (info.flags & SDL_RENDERER_SOFTWARE) != 0 || name == "software";
    if (!software && name.substr(0, 6) == "opengl") {
        // A GL renderer on a machine without a graphics processor is a
        // software rasteriser all the same, and a costly one to scale with.
        using GetString = const unsigned char* (*)(unsigned int);
        constexpr unsigned int GL_RENDERER_NAME = 0x1F01;
        const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const unsigned char* text = getString != nullptr ? getString(GL_RENDERER_NAME) : nullptr;
        const std::string_view gl = text != nullptr ? reinterpret_cast<const char*>(text) : "";
        for (std::string_view rasteriser : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
            software = software || gl.find(rasteriser) != std::string_view::npos;
        }
    }
    if (!software || SDL_getenv("QV_RENDERER") != nullptr) return;
    SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    texture_ = nullptr;
    renderer_ = nullptr;
    onSurface_ = true;
    // The window's own surface, not one SDL would draw through a renderer
    // of its own (the same rasteriser again).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

std::pair<int, int> SdlWindow::windowSize() const {
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    return {width, height};
}

ViewRect SdlWindow::pictureRect() const {
    int width = 0, height = 0;
    if (renderer_ != nullptr) {
        SDL_GetRendererOutputSize(renderer_, &width, &height);
    } else if (SDL_Surface* surface = SDL_GetWindowSurface(window_)) {
        width = surface->w;
        height = surface->h;
    }
    return viewRectFor(width, height, aspect43_);
}

std::string SdlWindow::drawingPath() const {
    if (onSurface_) return "surface";
    SDL_RendererInfo info{};
    return SDL_GetRendererInfo(renderer_, &info) == 0 && info.name != nullptr ? info.name : "renderer";
}

bool SdlWindow::fullScreen() const {
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void SdlWindow::setFullScreen(bool on) {
    if (on == fullScreen()) return;
    if (on) SDL_GetWindowSize(window_, &windowedWidth_, &windowedHeight_);
    SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // Back from full screen the window takes its earlier size again: set
    // here, it also reaches the renderer where no window manager answers
    // the change with a resize of its own.
    if (!on && windowedWidth_ > 0) SDL_SetWindowSize(window_, windowedWidth_, windowedHeight_);
    presentedFrame_ = -1;
    shown_ = false;
}

void SdlWindow::setAspect43(bool on) {
    aspect43_ = on;
    presentedFrame_ = -1;
    shown_ = false;
}

int64_t SdlWindow::displayFrameNow() const {
    return std::chrono::floor<DisplayFrame>(SteadyClock::now() - epoch_).count();
}

void SdlWindow::idle(Machine& machine) {
    // Asleep until input comes or a display frame begins; the wait is
    // rounded up to whole milliseconds, so it ends inside that frame, not
    // before it. SDL's wait collects pending events itself: each extra look
    // at the display server costs a round of system calls. A program that
    // waits for input without drawing wakes only every QUIET_FRAMES.
    bool quiet = false;
    if (!runsClock_ && shown_) {
        MachineHeld held(machine.interrupts);
        quiet = pictureUnchanged(machine);
    }
    const int64_t frame = quiet ? displayFrameNow() + QUIET_FRAMES : presentedFrame_ + 1;
    const auto next = epoch_ + std::chrono::ceil<SteadyClock::duration>(DisplayFrame(frame));
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - SteadyClock::now()).count();
    SDL_Event event;
    const int got = wait > 0 ? SDL_WaitEventTimeout(&event, static_cast<int>(std::min<int64_t>(wait, 1000)))
                             : SDL_PollEvent(&event);
    if (got != 0) {
        handle(event);
        pumpEvents();
    }
    advanceClock();
    showIfDue();
}

void SdlWindow::wake() {
    SDL_Event event{};
    event.type = SDL_USEREVENT;  // handle() passes it over
    SDL_PushEvent(&event);
}

void SdlWindow::waitVerticalRetrace(Machine&) {
    const auto next = std::chrono::floor<DisplayFrame>(SteadyClock::now() - epoch_) + DisplayFrame(1);
    // Rounded up, so that the next wait sees this frame as begun.
    std::this_thread::sleep_until(epoch_ + std::chrono::ceil<SteadyClock::duration>(next));
    advanceClock();
    showIfDue();
    pumpEvents();
}

void SdlWindow::keepAlive(Machine&) {
    if (displayFrameNow() <= presentedFrame_) return;
    showIfDue();
    pumpEvents();
}

void SdlWindow::showIfDue() {
    const int64_t frame = displayFrameNow();
    if (frame <= presentedFrame_) return;
    // A window event sets the last frame to -1: that is no lateness.
    if (presentedFrame_ >= 0 && frame > presentedFrame_ + 1) stats_.skipped += uint64_t(frame - presentedFrame_ - 1);
    ++stats_.frames;
    show(machine_, false);
    if (printStats_) reportStats();
}

void SdlWindow::reportStats() {
    // About once a second of display frames.
    constexpr int64_t EVERY = 70;
    if (presentedFrame_ < printedAtFrame_ + EVERY) return;
    const double seconds = double(presentedFrame_ - printedAtFrame_) / DISPLAY_REFRESH_HZ;
    std::fprintf(stderr, "qv frames: %.1f/s looked at, %.1f/s drawn, %llu skipped\n",
                 double(stats_.frames - printedStats_.frames) / seconds,
                 double(stats_.presents - printedStats_.presents) / seconds,
                 static_cast<unsigned long long>(stats_.skipped - printedStats_.skipped));
    printedStats_ = stats_;
    printedAtFrame_ = presentedFrame_;
}

void SdlWindow::advanceClock() {
    if (!runsClock_) return;
    const auto now = SteadyClock::now();
    if (!clockAnchored_) {
        MachineHeld held(machine_.interrupts);
        clockAnchor_ = machine_.clock.now();
        wallAnchor_ = now;
        clockAnchored_ = true;
        return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - wallAnchor_).count();
    const auto target = clockAnchor_ + static_cast<uint64_t>(static_cast<unsigned __int128>(elapsed) *
                                                               TIMER_INPUT_HZ / 1'000'000'000);
    machine_.runUntil(target);  // takes the machine's lock
}

void SdlWindow::present(Machine& machine) { show(machine, true); }

bool SdlWindow::pictureUnchanged(const Machine& machine) const {
    const auto pixels = machine.memory.bytes(Vga::FRAME_BUFFER, Vga::FRAME_BYTES);
    bool same = pixels.size() == shownPixels_.size() && std::equal(pixels.begin(), pixels.end(), shownPixels_.begin());
    for (size_t i = 0; same && i < shownPalette_.size(); ++i) {
        same = machine.vga.color(static_cast<uint8_t>(i)) == shownPalette_[i];
    }
    return same;
}

void SdlWindow::show(Machine& machine, bool always) {
    presentedFrame_ = displayFrameNow();
    if (onSurface_) {
        showOnSurface(machine, always);
        return;
    }
    {
        MachineHeld held(machine.interrupts);
        // An unchanged picture in an untouched window is not drawn again,
        // nor converted: a tracker waiting for input then costs next to
        // nothing.
        if (shown_ && !always && pictureUnchanged(machine)) return;
        const auto pixels = std::as_const(machine.memory).bytes(Vga::FRAME_BUFFER, Vga::FRAME_BYTES);
        if (pixels.size() == shownPixels_.size()) {
            std::copy(pixels.begin(), pixels.end(), shownPixels_.begin());
        } else {
            shownPixels_.fill(0);
        }
        for (size_t i = 0; i < shownPalette_.size(); ++i) shownPalette_[i] = machine.vga.color(static_cast<uint8_t>(i));
        machine.vga.render(machine.memory, rgb_);
    }
    shown_ = true;
    ++stats_.presents;
    SDL_UpdateTexture(texture_, nullptr, rgb_.data(), Vga::WIDTH * 3);
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const ViewRect view = viewRectFor(width, height, aspect43_);
    const SDL_Rect target{view.x, view.y, view.width, view.height};
    // The bars beside a letterboxed picture need clearing; a picture that
    // covers the window is drawn over everything anyway.
    if (view.x > 0 || view.y > 0 || view.width < width || view.height < height) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    SDL_RenderPresent(renderer_);
}

void SdlWindow::showOnSurface(Machine& machine, bool always) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr || surface->format->BytesPerPixel != 4) return;
    const bool resized = surface->w != surfaceWidth_ || surface->h != surfaceHeight_;
    const bool whole = always || !shown_ || resized;
    std::array<uint8_t, Vga::FRAME_BYTES> pixels{};
    std::array<Vga::Color, 256> palette{};
    {
        MachineHeld held(machine.interrupts);
        if (!whole && pictureUnchanged(machine)) return;
        const auto frame = std::as_const(machine.memory).bytes(Vga::FRAME_BUFFER, Vga::FRAME_BYTES);
        if (frame.size() == pixels.size()) std::copy(frame.begin(), frame.end(), pixels.begin());
        for (size_t i = 0; i < palette.size(); ++i) palette[i] = machine.vga.color(static_cast<uint8_t>(i));
    }
    std::array<Uint32, 256> colours{};
    std::array<bool, 256> recoloured{};
    for (size_t i = 0; i < palette.size(); ++i) {
        const Vga::Color& c = palette[i];
        colours[i] = SDL_MapRGB(surface->format, Vga::expand(c[0]), Vga::expand(c[1]), Vga::expand(c[2]));
        recoloured[i] = whole || c != shownPalette_[i];
    }

    const ViewRect view = viewRectFor(surface->w, surface->h, aspect43_);
    const int scaleX = view.width / Vga::WIDTH;
    // Rows of the frame in window rows; with the 4:3 aspect some are one
    // window row taller than others, as the renderer's scaling makes them.
    const auto rowTop = [&](int y) { return view.y + y * view.height / Vga::HEIGHT; };
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    auto* const base = static_cast<uint8_t*>(surface->pixels);
    std::vector<SDL_Rect> bands;
    for (int y = 0; y < Vga::HEIGHT; ++y) {
        // The changed stretch of this row: the pixels drawn anew and those
        // whose colour changed.
        int left = Vga::WIDTH, right = -1;
        for (int x = 0; x < Vga::WIDTH; ++x) {
            const size_t i = size_t(y) * Vga::WIDTH + size_t(x);
            if (whole || pixels[i] != shownPixels_[i] || recoloured[pixels[i]]) {
                left = std::min(left, x);
                right = x;
            }
        }
        if (right < 0) continue;
        const int top = rowTop(y), bottom = rowTop(y + 1);
        auto* first = reinterpret_cast<Uint32*>(base + size_t(top) * size_t(surface->pitch)) + view.x + left * scaleX;
        Uint32* out = first;
        for (int x = left; x <= right; ++x) {
            const Uint32 colour = colours[pixels[size_t(y) * Vga::WIDTH + size_t(x)]];
            for (int k = 0; k < scaleX; ++k) *out++ = colour;
        }
        const auto bytes = static_cast<size_t>(out - first) * sizeof(Uint32);
        for (int row = top + 1; row < bottom; ++row) {
            std::memcpy(base + size_t(row) * size_t(surface->pitch) + size_t(view.x + left * scaleX) * sizeof(Uint32),
                        first, bytes);
        }
        const SDL_Rect band{view.x + left * scaleX, top, (right - left + 1) * scaleX, bottom - top};
        // Touching rows of changes go to the display as one rectangle.
        SDL_Rect* last = bands.empty() ? nullptr : &bands.back();
        if (last != nullptr && last->y + last->h == band.y) {
            const int x0 = std::min(last->x, band.x), x1 = std::max(last->x + last->w, band.x + band.w);
            last->x = x0;
            last->w = x1 - x0;
            last->h += band.h;
        } else {
            bands.push_back(band);
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) {
        SDL_UpdateWindowSurface(window_);
    } else if (!bands.empty()) {
        SDL_UpdateWindowSurfaceRects(window_, bands.data(), static_cast<int>(bands.size()));
    }
    shownPixels_ = pixels;
    shownPalette_ = palette;
    surfaceWidth_ = surface->w;
    surfaceHeight_ = surface->h;
    shown_ = true;
    ++stats_.presents;
}

bool SdlWindow::pumpEvents() {
    bool input = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) input = handle(event) || input;
    return input;
}

bool SdlWindow::handle(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT: quitRequested_ = true; return true;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            quitRequested_ = true;
            return true;
        }
        // Resized, uncovered, restored: draw again at the next chance.
        presentedFrame_ = -1;
        shown_ = false;
        return false;
    case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT) != 0) {
            if (event.key.repeat == 0) setFullScreen(!fullScreen());
            return false;
        }
        const auto code = biosKeyForKeyDown(key.sym, key.mod);
        if (!code) return false;
        machine_.keyboard.push(*code);
        return true;
    }
    case SDL_TEXTINPUT: {
        bool typed = false;
        forEachCharacter(event.text.text, [&](char32_t c) {
            if (const auto code = biosKeyForCharacter(c)) {
                machine_.keyboard.push(*code);
                typed = true;
            }
        });
        return typed;
    }
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int x = event.type == SDL_MOUSEMOTION ? event.motion.x : event.button.x;
        const int y = event.type == SDL_MOUSEMOTION ? event.motion.y : event.button.y;
        // Window points to renderer pixels (they differ on high-density screens).
        int windowWidth = 0;
        int windowHeight = 0;
        int outputWidth = 0;
        int outputHeight = 0;
        SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
        if (renderer_ != nullptr) {
            SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
        } else {
            outputWidth = windowWidth;
            outputHeight = windowHeight;
        }
        const double sx = windowWidth > 0 ? double(outputWidth) / windowWidth : 1.0;
        const double sy = windowHeight > 0 ? double(outputHeight) / windowHeight : 1.0;
        const DriverPoint point = driverPointFor(viewRectFor(outputWidth, outputHeight, aspect43_), (x + 0.5) * sx,
                                                 (y + 0.5) * sy);
        machine_.mouse.move(point.x, point.y);
        if (event.type != SDL_MOUSEMOTION) {
            const int button = event.button.button == SDL_BUTTON_LEFT    ? Mouse::LEFT
                               : event.button.button == SDL_BUTTON_RIGHT ? Mouse::RIGHT
                                                                         : -1;
            if (event.type == SDL_MOUSEBUTTONDOWN) {
                machine_.mouse.press(button);
            } else {
                machine_.mouse.release(button);
            }
        }
        return true;
    }
    default: return false;
    }
}

}  // namespace qv::platform
