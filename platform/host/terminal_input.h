#pragma once
// The host driver of a terminal program: keys come from standard input, and
// the program's waits sleep on wall time while another thread (the audio
// callback) moves the machine's clock.
//
// On a terminal, input is switched to raw mode (no echo, no line editing, no
// signal keys) for the driver's lifetime and every byte, or every escape
// sequence read in one go, is one key. The terminal is restored by the
// destructor and also when SIGINT, SIGTERM, SIGHUP or SIGQUIT arrive: those
// are held back while raw mode is on and taken in idle(), which restores the
// terminal and then lets the signal end the process as it would have.
// Construct the driver before any other thread starts, so that every thread
// holds them back.
//
// Without a terminal (a pipe, a file, /dev/null) bytes are read and ignored,
// and the end of the input is the one key press.

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/machine.h"

namespace qv::platform {

class TerminalInput : public HostDriver {
public:
    // Input from file descriptor `fd` (standard input by default).
    explicit TerminalInput(int fd = 0);
    ~TerminalInput() override;
    TerminalInput(const TerminalInput&) = delete;
    TerminalInput& operator=(const TerminalInput&) = delete;

    // Waits up to IDLE_WAIT for input; a key read goes into the keyboard buffer.
    void idle(Machine& machine) override;
    // Sleeps to the next display frame boundary of wall time.
    void waitVerticalRetrace(Machine& machine) override;

    bool rawMode() const { return terminal_ != nullptr; }

    static constexpr std::chrono::milliseconds IDLE_WAIT{10};

private:
    struct Terminal;  // the saved settings and the signal descriptor

    // Waits for input until `deadline`, putting keys into the buffer; with
    // `untilKey`, returns as soon as a key went in.
    void wait(Machine& machine, std::chrono::steady_clock::time_point deadline, bool untilKey);
    // Reads what is pending; true when a key went into the buffer.
    bool readPending(Machine& machine);
    // Takes a held-back signal: terminal restored, then the signal's
    // default action.
    [[noreturn]] void takeSignal();

    int fd_;
    bool ended_ = false;  // the input has ended and its key was given
    std::unique_ptr<Terminal> terminal_;  // null without a terminal
    std::chrono::steady_clock::time_point epoch_;
};

}  // namespace qv::platform
