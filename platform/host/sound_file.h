#pragma once
// Mono 16-bit sound files through libsndfile: WAV (PCM) or FLAC. The writer
// streams into a ReplacingFile beside the target and only gives it the
// target's name once the file is complete, so a failed or interrupted
// write never leaves a half file under that name, nor a temporary one
// beside it. The reader serves tests and tools.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/host/replacing_file.h"

namespace qv::platform {

enum class SoundFileFormat { Wav, Flac };

// The format a file name asks for by its extension (".wav" or ".flac", in
// any case); nullopt for every other name.
std::optional<SoundFileFormat> soundFileFormatFor(const std::filesystem::path& path);

class SoundFileWriter {
public:
    SoundFileWriter(std::filesystem::path path, SoundFileFormat format, uint32_t sampleRate);
    // Without a commit the temporary file goes and `path` stays as it was.
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    bool ok() const { return file_ != nullptr && error_.empty(); }
    const std::string& error() const { return error_; }
    // The temporary file's name, where it has one (see ReplacingFile).
    const std::filesystem::path& temporaryPath() const { return out_->temporaryPath(); }

    bool write(std::span<const int16_t> samples);
    // Ends the sound data (WAV header, FLAC stream info) but leaves the file
    // without its name, so several files can all be finished before any of
    // them takes its place; nothing more can be written.
    bool finish();
    // Finishes the file where that is still to do, puts it on the disk and
    // renames it over `path`.
    bool commit();

private:
    void fail(const std::string& what);
    void discard();

    std::filesystem::path path_;
    std::unique_ptr<ReplacingFile> out_;
    void* file_ = nullptr;  // the library's SNDFILE, kept out of this header
    bool finished_ = false;
    std::string error_;
};

struct SoundFileData {
    SoundFileFormat format = SoundFileFormat::Wav;
    uint32_t sampleRate = 0;
    int channels = 0;
    bool pcm16 = false;  // 16-bit PCM samples (FLAC's and WAV's)
    std::vector<int16_t> samples;  // interleaved when channels > 1
};

struct SoundFileReadResult {
    std::optional<SoundFileData> data;
    std::string error;
};
// Reads a WAV or FLAC file whole.
SoundFileReadResult readSoundFile(const std::filesystem::path& path);

}  // namespace qv::platform
