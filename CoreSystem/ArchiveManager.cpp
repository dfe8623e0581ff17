// Extraction of a gzip-compressed tar stream from a part of an input stream.

#include "CoreSystem/ArchiveManager.h"

#include "CoreSystem/ArchiveEntryCheck.h"
#include "CoreSystem/ArchiveErrorTexts.h"
#include "CoreSystem/BackgroundSync.h"
#include "CoreSystem/FileHandles.h"
#include "CoreSystem/GzipMemberPool.h"
#include "CoreSystem/GzipPipe.h"
#include "CoreSystem/GzipReader.h"

#include "platform/DeviceFiles.h"
#include "platform/PrintableText.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>
#include <string>

namespace CoreSystem {

namespace {

constexpr size_t kReadEntryBlockSize = 10240;
constexpr int kMiscError = -1;  // the error number libarchive's gzip filter gives its faults

using ArchiveErrorTexts::FailureText;
using ArchiveErrorTexts::PrintError;

ArchiveEntryCheck::Kind KindOf(struct archive_entry* entry)
{
    if (archive_entry_hardlink(entry)) {
        return ArchiveEntryCheck::Kind::HardLink;
    }
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
        return ArchiveEntryCheck::Kind::File;
    case AE_IFDIR:
        return ArchiveEntryCheck::Kind::Directory;
    case AE_IFLNK:
        return ArchiveEntryCheck::Kind::SymbolicLink;
    default:
        return ArchiveEntryCheck::Kind::Special;
    }
}

}  // namespace

ArchiveManager::ArchiveManager(std::istream& source, uint64_t startOffset, uint64_t length)
    : block_(new unsigned char[kReadAhead]),
      blockAt_(0),
      blockEnd_(0),
      source_(&source),
      startOffset_(startOffset),
      length_(length),
      bytesLeft_(0),
      crcEnabled_(false),
      entry_(nullptr),
      progress_(nullptr),
      beforeEntry_(nullptr),
      afterEntry_(nullptr),
      refusal_(nullptr),
      userData_(nullptr),
      runningCrc_(0),
      succeeded_(false),
      decoder_(Decoder::Fastest),
      syncWhileWriting_(false),
      stream_(Stream::Undecided),
      heldHanded_(0),
      reported_(0)
{
}

ArchiveManager::~ArchiveManager() = default;

int ArchiveManager::ReadOpenCallback(struct archive* reader, void* clientData)
{
    ArchiveManager* self = static_cast<ArchiveManager*>(clientData);
    self->source_->clear();
    self->source_->seekg(static_cast<std::streamoff>(self->startOffset_), std::ios::beg);
    if (!*self->source_) {
        archive_set_error(reader, EIO, "cannot seek the archive stream to %llu",
                          static_cast<unsigned long long>(self->startOffset_));
        return ARCHIVE_FATAL;
    }
    self->bytesLeft_ = self->length_;
    self->blockAt_ = self->blockEnd_ = 0;
    self->opened_ = true;
    return ARCHIVE_OK;
}

bool ArchiveManager::ReadRest()
{
    const unsigned char* block = nullptr;
    while (bytesLeft_ > 0) {
        if (ReadBlock(block) < 0) {
            return false;
        }
    }
    return true;
}

ssize_t ArchiveManager::ReadBlock(const unsigned char*& block)
{
    size_t wanted = bytesLeft_ >= kBlockSize ? kBlockSize : static_cast<size_t>(bytesLeft_);
    if (wanted > 0) {
        if (blockAt_ == blockEnd_) {
            // Never beyond the archive: the rest of the source is not ours to read.
            size_t ahead = bytesLeft_ >= kReadAhead ? kReadAhead : static_cast<size_t>(bytesLeft_);
            source_->read(reinterpret_cast<char*>(block_.get()), static_cast<std::streamsize>(ahead));
            blockAt_ = 0;
            blockEnd_ = static_cast<size_t>(source_->gcount());
        }
        size_t got = std::min(wanted, blockEnd_ - blockAt_);
        if (got != wanted) {
            // The stream ended early or failed: the block would hold stale bytes.
            char text[96];
            std::snprintf(text, sizeof text, "short read of the archive stream: %zu of %zu bytes", got, wanted);
            readError_ = text;
            blockAt_ = blockEnd_;
            return -1;
        }
        if (crcEnabled_) {
            runningCrc_ = checksum_.Compute(runningCrc_, block_.get() + blockAt_, wanted);
        }
    }
    block = block_.get() + blockAt_;
    blockAt_ += wanted;
    bytesLeft_ -= wanted;
    return static_cast<ssize_t>(wanted);
}

ssize_t ArchiveManager::ReadPiece(const unsigned char*& piece)
{
    ssize_t length = ReadBlock(piece);
    while (length > 0 && bytesLeft_ > 0 && blockAt_ < blockEnd_) {
        const size_t wanted = bytesLeft_ >= kBlockSize ? kBlockSize : static_cast<size_t>(bytesLeft_);
        if (blockEnd_ - blockAt_ < wanted) {
            break;
        }
        const unsigned char* next = nullptr;
        length += ReadBlock(next);
    }
    return length;
}

void ArchiveManager::ReportReads(unsigned reads)
{
    // Each block read moved done on by a whole block, or to the end.
    for (unsigned i = 0; i < reads; ++i) {
        reported_ = std::min<uint64_t>(reported_ + kBlockSize, length_);
        if (progress_) {
            progress_(static_cast<uint32_t>(length_), static_cast<uint32_t>(reported_), userData_);
        }
    }
}

ssize_t ArchiveManager::ReadCallback(struct archive* reader, void* clientData, const void** block)
{
    ArchiveManager* self = static_cast<ArchiveManager*>(clientData);
    const unsigned char* data = nullptr;
    ssize_t got = self->ReadBlock(data);
    if (got < 0) {
        archive_set_error(reader, EIO, "%s", self->readError_.c_str());
        return ARCHIVE_FATAL;
    }
    self->reported_ = self->length_ - self->bytesLeft_;
    if (self->progress_) {
        self->progress_(static_cast<uint32_t>(self->length_), static_cast<uint32_t>(self->reported_), self->userData_);
    }
    *block = data;
    return got;
}

ssize_t ArchiveManager::ReadTarCallback(struct archive* reader, void* clientData, const void** block)
{
    return static_cast<ArchiveManager*>(clientData)->ReadTar(reader, block);
}

ssize_t ArchiveManager::ReadTar(struct archive* reader, const void** block)
{
    if (stream_ == Stream::Undecided) {
        stream_ = Stream::AsStored;
        if (decoder_ != Decoder::Libarchive) {
            // The first header decides; its blocks are read here, on the caller's thread.
            Inflater::Kind kind = decoder_ == Decoder::Zlib ? Inflater::Kind::Zlib : Inflater::Kind::Fastest;
            gzip_ = std::make_unique<GzipReader>(
                kind,
                [this](const unsigned char*& data) {
                    // The header block by block, as libarchive's filter reads it; the data in
                    // pieces, on the pipe's thread, which starts once the stream is known as gzip.
                    return stream_ == Stream::Gzip ? ReadPiece(data) : ReadBlock(data);
                },
                kBlockSize);
            gzip_->DecodeMembersOnThreads(GzipMemberPool::ThreadsForThisMachine());
            bool gzip = gzip_->Begin();
            ReportReads(gzip_->TakeReads());
            if (gzip) {
                stream_ = Stream::Gzip;
                pipe_ = std::make_unique<GzipPipe>(*gzip_);
            }
        }
    }
    if (stream_ == Stream::Gzip) {
        GzipPipe::Block next = pipe_->Next();
        ReportReads(next.reads);
        if (next.size < 0) {
            SetDecodeError(reader);
            return ARCHIVE_FATAL;
        }
        *block = next.data;
        return next.size;
    }
    // As stored: first the blocks read for the header, as they were read, then the rest.
    if (gzip_) {
        const std::vector<unsigned char>& held = gzip_->Held();
        if (heldHanded_ < held.size()) {
            size_t size = std::min(kBlockSize, held.size() - heldHanded_);
            *block = held.data() + heldHanded_;
            heldHanded_ += size;
            return static_cast<ssize_t>(size);
        }
        if (gzip_->SourceFailed()) {
            archive_set_error(reader, EIO, "%s", readError_.c_str());
            return ARCHIVE_FATAL;
        }
        if (gzip_->SourceEnded()) {
            return 0;
        }
    }
    return ReadCallback(reader, this, block);
}

void ArchiveManager::SetDecodeError(struct archive* reader) const
{
    switch (gzip_->GetFailure()) {
    case GzipReader::Failure::TruncatedInput:
        archive_set_error(reader, kMiscError, "truncated gzip input");
        break;
    case GzipReader::Failure::DecompressionFailed:
        archive_set_error(reader, kMiscError, "gzip decompression failed");
        break;
    case GzipReader::Failure::TrailerMismatch:
        archive_set_error(reader, kMiscError, "gzip trailer does not match the data");
        break;
    case GzipReader::Failure::TrailerCut:
        // libarchive gives a cut trailer no text of its own: a failed read's text, if any, stands.
        if (!readError_.empty()) {
            archive_set_error(reader, EIO, "%s", readError_.c_str());
        }
        break;
    case GzipReader::Failure::None:
        break;
    }
}

bool ArchiveManager::DrainGzip()
{
    // The tar stream can end before the gzip stream does: the rest is still read, so that every
    // trailer is checked and the whole archive is counted.
    for (;;) {
        GzipPipe::Block next = pipe_->Next();
        ReportReads(next.reads);
        if (next.size == 0) {
            return true;
        }
        if (next.size < 0) {
            SetDecodeError(reader_.get());
            PrintError("archive_read_next_header", reader_.get());
            return false;
        }
    }
}

int ArchiveManager::ReadCloseCallback(struct archive*, void*)
{
    return ARCHIVE_OK;  // the source belongs to the caller
}

void ArchiveManager::SetFinalMode(const std::string& deviceFolder, mode_t mode)
{
    finalFolder_ = deviceFolder;
    while (finalFolder_.size() > 1 && finalFolder_.back() == '/') {
        finalFolder_.pop_back();
    }
    finalMode_ = mode;
}

bool ArchiveManager::UnderFinalFolder(const std::string& devicePath) const
{
    if (finalFolder_.empty()) {
        return false;
    }
    if (finalFolder_ == "/") {
        return true;
    }
    return devicePath.compare(0, finalFolder_.size(), finalFolder_) == 0 &&
           (devicePath.size() == finalFolder_.size() || devicePath[finalFolder_.size()] == '/');
}

bool ArchiveManager::SetFinalModes(const ArchiveEntryCheck& check) const
{
    // The folder itself and the folders made on the way (folder entries have theirs). A link
    // standing at any of them is left as it is: its target is nothing of this tree's. A folder
    // left at another mode is not the tree asked for: the first that fails is told.
    std::vector<std::string> folders = {finalFolder_};
    for (const std::string& folder : check.FoldersMade()) {
        const std::string devicePath = destinationDevice_ + folder;
        if (UnderFinalFolder(devicePath)) {
            folders.push_back(devicePath);
        }
    }
    for (const std::string& folder : folders) {
        // The folder itself is missing when the archive brought nothing for it.
        if (Platform::DeviceFiles::ChangeModeOfEntry(folder, finalMode_) != 0 &&
            !(errno == ENOENT && folder == finalFolder_)) {
            const std::string text = "Can't set permissions of '" + folder + "': " + std::strerror(errno);
            std::cout << "archive: " << Platform::PrintableText(text) << "\n" << std::flush;
            ReportFailure("", text);
            return false;
        }
    }
    return true;
}

bool ArchiveManager::CopyData(const BlockWriter& write)
{
    dataEnd_ = 0;
    for (;;) {
        const void* data = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int result = archive_read_data_block(reader_.get(), &data, &size, &offset);
        if (result == ARCHIVE_EOF) {
            return true;
        }
        if (result != ARCHIVE_OK) {
            PrintError("archive_read_data_block", reader_.get());
            failureText_ = FailureText(reader_.get());
            return false;
        }
        if (!write(data, size, static_cast<uint64_t>(offset))) {
            return false;
        }
        dataEnd_ = std::max<uint64_t>(dataEnd_, static_cast<uint64_t>(offset) + size);
        if (sync_) {
            sync_->Wrote(size);
        }
    }
}

void ArchiveManager::ReportFailure(const std::string& stored, const std::string& reason) const
{
    if (failure_) {
        failure_(stored.c_str(), reason.c_str(), userData_);
    }
}

bool ArchiveManager::ExtractEntry(ArchiveEntryCheck& check, const std::string& shownPrefix)
{
    const char* storedText = archive_entry_pathname(entry_);
    std::string stored = storedText ? storedText : "";
    if (beforeEntry_) {
        beforeEntry_(stored.c_str(), userData_);
    }

    ArchiveEntryCheck::Kind kind = KindOf(entry_);
    const char* hardLink = archive_entry_hardlink(entry_);
    const char* symbolicLink = kind == ArchiveEntryCheck::Kind::SymbolicLink ? archive_entry_symlink(entry_) : nullptr;
    std::string refusal = check.Check(stored, kind, hardLink ? hardLink : symbolicLink ? symbolicLink : "");
    if (!refusal.empty()) {
        std::cout << "archive: entry " << Platform::PrintableText(stored) << " refused: " << Platform::PrintableText(refusal) << "\n" << std::flush;
        if (refusal_) {
            refusal_(stored.c_str(), refusal.c_str(), userData_);
        }
        return false;
    }

    std::string clean = ArchiveEntryCheck::Clean(stored);
    const std::string devicePath = destinationDevice_ + clean;
    bool nothingStood = check.KnownNew(clean);
    if (!clean.empty() && !nothingStood) {
        // Replaces read-only files and old links alike.
        nothingStood = Platform::DeviceFiles::Remove(devicePath) != 0 && errno == ENOENT;
    }
    check.Writing(clean, kind, nothingStood);
    // Entries of the final-mode folder come out with the final mode (a hard link shares its
    // file's mode, which is set once it is there; a symbolic link keeps its own).
    const bool finalMode = kind != ArchiveEntryCheck::Kind::SymbolicLink && UnderFinalFolder(devicePath);
    std::string reason;
    bool written = false;
    switch (kind) {
    case ArchiveEntryCheck::Kind::File:
        written = WriteRegularFile(devicePath, finalMode, reason);
        if (written) {
            check.FileWritten(clean);
        }
        break;
    case ArchiveEntryCheck::Kind::Directory:
        written = WriteFolder(devicePath, finalMode, reason);
        break;
    case ArchiveEntryCheck::Kind::SymbolicLink:
        written = WriteSymbolicLink(check, stored, devicePath, reason);
        break;
    case ArchiveEntryCheck::Kind::HardLink:
        written = WriteHardLink(ArchiveEntryCheck::Clean(hardLink), devicePath, finalMode, reason);
        break;
    case ArchiveEntryCheck::Kind::Special:
        break;  // refused by the check
    }
    if (!written) {
        ReportFailure(stored, reason);
    } else if (afterEntry_) {
        afterEntry_((shownPrefix + stored).c_str(), userData_);
    }
    return written;
}

uint32_t ArchiveManager::Extract(bool crcEnabled, const char* destination, ProgressCallback progress,
                                 EntryCallback beforeEntry, EntryCallback afterEntry, void* userData)
{
    crcEnabled_ = crcEnabled;
    progress_ = progress;
    beforeEntry_ = beforeEntry;
    afterEntry_ = afterEntry;
    userData_ = userData;
    runningCrc_ = crcEnabled ? checksum_.StartValue() : 0;

    // Without a destination the stored names count from the device's "/".
    std::string shownPrefix = destination ? destination : "";
    if (!shownPrefix.empty() && shownPrefix.back() != '/') {
        shownPrefix += '/';
    }
    creationMask_ = CreationMask();
    std::string destinationDevice = destination && *destination ? destination : "/";
    ArchiveEntryCheck check(destinationDevice);
    destinationDevice_ = destinationDevice.back() == '/' ? destinationDevice : destinationDevice + "/";
    folderFinishes_.clear();
    spaceKnown_ = false;
    fullError_ = 0;

    if (syncWhileWriting_) {
        sync_ = std::make_unique<BackgroundSync>(destinationDevice_);
    }
    stream_ = Stream::Undecided;
    heldHanded_ = 0;
    reported_ = 0;
    readError_.clear();
    opened_ = false;
    readWhole_ = false;

    reader_.reset(archive_read_new());
    archive_read_support_format_tar(reader_.get());
    archive_read_support_filter_gzip(reader_.get());
    bool ok = true;

    if (archive_read_open(reader_.get(), this, ReadOpenCallback, ReadTarCallback, ReadCloseCallback) != ARCHIVE_OK) {
        PrintError("archive_read_open", reader_.get());
        ReportFailure("", FailureText(reader_.get()));
        ok = false;
    } else {
        for (;;) {
            int result = archive_read_next_header(reader_.get(), &entry_);
            if (result == ARCHIVE_EOF) {
                if (stream_ == Stream::Gzip && !DrainGzip()) {
                    ReportFailure("", FailureText(reader_.get()));
                    ok = false;
                }
                break;
            }
            if (result != ARCHIVE_OK) {
                PrintError("archive_read_next_header", reader_.get());
                ReportFailure("", FailureText(reader_.get()));
                ok = false;
                break;
            }
            if (!ExtractEntry(check, shownPrefix)) {
                ok = false;
                if (fullError_ != 0) {
                    // Every entry after it would fail the same way, each with its line.
                    const std::string text =
                        std::string("The file system can take no more (") + std::strerror(fullError_) +
                        "): extraction stopped";
                    std::cout << "archive: " << text << "\n" << std::flush;
                    ReportFailure("", text);
                    break;
                }
            }
        }
    }
    entry_ = nullptr;
    pipe_.reset();  // stops the decoder's thread before anything it reads from goes
    gzip_.reset();
    // The bytes after where the extraction stopped (a damaged stream, bytes after the tar's end)
    // count into the CRC too: it is compared with what the whole archive was checked to be.
    readWhole_ = opened_ && (crcEnabled_ ? ReadRest() : bytesLeft_ == 0);

    reader_.reset();  // closes it
    if (!FinishFolders()) {
        ok = false;
    }
    // Stopped for a full file system, some folders found missing were never made.
    if (!finalFolder_.empty() && fullError_ == 0 && !SetFinalModes(check)) {
        ok = false;
    }
    if (sync_) {
        const int failure = sync_->Finish();
        sync_.reset();
        if (failure != 0) {
            const std::string text = std::string("Sync failed: ") + std::strerror(failure);
            std::cout << "archive: " << Platform::PrintableText(text) << "\n" << std::flush;
            ReportFailure("", text);
            ok = false;
        }
    }

    succeeded_ = ok;
    return crcEnabled ? runningCrc_ : 0;
}

int ArchiveManager::ReadEntry(const char* archivePath, const char* memberName, void* buffer, size_t bufferSize)
{
    if (!archivePath || !*archivePath) {
        return ARCHIVE_FATAL;  // libarchive would read standard input instead
    }
    ArchiveReadHandle reader(archive_read_new());
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    const DescriptorHandle file(Platform::DeviceFiles::OpenRegular(archivePath, O_RDONLY | O_CLOEXEC));
    if (!file) {
        return ARCHIVE_FATAL;
    }
    int opened = archive_read_open_fd(reader.get(), file.get(), kReadEntryBlockSize);
    if (opened != ARCHIVE_OK) {
        return opened;
    }
    struct archive_entry* entry = nullptr;
    while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
        const char* name = archive_entry_pathname(entry);
        if (name && memberName && std::strcmp(name, memberName) == 0) {
            return static_cast<int>(archive_read_data(reader.get(), buffer, bufferSize));
        }
    }
    return 0;
}

}  // namespace CoreSystem
