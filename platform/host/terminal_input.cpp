#include "platform/host/terminal_input.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <ratio>
#include <thread>

namespace qv::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// One frame of the 320x200 mode: 800 x 449 pixel clocks at 25.175 MHz.
using DisplayFrame = std::chrono::duration<int64_t, std::ratio<800 * 449, 25'175'000>>;

constexpr uint16_t ESC_KEY = 0x011B;

// ASCII in the low byte; the scan code where the byte names one key
// unambiguously, else 0 (a terminal does not tell which key made a byte).
uint16_t keyFor(uint8_t byte) {
    switch (byte) {
    case 0x1B: return ESC_KEY;
    case 0x0D:
    case 0x0A: return 0x1C0D;
    case 0x09: return 0x0F09;
    case 0x08:
    case 0x7F: return 0x0E08;
    case 0x20: return 0x3920;
    default: return byte;
    }
}

timespec toTimespec(SteadyClock::duration d) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

struct TerminalInput::Terminal {
    termios saved{};
    sigset_t held{};
    sigset_t previousMask{};
    int signalFd = -1;

    void restore(int fd) const { tcsetattr(fd, TCSANOW, &saved); }
};

TerminalInput::TerminalInput(int fd) : fd_(fd), epoch_(SteadyClock::now()) {
    termios saved{};
    if (isatty(fd_) == 0 || tcgetattr(fd_, &saved) != 0) return;
    auto terminal = std::make_unique<Terminal>();
    terminal->saved = saved;

    // The signals that would end the program with the terminal still raw
    // are held back in this thread and, by inheritance, in every thread
    // started later; a descriptor reports them to the waits.
    sigemptyset(&terminal->held);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&terminal->held, s);
    if (pthread_sigmask(SIG_BLOCK, &terminal->held, &terminal->previousMask) == 0) {
        terminal->signalFd = signalfd(-1, &terminal->held, SFD_CLOEXEC | SFD_NONBLOCK);
        if (terminal->signalFd < 0) pthread_sigmask(SIG_SETMASK, &terminal->previousMask, nullptr);
    }

    termios raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
        if (terminal->signalFd >= 0) {
            close(terminal->signalFd);
            pthread_sigmask(SIG_SETMASK, &terminal->previousMask, nullptr);
        }
        return;
    }
    terminal_ = std::move(terminal);
}

TerminalInput::~TerminalInput() {
    if (!terminal_) return;
    terminal_->restore(fd_);
    if (terminal_->signalFd >= 0) {
        close(terminal_->signalFd);
        // A signal that came after the last wait is still pending and takes
        // its course here, with the terminal already restored.
        pthread_sigmask(SIG_SETMASK, &terminal_->previousMask, nullptr);
    }
}

void TerminalInput::idle(Machine& machine) { wait(machine, SteadyClock::now() + IDLE_WAIT, true); }

void TerminalInput::waitVerticalRetrace(Machine& machine) {
    const auto frame = std::chrono::floor<DisplayFrame>(SteadyClock::now() - epoch_) + DisplayFrame(1);
    // Rounded up, so that the next wait sees this frame as begun.
    wait(machine, epoch_ + std::chrono::ceil<SteadyClock::duration>(frame), false);
}

void TerminalInput::wait(Machine& machine, SteadyClock::time_point deadline, bool untilKey) {
    for (;;) {
        const auto now = SteadyClock::now();
        if (now >= deadline) return;
        std::array<pollfd, 2> fds{{{.fd = ended_ ? -1 : fd_, .events = POLLIN},
                                   {.fd = terminal_ ? terminal_->signalFd : -1, .events = POLLIN}}};
        const timespec timeout = toTimespec(deadline - now);
        const int ready = ppoll(fds.data(), fds.size(), &timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            // Nothing to wait on that works: still let the time pass.
            std::this_thread::sleep_until(deadline);
            return;
        }
        if (fds[1].revents != 0) takeSignal();
        if (fds[0].revents == 0) continue;
        if (readPending(machine)) {
            if (untilKey) return;
        } else {
            // Bytes that are no keys: the rest of the wait is slept, so a
            // writer that never stops is read at most 4 KB a wait.
            std::this_thread::sleep_until(deadline);
            return;
        }
    }
}

bool TerminalInput::readPending(Machine& machine) {
    std::array<uint8_t, 64> bytes{};
    bool any = false;
    uint8_t first = 0;
    // What is pending now: an escape sequence arrives in one go and makes
    // one key. Bounded, so that a flood of piped bytes cannot hold the wait.
    for (int reads = 0; reads < 64; ++reads) {
        const ssize_t n = read(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // An input left non-blocking by whoever shares it: nothing more now.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            // End of input (or a terminal gone): the last key.
            ended_ = true;
            machine.keyboard.push(ESC_KEY);
            return true;
        }
        if (!any) first = bytes[0];
        any = true;
        pollfd more{.fd = fd_, .events = POLLIN};
        if (poll(&more, 1, 0) <= 0 || (more.revents & POLLIN) == 0) break;
    }
    // Without a terminal the bytes themselves are no keys.
    if (!terminal_ || !any) return false;
    machine.keyboard.push(keyFor(first));
    return true;
}

void TerminalInput::takeSignal() {
    signalfd_siginfo info{};
    const ssize_t got = read(terminal_->signalFd, &info, sizeof info);
    const int signal = got == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : SIGTERM;
    terminal_->restore(fd_);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signal, &defaultAction, nullptr);
    pthread_sigmask(SIG_SETMASK, &terminal_->previousMask, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

}  // namespace qv::platform
