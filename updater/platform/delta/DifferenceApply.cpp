// DifferenceApply: one HDiffPatch difference applied to a file as a stream.
#include "DifferenceApply.h"

#include "FileDigest.h"
#include "Utf8Path.h"

#include <file_for_patch.h>
#include <patch.h>
// The zlib decoder of HDiffPatch's plugin set, the one the tool's differences use.
#define _CompressPlugin_zlib
#include <decompress_plugin_demo.h>

#include <memory>
#include <vector>

namespace kestrova::updater::delta {

namespace fs = std::filesystem;

namespace {

// The reading cache HDiffPatch spreads over its streams: larger is faster,
// and this is all the memory applying takes besides zlib's window.
constexpr std::size_t cacheBytes = 4 * 1024 * 1024;

struct InputFile {
    hpatch_TFileStreamInput stream;
    InputFile() { hpatch_TFileStreamInput_init(&stream); }
    ~InputFile() { hpatch_TFileStreamInput_close(&stream); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    bool open(const fs::path& file)
    {
        return hpatch_TFileStreamInput_open(&stream, utf8FromPath(file).c_str());
    }
};

struct OutputFile {
    hpatch_TFileStreamOutput stream;
    OutputFile() { hpatch_TFileStreamOutput_init(&stream); }
    ~OutputFile() { hpatch_TFileStreamOutput_close(&stream); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    bool open(const fs::path& file, std::uint64_t size)
    {
        return hpatch_TFileStreamOutput_open(&stream, utf8FromPath(file).c_str(), size);
    }
    bool close() { return hpatch_TFileStreamOutput_close(&stream); }
};

// Passes what HDiffPatch writes on to the file, hashing it on the way as
// long as it comes in order (it does: the new file is written from its
// start to its end), so that the file need not be read again.
struct HashingOutput {
    hpatch_TStreamOutput stream{};
    const hpatch_TStreamOutput* target = nullptr;
    Sha256 sha;
    hpatch_StreamPos_t next = 0;
    bool inOrder = true;
    bool wanted = true;

    HashingOutput(const hpatch_TStreamOutput* file, bool hash) : target(file), wanted(hash)
    {
        stream.streamImport = this;
        stream.streamSize = file->streamSize;
        stream.write = write;
    }

    static hpatch_BOOL write(const hpatch_TStreamOutput* stream, hpatch_StreamPos_t at,
                             const unsigned char* data, const unsigned char* end)
    {
        auto* self = static_cast<HashingOutput*>(stream->streamImport);
        const auto size = static_cast<std::size_t>(end - data);
        if (at != self->next)
            self->inOrder = false;
        if (self->inOrder && self->wanted) {
            self->sha.add({reinterpret_cast<const char*>(data), size});
        }
        if (self->inOrder)
            self->next += size;
        return self->target->write(self->target, at, data, end);
    }
};

bool infoOf(const hpatch_TStreamInput* difference, hpatch_compressedDiffInfo& info)
{
    if (!getCompressedDiffInfo(&info, difference))
        return false;
    // Only zlib, or nothing compressed at all.
    return info.compressedCount == 0 || zlibDecompressPlugin.is_can_open(info.compressType);
}

} // namespace

bool differenceSizes(const fs::path& difference, DifferenceSizes& sizes)
{
    InputFile input;
    hpatch_compressedDiffInfo info{};
    if (!input.open(difference) || !infoOf(&input.stream.base, info))
        return false;
    sizes = {info.oldDataSize, info.newDataSize};
    return true;
}

std::string applyDifference(const fs::path& oldFile, const fs::path& difference, const fs::path& newFile,
                            std::string* digest)
{
    InputFile differenceInput;
    if (!differenceInput.open(difference))
        return "no se puede leer la diferencia " + utf8FromPath(difference);
    hpatch_compressedDiffInfo info{};
    if (!infoOf(&differenceInput.stream.base, info))
        return "la diferencia " + utf8FromPath(difference) + " no tiene un formato conocido";
    InputFile oldInput;
    if (!oldInput.open(oldFile))
        return "no se puede leer " + utf8FromPath(oldFile);
    if (oldInput.stream.base.streamSize != info.oldDataSize)
        return utf8FromPath(oldFile) + " mide " + std::to_string(oldInput.stream.base.streamSize) +
               " bytes y la diferencia es para uno de " + std::to_string(info.oldDataSize);
    OutputFile output;
    if (!output.open(newFile, info.newDataSize))
        return "no se puede escribir " + utf8FromPath(newFile);
    std::vector<unsigned char> cache(cacheBytes);
    HashingOutput hashing(&output.stream.base, digest != nullptr);
    const bool applied =
        patch_decompress_with_cache(&hashing.stream, &oldInput.stream.base, &differenceInput.stream.base,
                                    &zlibDecompressPlugin, cache.data(), cache.data() + cache.size());
    const bool closed = output.close();
    if (!applied)
        return "la diferencia " + utf8FromPath(difference) + " no se aplica a " + utf8FromPath(oldFile) +
               " (dañada, o para otro archivo)";
    if (!closed || output.stream.out_length != info.newDataSize)
        return "no se pudo escribir entero " + utf8FromPath(newFile);
    if (digest)
        *digest = hashing.inOrder && hashing.next == info.newDataSize ? hashing.sha.hex() : std::string();
    return {};
}

} // namespace kestrova::updater::delta
