#include "platform/host/sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/host/input_file.h"

namespace qv::platform {

namespace {

SNDFILE* handle(void* file) { return static_cast<SNDFILE*>(file); }

std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

}  // namespace

std::optional<SoundFileFormat> soundFileFormatFor(const std::filesystem::path& path) {
    if (path.stem().empty()) return std::nullopt;
    const std::string ext = lowerExtension(path);
    if (ext == ".wav") return SoundFileFormat::Wav;
    if (ext == ".flac") return SoundFileFormat::Flac;
    return std::nullopt;
}

SoundFileWriter::SoundFileWriter(std::filesystem::path path, SoundFileFormat format, uint32_t sampleRate)
    : path_(std::move(path)), out_(std::make_unique<ReplacingFile>(path_)) {
    if (!out_->ok()) {
        error_ = "cannot write '" + path_.string() + "': " + std::strerror(out_->error());
        return;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = 1;
    info.format = (format == SoundFileFormat::Wav ? SF_FORMAT_WAV : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16;
    if (!sf_format_check(&info)) {
        fail("this libsndfile cannot write that format");
        return;
    }
    // The descriptor stays ours: the library only writes through it.
    file_ = sf_open_fd(out_->fd(), SFM_WRITE, &info, SF_FALSE);
    if (!file_) fail(sf_strerror(nullptr));
}

SoundFileWriter::~SoundFileWriter() { discard(); }

void SoundFileWriter::discard() {
    if (file_) sf_close(handle(file_));
    file_ = nullptr;
    out_->discard();
}

void SoundFileWriter::fail(const std::string& what) {
    if (error_.empty()) error_ = "cannot write '" + path_.string() + "': " + what;
}

bool SoundFileWriter::write(std::span<const int16_t> samples) {
    if (!ok()) return false;
    const auto wrote = sf_write_short(handle(file_), samples.data(), static_cast<sf_count_t>(samples.size()));
    if (wrote != static_cast<sf_count_t>(samples.size())) {
        const int host = errno;  // before any other call can change it
        const int code = sf_error(handle(file_));
        // The library only says "System error."; the host's reason says more.
        fail(code == SF_ERR_SYSTEM     ? fileErrorText(host)
             : code != SF_ERR_NO_ERROR ? sf_error_number(code)
                                       : "short write (disk full?)");
        return false;
    }
    return true;
}

bool SoundFileWriter::finish() {
    if (!ok()) {
        discard();
        return false;
    }
    // Closing writes the header (WAV) or the stream info (FLAC).
    const int closed = sf_close(handle(file_));
    const int host = errno;
    file_ = nullptr;
    if (closed != 0) {
        fail(closed == SF_ERR_SYSTEM ? fileErrorText(host) : sf_error_number(closed));
        discard();
        return false;
    }
    finished_ = true;
    return true;
}

bool SoundFileWriter::commit() {
    if (!finished_ && !finish()) return false;
    if (!out_->commit()) {
        error_ = "cannot replace '" + path_.string() + "': " + std::strerror(out_->error());
        return false;
    }
    return true;
}

SoundFileReadResult readSoundFile(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {std::nullopt, "'" + path.string() + "': " + sf_strerror(nullptr)};
    SoundFileData data;
    const int major = info.format & SF_FORMAT_TYPEMASK;
    data.format = major == SF_FORMAT_FLAC ? SoundFileFormat::Flac : SoundFileFormat::Wav;
    data.sampleRate = static_cast<uint32_t>(info.samplerate);
    data.channels = info.channels;
    data.pcm16 = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    std::string error;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_FLAC) {
        error = "'" + path.string() + "': neither WAV nor FLAC";
    } else {
        data.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(std::max(info.channels, 1)));
        const auto got = sf_read_short(file, data.samples.data(), static_cast<sf_count_t>(data.samples.size()));
        if (got != static_cast<sf_count_t>(data.samples.size())) error = "'" + path.string() + "': short read";
    }
    sf_close(file);
    if (!error.empty()) return {std::nullopt, error};
    return {std::move(data), {}};
}

}  // namespace qv::platform
