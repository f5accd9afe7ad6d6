#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "arena/arena.h"
#include "shell/startup.h"
#include "song/song_image.h"

namespace qv::fuzz {

namespace {

constexpr uint32_t CONVENTIONAL_BYTES = platform::Memory::CONVENTIONAL_BYTES;
constexpr uint32_t TRANSFER_START = ConventionalBuffers::transferLinear();
constexpr uint32_t TRANSFER_END = TRANSFER_START + ConventionalBuffers::TRANSFER_BYTES;

// The run's private directory, in memory when the host has a tmpfs: a file
// system that writes blocks back would cost more than the load itself.
class RunDirectory {
public:
    RunDirectory() {
        std::error_code ec;
        const std::filesystem::path shm = "/dev/shm";
        const std::filesystem::path base = std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
        std::string pattern = (base / "qvfuzz-XXXXXX").string();
        QV_FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        path_ = pattern;
    }
    ~RunDirectory() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    RunDirectory(const RunDirectory&) = delete;
    RunDirectory& operator=(const RunDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The lowest descriptor number free now: a loader that leaks a handle (or
// closes one it did not open) moves it.
int lowestFreeDescriptor() {
    std::FILE* probe = std::fopen("/dev/null", "rb");
    QV_FUZZ_CHECK(probe != nullptr);
    const int number = fileno(probe);
    std::fclose(probe);
    return number;
}

// The one machine and state of the run, as start-up left them.
struct Rig {
    RunDirectory directory;
    platform::Machine machine;
    ProgramState state;
    ArenaState arena;
    std::optional<WriteProtected> below, above, conventionalLow, conventionalHigh;
    std::string inputName;
    std::FILE* inputFile = nullptr;
    size_t inputBytes = 0;
    // Where the arena's zero tail begins, as the last input's checks found
    // it: only the bytes before it need clearing for the next input.
    uint32_t zeroFrom = 0;

    Rig()
        : machine(platform::MachineConfig{.xms = {.freeKb = ARENA_KB + ARENA_RESERVE_KB},
                                          .startDirectory = directory.path().string()},
                  std::make_unique<platform::RecordingTextScreen>()),
          state(machine) {
        {
            ProgramState first(machine);
            QV_FUZZ_CHECK(startTrackerState(first));
            arena = first.arena;
        }
        zeroFrom = arena.arenaBytes();  // the first input clears it all
        QV_FUZZ_CHECK(arena.arenaBase > CONVENTIONAL_BYTES);
        QV_FUZZ_CHECK(machine.memory.mapExtended(CONVENTIONAL_BYTES, arena.arenaBase - CONVENTIONAL_BYTES));
        QV_FUZZ_CHECK(machine.memory.mapExtended(arena.arenaEnd(), GUARD_BYTES));
        auto transfer = machine.memory.bytes(TRANSFER_START, ConventionalBuffers::TRANSFER_BYTES);
        std::fill(transfer.begin(), transfer.end(), STALE_BYTE);
        auto conventional = machine.memory.bytes(0, CONVENTIONAL_BYTES);
        // Every region is mapped by now, so their host bytes stay where they are.
        below.emplace(machine.memory.bytes(CONVENTIONAL_BYTES, arena.arenaBase - CONVENTIONAL_BYTES));
        above.emplace(machine.memory.bytes(arena.arenaEnd(), GUARD_BYTES));
        conventionalLow.emplace(conventional.first(TRANSFER_START));
        conventionalHigh.emplace(conventional.subspan(TRANSFER_END));
    }

    // The file stays open: each input is written over the last and the file
    // cut to its length, cheaper than making it anew.
    ~Rig() {
        if (inputFile) std::fclose(inputFile);
    }

    void writeInput(const char* name, std::span<const uint8_t> input) {
        if (!inputFile || inputName != name) {
            if (inputFile) std::fclose(inputFile);
            inputName = name;
            inputFile = std::fopen((directory.path() / inputName).c_str(), "w+b");
            QV_FUZZ_CHECK(inputFile != nullptr);
            inputBytes = 0;
        }
        QV_FUZZ_CHECK(std::fseek(inputFile, 0, SEEK_SET) == 0);
        QV_FUZZ_CHECK(std::fwrite(input.data(), 1, input.size(), inputFile) == input.size());
        QV_FUZZ_CHECK(std::fflush(inputFile) == 0);
        if (input.size() < inputBytes) std::filesystem::resize_file(directory.path() / inputName, input.size());
        inputBytes = input.size();
    }

    // What a new state holds, in every part a load can reach.
    void renewState() {
        state.song = SongSettings{};
        state.edit = EditingState{};
        state.arena = arena;
        state.pointer = PointerState{};
        state.statusMessage = WELCOME_MESSAGE;
        state.fileStem.clear();
        state.sbBasePort = DEFAULT_SB_BASE_PORT;
        state.startup = StartupData{};
    }
};

Rig& rig() {
    static Rig instance;
    return instance;
}

}  // namespace

bool allZero(std::span<const uint8_t> bytes) {
    // Short runs (a voice, a name) are checked hundreds of times an input:
    // a plain loop costs less than a call through the sanitizer's memcmp.
    if (bytes.size() < 1024) {
        return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
    }
    return bytes[0] == 0 && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0;
}

WriteProtected::WriteProtected(std::span<uint8_t> bytes) : bytes_(bytes), pages_(bytes) {
    QV_FUZZ_CHECK(!pages_.pages().empty() || bytes.size() < 8192);
    const size_t headBytes = pages_.pages().empty() ? bytes.size() : size_t(pages_.pages().data() - bytes.data());
    head_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(headBytes));
    const size_t tailAt = pages_.pages().empty() ? bytes.size() : headBytes + pages_.pages().size();
    tail_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(tailAt), bytes.end());
}

bool WriteProtected::untouched() const {
    const size_t tailAt = bytes_.size() - tail_.size();
    return std::memcmp(bytes_.data(), head_.data(), head_.size()) == 0 &&
           std::memcmp(bytes_.data() + tailAt, tail_.data(), tail_.size()) == 0;
}

void fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", condition, file, line);
    std::abort();
}

FuzzTracker::FuzzTracker(std::span<const uint8_t> input, const char* name)
    : machine(rig().machine), state(rig().state), fileName(name), input_(input) {
    Rig& r = rig();
    r.writeInput(name, input);
    auto transfer = machine.memory.bytes(TRANSFER_START, ConventionalBuffers::TRANSFER_BYTES);
    std::fill(transfer.begin(), transfer.end(), STALE_BYTE);
    auto arena = machine.memory.bytes(r.arena.arenaBase, r.arena.arenaBytes());
    QV_FUZZ_CHECK(arena.size() == r.arena.arenaBytes());
    std::fill(arena.begin(), arena.begin() + r.zeroFrom, uint8_t{0});
    r.zeroFrom = r.arena.arenaBytes();  // until a check finds a zero tail
    arena_ = arena;
    r.renewState();
    clearSong(state);
    freeDescriptor_ = lowestFreeDescriptor();
}

bool FuzzTracker::arenaZero(uint32_t from, uint32_t to) const {
    if (from >= to) return true;
    QV_FUZZ_CHECK(to <= arena_.size());
    const bool zero = allZero(arena_.subspan(from, to - from));
    // Nothing writes the arena after the checks, so a zero tail found now
    // is still zero when the next input begins.
    if (zero && to == arena_.size()) rig().zeroFrom = std::min(rig().zeroFrom, from);
    return zero;
}

bool FuzzTracker::copiedFromFile(uint32_t at, size_t from, uint32_t count) const {
    QV_FUZZ_CHECK(uint64_t{at} + count <= arena_.size());
    const size_t present = from < input_.size() ? std::min<size_t>(count, input_.size() - from) : 0;
    return std::memcmp(arena_.data() + at, input_.data() + from, present) == 0 &&
           allZero(arena_.subspan(at + present, count - present));
}

void FuzzTracker::checkNothingOutsideTheArena() const {
    const Rig& r = rig();
    // A write to the protected pages has faulted already; only their ragged ends are compared.
    QV_FUZZ_CHECK(r.below->untouched() && r.above->untouched());
    QV_FUZZ_CHECK(r.conventionalLow->untouched() && r.conventionalHigh->untouched());
    QV_FUZZ_CHECK(lowestFreeDescriptor() == freeDescriptor_);
}

}  // namespace qv::fuzz
