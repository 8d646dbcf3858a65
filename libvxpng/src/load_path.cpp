// The load flow every caller shares: open the path once, the kind test of
// is_vxpng on the open file, the whole or records-only load, and one
// outcome that says which of these ended it.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "damage.h"
#include "loaders.h"
#include "os/read_file.h"
#include "vxpng.h"

namespace {

// options_valid refuses a call with a bit outside this mask, so a new load flag has to be added
// here before it is accepted.
constexpr uint32_t known_flags = VXPNG_LOAD_RECORDS_ONLY | VXPNG_LOAD_DECODER_FAST |
                                 VXPNG_LOAD_DECODER_LIBSPNG | VXPNG_LOAD_PIPELINE_SET | VXPNG_LOAD_ANY_PNG;

// Callers return its result directly, so the returned code and the one in the outcome agree. The
// outcome is optional.
int finish(vxpng_outcome *outcome, int status, int code, int errnum = 0)
{
    if (outcome) *outcome = vxpng_outcome{status, code, errnum};
    return code;
}

// Maps what a loader returned. VXPNG_EREAD from the load itself becomes VXPNG_STATUS_FAILED;
// VXPNG_STATUS_UNREADABLE is set only by the steps before the load.
int status_of(int code)
{
    switch (code) {
    case VXPNG_OK: return VXPNG_STATUS_LOADED;
    case VXPNG_ENOMEM: return VXPNG_STATUS_NO_MEMORY;
    case VXPNG_EARG:
    case VXPNG_EINTERNAL: return VXPNG_STATUS_FAULT;
    }
    return VXPNG_STATUS_FAILED;
}

// A read the system failed without saying why is an I/O error.
int system_error(int errnum) { return errnum ? errnum : EIO; }

// Borrows the stream and moves its position on each read; load_records rewinds its input, so the
// position left by the kind test does not matter there.
struct stream_source final : vxpng::byte_source {
    FILE *stream;
    explicit stream_source(FILE *s) : stream(s) {}
    long read_at(unsigned char *buf, size_t n, uint64_t offset) override
    {
        errno = 0;
        // fseek takes a long, so a larger offset is refused before the cast. errno is still 0 then
        // and is reported as EIO.
        if (offset > uint64_t(LONG_MAX) || std::fseek(stream, long(offset), SEEK_SET) != 0) {
            errno = system_error(errno);
            return -1;
        }
        const size_t got = std::fread(buf, 1, n, stream);
        // A short count alone is just the end of the file; only the stream's error flag makes it a
        // failure.
        if (got < n && std::ferror(stream)) {
            errno = system_error(errno);
            return -1;
        }
        return long(got);
    }
};

bool options_valid(const vxpng_load_options *options)
{
    if (!options) return true;
    const uint32_t decoders = VXPNG_LOAD_DECODER_FAST | VXPNG_LOAD_DECODER_LIBSPNG;
    // Naming one decoder or neither is accepted, naming both is a contradiction and is refused.
    return !(options->flags & ~known_flags) && (options->flags & decoders) != decoders;
}

// The kind test, then the load, on a file of size bytes.
int classify_and_load(vxpng::input &in, vxpng::byte_source &source, uint64_t size,
                      const vxpng_load_options *options, png_file *png, vxpng_outcome *outcome)
{
    int errnum = 0;
    const int kind = vxpng::probe(source, size, &errnum);
    if (kind == VXPNG_EREAD) return finish(outcome, VXPNG_STATUS_UNREADABLE, kind, system_error(errnum));
    const bool any_png = options && (options->flags & VXPNG_LOAD_ANY_PNG);
    // Any PNG goes on to the load, which judges its chunks; only a file
    // that is no PNG at all stops here.
    if (kind != VXPNG_OK && !(any_png && kind == VXPNG_EHEADER))
        return finish(outcome, VXPNG_STATUS_NOT_ANNOTATED, kind);
    const bool records_only = options && (options->flags & VXPNG_LOAD_RECORDS_ONLY);
    vxpng::map_target target;
    // Without a caller buffer the target keeps its null into, which makes map_for allocate the
    // map. A records-only load does not use the target.
    if (options && options->into) {
        target.into = static_cast<unsigned char *>(options->into);
        target.size = options->into_size;
        target.stride = options->into_stride;
    }
    const int rc = records_only
                       ? vxpng::load_records(in, png, any_png)
                       : vxpng::load_image(in, vxpng::decode_choice_for(options), png, any_png, target);
    return finish(outcome, status_of(rc), rc);
}

} // namespace

extern "C" int vxpng_load_path(const char *path, const vxpng_load_options *options, png_file *png,
                               vxpng_outcome *outcome)
{
    vxpng::damage_reset();
    // Zeroed before the arguments are checked, so a refused call also leaves an empty record.
    // Nothing is freed here: memory *png still owns must be released before the call.
    if (png) std::memset(png, 0, sizeof *png);
    if (!path || !png || !options_valid(options)) return finish(outcome, VXPNG_STATUS_FAULT, VXPNG_EARG);

    // Without blocking: a FIFO or a device at the path must not stall the
    // caller; only regular files are read.
    const int fd = vxpng::os::open_read(path);
    if (fd < 0) return finish(outcome, VXPNG_STATUS_UNREADABLE, VXPNG_EREAD, system_error(errno));
    vxpng::os::file_kind kind;
    uint64_t size = 0;
    int refused = 0;
    // Opening a directory can succeed on some systems, so it is refused here with the errno a
    // failed open would give.
    if (!vxpng::os::describe(fd, &kind, &size)) refused = system_error(errno);
    else if (kind == vxpng::os::file_kind::directory) refused = EISDIR;
    // refused is tested first because kind has no value when describe failed.
    if (refused || kind != vxpng::os::file_kind::regular) {
        vxpng::os::close_file(fd);
        if (refused) return finish(outcome, VXPNG_STATUS_UNREADABLE, VXPNG_EREAD, refused);
        // A FIFO or a device is no read error, so this outcome carries no errno.
        return finish(outcome, VXPNG_STATUS_NOT_ANNOTATED, VXPNG_EPNG);
    }
    FILE *stream = vxpng::os::read_stream(fd);
    if (!stream) {
        // Saved before the close, which may change errno.
        const int errnum = system_error(errno);
        vxpng::os::close_file(fd);
        return finish(outcome, VXPNG_STATUS_UNREADABLE, VXPNG_EREAD, errnum);
    }
    vxpng::fd_source source(fd);
    vxpng::file_input in(stream);
    const int rc = classify_and_load(in, source, size, options, png, outcome);
    // The stream owns fd since read_stream, so this closes both; closing fd as well would be a
    // double close.
    std::fclose(stream);
    return rc;
}

extern "C" int vxpng_load_stream(FILE *stream, const vxpng_load_options *options, png_file *png,
                                 vxpng_outcome *outcome)
{
    vxpng::damage_reset();
    if (png) std::memset(png, 0, sizeof *png);
    if (!stream || !png || !options_valid(options)) return finish(outcome, VXPNG_STATUS_FAULT, VXPNG_EARG);
    errno = 0;
    long end = -1;
    // The size runs from the start of the file, wherever the caller's position was. The position
    // is not put back afterwards, and the stream stays open for the caller.
    if (std::fseek(stream, 0, SEEK_END) == 0) end = std::ftell(stream);
    if (end < 0) return finish(outcome, VXPNG_STATUS_UNREADABLE, VXPNG_EREAD, system_error(errno));
    stream_source source(stream);
    vxpng::file_input in(stream);
    return classify_and_load(in, source, uint64_t(end), options, png, outcome);
}

extern "C" int vxpng_load_memory(const void *data, size_t size, const vxpng_load_options *options,
                                 png_file *png, vxpng_outcome *outcome)
{
    vxpng::damage_reset();
    if (png) std::memset(png, 0, sizeof *png);
    // A null pointer with size 0 is an empty input, which goes on to the kind test instead of
    // being an argument error.
    if ((!data && size) || !png || !options_valid(options))
        return finish(outcome, VXPNG_STATUS_FAULT, VXPNG_EARG);
    vxpng::memory_source source(data, size);
    vxpng::memory_input in(data, size);
    return classify_and_load(in, source, uint64_t(size), options, png, outcome);
}
