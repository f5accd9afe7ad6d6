#include "song/file_io.h"

#include <algorithm>

#include "arena/flat_memory.h"

namespace qv {

namespace {

constexpr uint16_t SEG = ConventionalBuffers::TRANSFER_SEGMENT;
constexpr uint16_t LAST_OFFSET = 0xFFFF;

uint32_t transferAddress(uint16_t offset) { return linearAddress(SEG, offset); }

void readInto(ProgramState& state, FileHandle handle, uint16_t offset, uint16_t count) {
    readFile(state, handle, SEG, offset, count);
}

void writeFrom(ProgramState& state, FileHandle handle, uint16_t offset, uint16_t count) {
    writeFile(state, handle, SEG, offset, count);
}

}  // namespace

FileHandle openProbedFile(ProgramState& state, std::string_view name) {
    state.statusMessage.clear();
    probeFile(state, name);
    if (!state.statusMessage.empty()) return NO_FILE;
    FileHandle handle = NO_FILE;
    openFile(state, name, handle);
    return handle;
}

void readArenaBlocks(ProgramState& state, FileHandle handle, uint32_t address, uint32_t size) {
    Memory& m = state.memory();
    const uint32_t remainder = size % TRANSFER_BLOCK_BYTES;
    if (remainder != 0) {
        readInto(state, handle, 0, static_cast<uint16_t>(remainder));
        flatCopyBytes(m, transferAddress(0), address, remainder);
        address += remainder;
    }
    for (uint32_t block = 0; block < size / TRANSFER_BLOCK_BYTES; ++block) {
        readInto(state, handle, 0, LAST_OFFSET);
        readInto(state, handle, LAST_OFFSET, 1);
        flatCopyBytes(m, transferAddress(0), address, TRANSFER_BLOCK_BYTES);
        address += TRANSFER_BLOCK_BYTES;
    }
}

void writeArenaBlocks(ProgramState& state, FileHandle handle, uint32_t address, uint32_t size) {
    Memory& m = state.memory();
    const uint32_t remainder = size % TRANSFER_BLOCK_BYTES;
    if (remainder != 0) {
        flatCopyBytes(m, address, transferAddress(0), remainder);
        writeFrom(state, handle, 0, static_cast<uint16_t>(remainder));
        address += remainder;
    }
    for (uint32_t block = 0; block < size / TRANSFER_BLOCK_BYTES; ++block) {
        flatCopyBytes(m, address, transferAddress(0), TRANSFER_BLOCK_BYTES);
        writeFrom(state, handle, 0, LAST_OFFSET);
        writeFrom(state, handle, LAST_OFFSET, 1);
        address += TRANSFER_BLOCK_BYTES;
    }
}

void writeBytes(ProgramState& state, FileHandle handle, std::string_view bytes) {
    const uint16_t count = static_cast<uint16_t>(std::min<size_t>(bytes.size(), LAST_OFFSET));
    for (uint16_t i = 0; i < count; ++i) {
        pokeByte(state.memory(), SEG, i, static_cast<uint8_t>(bytes[i]));
    }
    writeFrom(state, handle, 0, count);
}

SafeSave::SafeSave(ProgramState& state, std::string_view target, ExistingFile existing)
    : state_(state), existing_(existing) {
    state.statusMessage.clear();
    handle_ = createTemporaryFile(state, target);
}

SafeSave::~SafeSave() { discard(); }

void SafeSave::discard() {
    if (handle_ == NO_FILE) return;
    const DosText error = state_.statusMessage;
    closeFile(state_, handle_);  // closing drops the file
    handle_ = NO_FILE;
    state_.statusMessage = error;
}

bool SafeSave::commit() {
    if (handle_ == NO_FILE) return false;
    if (!ok()) {
        discard();
        return false;
    }
    commitTemporaryFile(state_, handle_, existing_ == ExistingFile::Keep);
    return ok();
}

}  // namespace qv
