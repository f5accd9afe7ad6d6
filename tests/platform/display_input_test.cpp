#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "platform/host/png_file.h"
#include "platform/machine.h"
#include "platform/sdl/sdl_window.h"
#include "support/temp_dir.h"

namespace qv::platform {
namespace {

struct SilentScreen : TextScreen {
    void writeLine(std::string_view) override {}
};

std::unique_ptr<Machine> makeMachine() {
    return std::make_unique<Machine>(MachineConfig{.fmChip = false}, std::make_unique<SilentScreen>());
}

TEST(Vga, DacWritesAndReadsAutoIncrementInSixBits) {
    auto m = makeMachine();
    auto& p = m->ports;
    p.out(platform::port::DAC_WRITE_INDEX, 254);
    for (uint8_t v : {0x3F, 0x00, 0x15, 0xFF, 0x41, 0x02, 0x07, 0x08, 0x09}) p.out(platform::port::DAC_DATA, v);
    EXPECT_EQ(p.in(platform::port::DAC_WRITE_INDEX), 1) << "three entries written from 254: the index wrapped to 1";
    EXPECT_EQ(m->vga.color(254), (Vga::Color{0x3F, 0x00, 0x15}));
    EXPECT_EQ(m->vga.color(255), (Vga::Color{0x3F, 0x01, 0x02})) << "values keep their low 6 bits";
    EXPECT_EQ(m->vga.color(0), (Vga::Color{0x07, 0x08, 0x09}));

    // An entry changes only once its blue value is written.
    p.out(platform::port::DAC_WRITE_INDEX, 254);
    p.out(platform::port::DAC_DATA, 1);
    p.out(platform::port::DAC_DATA, 2);
    EXPECT_EQ(m->vga.color(254), (Vga::Color{0x3F, 0x00, 0x15}));

    p.out(platform::port::DAC_READ_INDEX, 255);
    EXPECT_EQ(p.in(platform::port::DAC_READ_INDEX), 0x03) << "the DAC reports read mode";
    std::vector<uint8_t> read;
    for (int i = 0; i < 6; ++i) read.push_back(p.in(platform::port::DAC_DATA));
    EXPECT_EQ(read, (std::vector<uint8_t>{0x3F, 0x01, 0x02, 0x07, 0x08, 0x09}));
    EXPECT_EQ(m->memory.read8(Vga::BIOS_CRT_BASE) | m->memory.read8(Vga::BIOS_CRT_BASE + 1) << 8, 0x3D4);
}

TEST(Vga, FrameTurnsIntoRgbThroughThePalette) {
    auto m = makeMachine();
    // 6-bit to 8-bit: the top bits repeat in the low ones, so 0 and 63 hit 0 and 255.
    const std::vector<std::pair<uint8_t, uint8_t>> expanded{{0, 0}, {1, 4}, {31, 125}, {32, 130}, {62, 251}, {63, 255}};
    for (const auto& [six, eight] : expanded) EXPECT_EQ(Vga::expand(six), eight) << int(six);

    m->vga.setColor(1, {63, 32, 1});
    m->vga.setColor(200, {0, 62, 31});
    m->memory.write8(Vga::FRAME_BUFFER, 1);                    // top left
    m->memory.write8(Vga::FRAME_BUFFER + 319, 200);            // top right
    m->memory.write8(Vga::FRAME_BUFFER + 199 * 320, 200);      // bottom left
    m->memory.write8(Vga::FRAME_BUFFER + 64'000 - 1, 1);       // bottom right
    m->memory.write8(Vga::FRAME_BUFFER + 64'000, 1);           // past the frame: not shown
    RgbFrame rgb{};
    m->vga.render(m->memory, rgb);
    auto pixel = [&](int x, int y) {
        const size_t i = 3 * size_t(y * 320 + x);
        return std::vector<uint8_t>{rgb[i], rgb[i + 1], rgb[i + 2]};
    };
    const std::vector<uint8_t> one{255, 130, 4}, two{0, 251, 125}, black{0, 0, 0};
    EXPECT_EQ(pixel(0, 0), one);
    EXPECT_EQ(pixel(319, 0), two);
    EXPECT_EQ(pixel(0, 199), two);
    EXPECT_EQ(pixel(319, 199), one);
    EXPECT_EQ(pixel(1, 0), black);
    EXPECT_EQ(pixel(0, 1), black);
}

TEST(Vga, RetraceStartsOnEveryFrameBoundaryAndLastsTwoLines) {
    // Over two seconds every rise of bit 3 is exactly a frame boundary, and
    // every pulse lasts 2 of the 449 lines of a 17,025-clock frame.
    uint64_t boundary = 0;
    uint64_t rose = 0;
    int frames = 0;
    bool before = false;
    for (uint64_t t = 0; t < 2 * TIMER_INPUT_HZ; ++t) {
        const bool now = Vga::inVerticalRetrace(t);
        if (now && !before) {
            ASSERT_EQ(t, boundary) << "frame " << frames;
            boundary = nextFrameBoundary(t);
            rose = t;
            ++frames;
        }
        if (!now && before) {
            ASSERT_GE(t - rose, 75u) << "frame " << frames;
            ASSERT_LE(t - rose, 76u) << "frame " << frames;
        }
        before = now;
    }
    EXPECT_EQ(frames, 141) << "70.086 Hz, counting the frame at clock 0";
    EXPECT_EQ(Vga::status(rose) & Vga::DISPLAY_DISABLED, Vga::DISPLAY_DISABLED) << "retrace is in the blanking";
}

TEST(Vga, PollingTheStatusPortSeesTheRetraceOnTheMachineClock) {
    auto m = makeMachine();
    const uint16_t status = uint16_t(m->memory.read8(Vga::BIOS_CRT_BASE) | m->memory.read8(Vga::BIOS_CRT_BASE + 1) << 8) + 6;
    ASSERT_EQ(status, platform::port::INPUT_STATUS);
    // The usual wait: out of any retrace, then into the next one.
    for (int frame = 1; frame <= 3; ++frame) {
        while ((m->ports.in(status) & Vga::VERTICAL_RETRACE) != 0) {}
        while ((m->ports.in(status) & Vga::VERTICAL_RETRACE) == 0) {}
        const uint64_t now = m->clock.now();
        // A read happens at the clock its bus access ends on.
        EXPECT_EQ(nextFrameBoundary(now - 1), now) << "frame " << frame;
    }
    // The display-enable bit toggles every line while the picture is drawn.
    int changes = 0;
    uint8_t last = m->ports.in(status) & Vga::DISPLAY_DISABLED;
    for (int i = 0; i < 17'025; ++i) {
        const uint8_t bit = m->ports.in(status) & Vga::DISPLAY_DISABLED;
        changes += bit != last;
        last = bit;
    }
    EXPECT_NEAR(changes, 2 * 400 + 2, 4) << "400 shown lines a frame, each with its blanking";
}

TEST(Mouse, CountsPressesBetweenReadsAndClampsToItsRanges) {
    Mouse mouse;
    EXPECT_EQ(mouse.reset(), (Mouse::Reset{true, 2}));
    mouse.setHorizontalRange(0, 639);
    mouse.setVerticalRange(399, 0);  // either order
    EXPECT_EQ(mouse.maxY(), 399);

    mouse.move(100, 50);
    mouse.press(Mouse::LEFT);
    mouse.press(Mouse::LEFT);  // still down: not a second press
    mouse.release(Mouse::LEFT);
    mouse.move(120, 60);
    mouse.press(Mouse::LEFT);
    EXPECT_EQ(mouse.presses(Mouse::RIGHT), (Mouse::Presses{1, 0, 0, 0}));
    EXPECT_EQ(mouse.presses(Mouse::LEFT), (Mouse::Presses{1, 2, 120, 60})) << "where the last press was";
    EXPECT_EQ(mouse.presses(Mouse::LEFT).count, 0) << "a read clears the count";
    mouse.release(Mouse::LEFT);
    mouse.press(Mouse::RIGHT);
    EXPECT_EQ(mouse.state(), (Mouse::State{120, 60, 2}));

    // Positions from the host and from the program stay inside the ranges.
    const std::vector<std::tuple<int, int, int16_t, int16_t>> clamped{
        {-5, -1, 0, 0}, {640, 400, 639, 399}, {70000, 5, 639, 5}, {300, 200, 300, 200}};
    for (const auto& [x, y, ex, ey] : clamped) {
        mouse.move(x, y);
        EXPECT_EQ(mouse.state().x, ex) << x;
        EXPECT_EQ(mouse.state().y, ey) << y;
        mouse.setPosition(x, y);
        EXPECT_EQ(mouse.state().x, ex) << x;
        EXPECT_EQ(mouse.state().y, ey) << y;
    }
    mouse.setHorizontalRange(400, 500);  // a narrower range takes the pointer along
    EXPECT_EQ(mouse.state().x, 400);

    mouse.press(Mouse::LEFT);
    mouse.reset();
    EXPECT_EQ(mouse.presses(Mouse::LEFT).count, 0) << "a reset clears the counts";
    EXPECT_EQ(mouse.maxX(), 639);
    EXPECT_EQ(mouse.maxY(), 199);

    mouse.setPresent(false);
    EXPECT_EQ(mouse.reset(), Mouse::Reset{});
    mouse.press(Mouse::RIGHT);
    EXPECT_EQ(mouse.state(), Mouse::State{});
    EXPECT_EQ(mouse.presses(Mouse::RIGHT), Mouse::Presses{});
}

TEST(Mouse, ScriptedInputArrivesAtItsTimeOnAVirtualMachine) {
    auto m = makeMachine();
    m->mouse.setVerticalRange(0, 399);
    m->scheduleMouse(5'000, 200, 300, 1);
    m->scheduleMouse(6'000, 210, 310, 0);
    m->scheduleMouse(2'000, 10, 20, 0);
    m->idle();
    EXPECT_EQ(m->mouse.state(), (Mouse::State{320, 100, 0})) << "nothing due yet";
    while (m->clock.now() < 2'000) m->idle();
    EXPECT_EQ(m->clock.now(), 2'000u) << "idle runs straight to scripted input";
    EXPECT_EQ(m->mouse.state(), (Mouse::State{10, 20, 0}));
    while (m->clock.now() < 6'000) m->idle();
    EXPECT_EQ(m->mouse.state(), (Mouse::State{210, 310, 0}));
    EXPECT_EQ(m->mouse.presses(Mouse::LEFT), (Mouse::Presses{0, 1, 200, 300}));
}

// The repeat-rate exchange as a program polls it: input buffer empty, the
// byte, output buffer full, the answer; each wait bounded.
std::optional<uint8_t> sendToKeyboard(Machine& m, uint8_t byte) {
    int polls = 0;
    while ((m.ports.in(platform::port::KEYBOARD_STATUS) & KeyboardController::INPUT_FULL) != 0) {
        if (++polls == 65'536) return std::nullopt;
    }
    m.ports.out(platform::port::KEYBOARD_DATA, byte);
    polls = 0;
    while ((m.ports.in(platform::port::KEYBOARD_STATUS) & KeyboardController::OUTPUT_FULL) == 0) {
        if (++polls == 65'536) return std::nullopt;
    }
    return m.ports.in(platform::port::KEYBOARD_DATA);
}

TEST(KeyboardController, AcknowledgesTheRepeatRateCommandAndItsData) {
    auto m = makeMachine();
    EXPECT_EQ(sendToKeyboard(*m, 0xF3), 0xFA);
    EXPECT_EQ(m->ports.in(platform::port::KEYBOARD_STATUS) & KeyboardController::OUTPUT_FULL, 0)
        << "reading the answer empties the output buffer";
    EXPECT_EQ(sendToKeyboard(*m, 0x00), 0xFA);
    EXPECT_EQ(m->keyboardController.repeatSetting(), 0x00);
    EXPECT_LT(m->clock.now(), 10'000u) << "both answers within a few milliseconds";
    EXPECT_EQ(sendToKeyboard(*m, 0x12), KeyboardController::RESEND) << "not a command";

    m->keyboardController.setResponding(false);
    const uint64_t before = m->clock.now();
    EXPECT_EQ(sendToKeyboard(*m, 0xF3), std::nullopt);
    EXPECT_GE(m->clock.now() - before, 65'536u) << "the poll budget ran out; time passed";
}

TEST(PngFile, WritesAFrameThatReadsBackAndReplacesOnlyWhenComplete) {
    test::TempDir dir;
    auto m = makeMachine();
    for (int i = 0; i < 256; ++i) m->vga.setColor(uint8_t(i), {uint8_t(i & 63), uint8_t((i >> 2) & 63), uint8_t(63 - (i & 63))});
    for (uint32_t i = 0; i < Vga::FRAME_BYTES; ++i) m->memory.write8(Vga::FRAME_BUFFER + i, uint8_t(i * 7 + i / 320));
    RgbFrame frame{};
    m->vga.render(m->memory, frame);

    const auto path = dir.path() / "frame.png";
    dir.writeFile("frame.png", {'o', 'l', 'd'});
    std::string error;
    ASSERT_TRUE(writePng(path, frame, Vga::WIDTH, Vga::HEIGHT, error)) << error;
    const auto back = readPng(path, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->width, 320);
    EXPECT_EQ(back->height, 200);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), back->rgb.begin(), back->rgb.end()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";

    // A picture of the wrong size and a directory that does not exist fail
    // with the file named, and the old file stays.
    error.clear();
    EXPECT_FALSE(writePng(path, std::span(frame).first(100), Vga::WIDTH, Vga::HEIGHT, error));
    EXPECT_NE(error.find("frame.png"), std::string::npos) << error;
    EXPECT_TRUE(readPng(path, error));
    error.clear();
    EXPECT_FALSE(writePng(dir.path() / "missing" / "x.png", frame, Vga::WIDTH, Vga::HEIGHT, error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;

    dir.writeFile("not.png", {'G', 'I', 'F', '8', '9', 'a', 0, 0});
    error.clear();
    EXPECT_FALSE(readPng(dir.path() / "not.png", error));
    EXPECT_NE(error.find("not.png"), std::string::npos) << error;
}

TEST(SdlWindowLayout, WholeMultiplesLetterboxedAndMouseThroughTheBox) {
    struct Case {
        int width, height;
        bool aspect;
        ViewRect view;
    };
    const std::vector<Case> cases{
        {960, 720, true, {0, 0, 960, 720}},      // the default window
        {960, 600, false, {0, 0, 960, 600}},
        {1920, 1080, true, {320, 60, 1280, 960}},  // full HD: 4x, bars on all sides
        {1000, 700, true, {180, 110, 640, 480}},   // 2x: 720 rows would not fit
        {1000, 700, false, {20, 50, 960, 600}},
        {200, 100, true, {-60, -70, 320, 240}},    // smaller than 1x: still 1x, centred
    };
    for (const Case& c : cases) EXPECT_EQ(viewRectFor(c.width, c.height, c.aspect), c.view) << c.width << "x" << c.height;

    const ViewRect view{320, 60, 1280, 960};
    EXPECT_EQ(driverPointFor(view, 320, 60), (DriverPoint{0, 0}));
    EXPECT_EQ(driverPointFor(view, 320 + 1279.5, 60 + 959.5), (DriverPoint{639, 399}));
    EXPECT_EQ(driverPointFor(view, 320 + 640, 60 + 480), (DriverPoint{320, 200})) << "the centre";
    EXPECT_LT(driverPointFor(view, 10, 10).x, 0) << "the bars lie outside; the driver clamps";
    EXPECT_GT(driverPointFor(view, 1900, 1070).y, 399);
}

TEST(SdlWindowKeys, TypedCharactersBecomeCodePageBytesWithUsScanCodes) {
    const std::vector<std::pair<char32_t, std::optional<uint16_t>>> keys{
        {U'q', 0x1071}, {U'Q', 0x1051}, {U'a', 0x1E61}, {U'z', 0x2C7A}, {U'1', 0x0231}, {U'!', 0x0221},
        {U'8', 0x0938}, {U' ', 0x3920}, {U'/', 0x352F}, {U'~', 0x297E},
        {U'é', 0x0082}, {U'à', 0x0085}, {U'ç', 0x0087}, {U'è', 0x008A}, {U'ñ', 0x00A4}, {U'»', 0x00AF},
        {U'°', 0x00F8}, {U'ß', 0x00E1},
        {U'\r', std::nullopt}, {U'\x7F', std::nullopt}, {U'€', std::nullopt}, {U'日', std::nullopt}};
    for (const auto& [c, code] : keys) EXPECT_EQ(biosKeyForCharacter(c), code) << uint32_t(c);
}

// The first of `drivers` that opens a window ("" is SDL's own choice).
std::unique_ptr<SdlWindow> openWindow(Machine& machine, std::initializer_list<const char*> drivers,
                                      SdlWindowOptions options, std::string& error) {
    for (const char* driver : drivers) {
        options.videoDriver = driver;
        if (auto window = SdlWindow::open(machine, options, error)) return window;
    }
    return nullptr;
}

// SIGHUP (the terminal closed) ends the run as closing the window does,
// instead of the process. In a child: the signal is the process's for good.
TEST(SdlWindow, AHangupEndsTheRunInsteadOfTheProcess) {
    EXPECT_EXIT(
        {
            Machine machine(MachineConfig{.fmChip = false}, std::make_unique<SilentScreen>());
            std::string error;
            const std::unique_ptr<SdlWindow> window = openWindow(machine, {"dummy", "offscreen"}, {}, error);
            if (!window) {
                std::fprintf(stderr, "no headless video driver\n");
                std::exit(0);
            }
            const bool before = window->quitRequested() || SdlWindow::hungUp();
            std::raise(SIGHUP);
            machine.setDriver(window.get());
            machine.idle();
            const bool after = window->quitRequested() && SdlWindow::hungUp();
            std::fprintf(stderr, "before %d after %d\n", before, after);
            std::exit(!before && after ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Only where SDL can open a window without a display.
TEST(SdlWindow, ShowsFramesAndKeepsTimeHeadless) {
    Machine machine(MachineConfig{.fmChip = false}, std::make_unique<SilentScreen>());
    std::string error;
    const std::unique_ptr<SdlWindow> window = openWindow(machine, {"dummy", "offscreen"}, {}, error);
    if (!window) GTEST_SKIP() << "no headless video driver: " << error;
    machine.setDriver(window.get());

    // The waits run the clock to wall time when no audio device does.
    window->setRunsClock(true);
    machine.waitVerticalRetrace();
    const uint64_t start = machine.clock.now();
    const auto wallStart = std::chrono::steady_clock::now();
    for (int i = 0; i < 7; ++i) machine.waitVerticalRetrace();
    machine.idle();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double clocked = double(machine.clock.now() - start) / TIMER_INPUT_HZ;
    EXPECT_GE(wall, 6 / 70.086) << "each wait reaches the next display frame";
    EXPECT_NEAR(clocked, wall, 0.02) << "the machine's time follows the wall";
    EXPECT_GT(machine.timerInterrupts(), 0u) << "timer ticks came with it";
    EXPECT_FALSE(window->quitRequested());

    // Every display frame is looked at; only a changed picture is drawn,
    // whether its pixels or only its colours changed.
    const auto drawnAfter = [&](auto change) {
        change();
        const auto before = window->frameStats();
        machine.waitVerticalRetrace();
        machine.waitVerticalRetrace();
        EXPECT_EQ(window->frameStats().frames, before.frames + 2);
        return window->frameStats().presents - before.presents;
    };
    EXPECT_EQ(drawnAfter([] {}), 0u) << "nothing changed";
    EXPECT_EQ(drawnAfter([&] { machine.memory.bytes(Vga::FRAME_BUFFER + 4321, 1)[0] ^= 0x5A; }), 1u) << "a pixel";
    EXPECT_EQ(drawnAfter([&] { machine.vga.setColor(0x5A, {63, 1, 2}); }), 1u) << "a colour";
    EXPECT_EQ(drawnAfter([] {}), 0u) << "nothing changed again";

    // A program that waits for input without drawing: the window sleeps
    // for several display frames at a time. A changed picture is drawn
    // within about a frame, and input (here a wake-up, which goes through
    // the same event queue) ends the sleep at once.
    window->setRunsClock(false);
    using Seconds = std::chrono::duration<double>;
    const auto timedIdle = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        machine.idle();
        return Seconds(std::chrono::steady_clock::now() - t0).count();
    };
    constexpr double FRAME = 1 / 70.086;
    // Wall-clock bounds are generous: the suite runs beside others on a
    // loaded machine, and a thread may lose the processor for a while.
    timedIdle();
    EXPECT_GT(timedIdle(), 4 * FRAME) << "nothing changed: a long sleep";
    machine.memory.bytes(Vga::FRAME_BUFFER + 999, 1)[0] ^= 0x33;
    const uint64_t presents = window->frameStats().presents;
    double drawingTook = 0;
    for (int i = 0; i < 20 && window->frameStats().presents == presents; ++i) drawingTook += timedIdle();
    EXPECT_EQ(window->frameStats().presents, presents + 1);
    EXPECT_LT(drawingTook, 6 * FRAME) << "a changed picture waits about a frame, not a quiet sleep";
    // The wake-up comes 30 ms into a quiet sleep; a sleep that ended early
    // for another reason says nothing about it, so that is tried again.
    bool wokenFirst = false;
    double afterWake = 0;
    for (int attempt = 0; attempt < 3 && !wokenFirst; ++attempt) {
        timedIdle();
        std::chrono::steady_clock::time_point woken;
        std::atomic<bool> sent{false};
        std::thread waker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            woken = std::chrono::steady_clock::now();
            window->wake();
            sent = true;
        });
        machine.idle();  // a long sleep again, ended by the wake-up
        const auto returned = std::chrono::steady_clock::now();
        wokenFirst = sent;
        waker.join();
        afterWake = Seconds(returned - woken).count();
    }
    EXPECT_TRUE(wokenFirst) << "the sleep lasted until the wake-up";
    EXPECT_LT(afterWake, 5 * FRAME) << "the sleep ends when input comes";

    window->setAspect43(false);
    window->setFullScreen(true);
    window->present(machine);
    window->setFullScreen(false);
    EXPECT_FALSE(window->fullScreen());
    machine.setDriver(nullptr);
}

// Alt+Enter there and back: the window comes back at its size with the
// picture at its whole multiple, also where no window manager answers the
// change (an X server alone). On the desktop's display when there is one.
TEST(SdlWindow, BackFromFullScreenTheWindowAndPictureAreAsBefore) {
    Machine machine(MachineConfig{.fmChip = false}, std::make_unique<SilentScreen>());
    std::string error;
    const bool display = std::getenv("DISPLAY") != nullptr;
    const std::unique_ptr<SdlWindow> window =
        openWindow(machine, {display ? "" : "dummy", "dummy", "offscreen"}, {.scale = 2}, error);
    if (!window) GTEST_SKIP() << "no video driver: " << error;
    machine.setDriver(window.get());
    const auto size = window->windowSize();
    ASSERT_EQ(size, (std::pair<int, int>{640, 480}));
    for (int round = 0; round < 2; ++round) {
        window->setFullScreen(true);
        for (int i = 0; i < 5; ++i) machine.waitVerticalRetrace();
        window->setFullScreen(false);
        for (int i = 0; i < 5; ++i) machine.waitVerticalRetrace();
        EXPECT_FALSE(window->fullScreen());
        EXPECT_EQ(window->windowSize(), size) << "round " << round;
        EXPECT_EQ(window->pictureRect(), (ViewRect{0, 0, 640, 480})) << "round " << round;
    }
    machine.setDriver(nullptr);
}

}  // namespace
}  // namespace qv::platform
