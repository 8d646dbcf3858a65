/* libvxpng: reads and writes annotated PNG images.
 *
 * An annotated PNG is an ordinary PNG datastream that also carries a
 * header chunk (vxHD) and up to fourteen metadata records (vxRC chunks)
 * written by a depth camera. The container format is described in
 * docs/format.md. All functions use C linkage and report failures with the
 * negative result codes below.
 */
#ifndef VXPNG_H
#define VXPNG_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Marks the public functions: the shared library exports these alone.
 * On Windows the DLL's own build marks them exported; callers import them
 * through the import library, or link the static library. */
#if defined(_WIN32)
#if defined(VXPNG_BUILDING)
#define VXPNG_API __declspec(dllexport)
#else
#define VXPNG_API
#endif
#elif defined(__GNUC__)
#define VXPNG_API __attribute__((visibility("default")))
#else
#define VXPNG_API
#endif

/* Result codes. 0 is success; every failure class has its own code. */
enum vxpng_result {
    VXPNG_OK = 0,
    VXPNG_EARG = -1,    /* bad argument: null pointer, identifier outside 0-13, nothing loaded */
    VXPNG_ENOREC = -2,  /* no record with that identifier */
    VXPNG_ESIZE = -3,   /* the stored record's length differs from the size asked */
    VXPNG_EREAD = -4,   /* the stream cannot be positioned or read */
    VXPNG_EPNG = -5,    /* not a PNG, or a damaged or truncated chunk or CRC */
    VXPNG_EIMAGE = -6,  /* damaged image data (compressed stream or filters) */
    VXPNG_EHEADER = -7, /* vxHD missing, bad or of an unknown version; duplicate vxHD or record; empty vxRC */
    VXPNG_ETOOBIG = -8, /* reference map of 4 GiB or more, or a size beyond the decoder's limits */
    VXPNG_ENOMEM = -9,  /* out of memory */
    VXPNG_EWRITE = -10, /* writing: the output stream failed */
    /* -11 is left to the tools: their code for a file that cannot be opened. */
    VXPNG_EINTERNAL = -12, /* the library's own fault (a broken invariant or a
                              misused dependency); never a property of the file */
    VXPNG_ELIMIT = -13     /* ancillary chunks beyond the reader's limits: more than 1000
                              text chunks, or more chunk data to keep than it allows */
};

/* Number of record identifiers the catalogue defines (0-13). */
#define VXPNG_RECORD_COUNT 14
/* Version of the container format this library reads and writes. */
#define VXPNG_FORMAT_VERSION 1

struct vxpng_records;

/* A loaded annotated image. 56 bytes; zero it before the first load.
 * The reference map is the decoded picture: rows top to bottom, packed with
 * no padding, samples as IHDR declares them (no colour conversion), 16-bit
 * samples little-endian. Its length is row_bytes * height bytes. */
typedef struct png_file {
    uint32_t width;                /* 0: picture width in pixels */
    uint8_t bit_depth;             /* 4: bits per sample (1, 2, 4, 8 or 16) */
    uint8_t color_type;            /* 5: PNG colour type (0, 2, 3, 4 or 6) */
    uint8_t interlace;             /* 6: 0 none, 1 Adam7 (as stored; the map is de-interlaced) */
    uint8_t channels;              /* 7: samples per pixel */
    uint32_t record_count;         /* 8: records with identifiers 0-13 found */
    uint32_t row_bytes;            /* 12: length of one map row in bytes */
    uint64_t map_size;             /* 16: row_bytes * height */
    uint32_t height;               /* 24: number of rows */
    uint32_t format_version;       /* 28: container format version of the file */
    unsigned char *map;            /* 32: first byte of the reference map */
    struct vxpng_records *records; /* 40: library-owned record store */
    uint64_t reserved;             /* 48: library-owned */
} png_file;

/* Library version, one number per byte, least significant byte = major:
 * major | minor << 8 | patch << 16 | build << 24. */
VXPNG_API uint32_t vxpng_version(void);

/* True only for a regular file that starts with the PNG signature and an
 * intact IHDR, and that holds a well-formed vxHD before its first IDAT.
 * Never blocks and never decodes pixels. When it answers false because the
 * file could not be opened or read, errno tells why; otherwise errno is
 * left as it was. */
VXPNG_API bool is_vxpng(const char *path);

/* Loads the annotated PNG from the stream (the library seeks to its start
 * itself): decodes the reference map and collects the records, in one pass.
 * Overwrites *png; on failure *png is left all zero. Returns 0 or a
 * negative code. */
VXPNG_API int load_png_file(FILE *stream, png_file *png);

/* Reads the records and the picture's header without decoding any pixel:
 * walks the container, checks the signature, the IHDR fields and the CRC of
 * every chunk except IDAT (whose data it skips by seeking), applies the same
 * vxHD/vxRC rules and result codes as load_png_file, and collects the
 * records and the palette. Fills *png as load_png_file does, except that
 * map is null (map_size and row_bytes still give the size the map would
 * have). Damaged image data therefore goes unnoticed; a file that
 * load_png_file accepts is always accepted, with the same fields. Overwrites
 * *png; on failure *png is left all zero. Returns 0 or a negative code. */
VXPNG_API int load_png_records(FILE *stream, png_file *png);

/* ---- Loading a path: one flow for every caller --------------------------- */

/* Choices for vxpng_load_path, vxpng_load_stream and vxpng_load_memory. An
 * all-zero struct (or a null pointer) asks for the defaults: the whole
 * image, into a map the library allocates, on the decoder and pipeline
 * threshold the process defaults to (see VXPNG_DECODER and
 * VXPNG_PIPELINE_MIN_BYTES in vxpng(1)).
 *
 * With into set, a whole load decodes straight into the caller's buffer of
 * into_size bytes, row y at into + y * into_stride (into_stride 0: packed,
 * row_bytes apart), so that a batch of pictures can fill one array. The
 * loaded png_file's map then points to into and map_size is still
 * row_bytes * height; free_png_file leaves the buffer alone. The bytes
 * between rows are not written. A stride below row_bytes, or a buffer
 * smaller than into_stride * (height - 1) + row_bytes, is refused with
 * VXPNG_EARG (VXPNG_STATUS_FAULT) before any pixel is decoded; a failed load
 * may have written to the buffer. Records-only loads ignore into. */
typedef struct vxpng_load_options {
    uint32_t flags;              /* VXPNG_LOAD_* bits */
    uint64_t pipeline_min_bytes; /* read with VXPNG_LOAD_PIPELINE_SET */
    void *into;                  /* the caller's buffer for the map, or null */
    size_t into_size;            /* its size in bytes */
    size_t into_stride;          /* bytes from one row to the next; 0: row_bytes */
} vxpng_load_options;

/* Records and the picture's header only, as load_png_records. */
#define VXPNG_LOAD_RECORDS_ONLY 0x1u
/* Every picture on the fast path (ISA-L inflate, own de-filter and de-interlace). */
#define VXPNG_LOAD_DECODER_FAST 0x2u
/* Every picture through libspng (its image data checked by the fast path's inflater). */
#define VXPNG_LOAD_DECODER_LIBSPNG 0x4u
/* pipeline_min_bytes holds the raw image size from which the fast path
 * also uses an idle worker of the library's thread pool: a file's parts
 * (vxPT) decode at once, a plain file's inflate and de-filter run as a
 * pipeline (0: every picture it can split; UINT64_MAX: the calling thread
 * alone). */
#define VXPNG_LOAD_PIPELINE_SET 0x8u
/* Any PNG, annotated or not. A PNG without vxHD loads as an annotated one
 * does, with the same map, limits and result codes, but with record_count 0,
 * format_version 0 and no records (get_chunk_info gives VXPNG_ENOREC). A
 * vxHD that is present is checked as always, and a vxRC in a file without
 * vxHD is refused with VXPNG_EHEADER. Only a file that is no PNG at all
 * (VXPNG_EPNG) ends as VXPNG_STATUS_NOT_ANNOTATED; a PNG whose chunks break
 * the rules ends as VXPNG_STATUS_FAILED with the load's code. */
#define VXPNG_LOAD_ANY_PNG 0x10u

/* What a load came to. Callers render these as they document; the code and
 * errnum say why. */
enum vxpng_status {
    VXPNG_STATUS_LOADED = 0,        /* *png holds the image (code 0) */
    VXPNG_STATUS_UNREADABLE = 1,    /* the path could not be opened or examined,
                                       or its header not read: errnum tells why
                                       (EISDIR for a directory); code VXPNG_EREAD */
    VXPNG_STATUS_NOT_ANNOTATED = 2, /* not a regular file holding a PNG with a
                                       well-formed vxHD before its first IDAT:
                                       code VXPNG_EPNG (no PNG at all, or not a
                                       regular file) or VXPNG_EHEADER (a PNG
                                       without such a vxHD); with
                                       VXPNG_LOAD_ANY_PNG only the former */
    VXPNG_STATUS_FAILED = 3,        /* an annotated PNG (with VXPNG_LOAD_ANY_PNG,
                                       any PNG) whose load failed: code
                                       (damaged, too big, or a later read failed) */
    VXPNG_STATUS_NO_MEMORY = 4,     /* code VXPNG_ENOMEM */
    VXPNG_STATUS_FAULT = 5          /* not the file's doing: VXPNG_EARG or
                                       VXPNG_EINTERNAL */
};

typedef struct vxpng_outcome {
    int status; /* enum vxpng_status */
    int code;   /* the result code the call returned */
    int errnum; /* VXPNG_STATUS_UNREADABLE: the system's error number; else 0 */
} vxpng_outcome;

/* ---- Where a load found damage ------------------------------------------ */

/* What kind of damage failed a load. */
enum vxpng_damage_kind {
    VXPNG_DAMAGE_NONE = 0,        /* nothing known: the load succeeded, or failed for another reason */
    VXPNG_DAMAGE_SIGNATURE = 1,   /* the file does not start with the PNG signature */
    VXPNG_DAMAGE_CHUNK = 2,       /* a malformed chunk header, or a chunk that breaks PNG's or the
                                     container's rules (misplaced, repeated, bad contents) */
    VXPNG_DAMAGE_CRC = 3,         /* a chunk's CRC does not match its type and data */
    VXPNG_DAMAGE_LENGTH = 4,      /* the file ends inside a chunk's data: its length runs past the end */
    VXPNG_DAMAGE_TRUNCATED = 5,   /* the file ends inside a chunk's header or CRC, or before IEND */
    VXPNG_DAMAGE_INFLATE = 6,     /* the compressed image data is damaged (a bad zlib header or block) */
    VXPNG_DAMAGE_FILTER = 7,      /* a row of the image data has a filter type beyond 4 */
    VXPNG_DAMAGE_ADLER = 8,       /* the image data's Adler-32 does not match what it inflates to */
    VXPNG_DAMAGE_STREAM_END = 9,  /* the image data ends before the picture's last row, or lacks its end */
    VXPNG_DAMAGE_EXTRA_ROWS = 10, /* the image data inflates to more than the picture's rows */
    VXPNG_DAMAGE_LIMIT = 11       /* a size or chunk limit of the reader (VXPNG_ETOOBIG, VXPNG_ELIMIT) */
};

/* Where a failed load found the file damaged. */
typedef struct vxpng_damage {
    int kind;             /* enum vxpng_damage_kind */
    char chunk_type[5];   /* the chunk it was found in, NUL-terminated; "" before the first chunk */
    int record_id;        /* that chunk is a vxRC: its identifier (0-255); else, or not yet read, -1 */
    uint32_t chunk_index; /* that chunk's place in the file, counting every chunk from IHDR as 0 */
    uint64_t offset;      /* byte offset in the file where the damage was found: the chunk's start
                             for a chunk that breaks the rules, its CRC field for a CRC mismatch,
                             the end of the file for a cut file, the image data byte the
                             inflater had reached for damaged image data */
    int64_t row;          /* image data: the row the inflater had reached, 0 first (an interlaced
                             picture's rows counted through its passes, in stream order); else -1 */
} vxpng_damage;

/* Fills *damage with where the calling thread's most recent load
 * (load_png_file, load_png_records or the load flow below) found the damage
 * it failed on. Returns 0, VXPNG_ENOREC when that load did not fail on
 * damage (it succeeded, or failed for another reason such as a read error
 * or lack of memory: *damage then has kind VXPNG_DAMAGE_NONE), or
 * VXPNG_EARG for a null pointer. */
VXPNG_API int vxpng_outcome_detail(vxpng_damage *damage);

/* A short English name of a damage kind ("CRC mismatch"). Never null. */
VXPNG_API const char *vxpng_damage_text(int kind);

/* Opens path (without blocking: a FIFO or device never stalls the call),
 * tells whether it is an annotated PNG as is_vxpng does (or any PNG, with
 * VXPNG_LOAD_ANY_PNG), and loads it, whole or (VXPNG_LOAD_RECORDS_ONLY)
 * records only. The file is opened once and read once. Overwrites *png;
 * on failure *png is left all zero. Fills *outcome when it is not null.
 * Returns outcome's code: 0 or a negative code. */
VXPNG_API int vxpng_load_path(const char *path, const vxpng_load_options *options, png_file *png,
                              vxpng_outcome *outcome);

/* The same flow on an open stream, from its start: the kind test, then the
 * load. The stream stays the caller's. */
VXPNG_API int vxpng_load_stream(FILE *stream, const vxpng_load_options *options, png_file *png,
                                vxpng_outcome *outcome);

/* The same flow on the size bytes at data, a whole datastream held in
 * memory: the same kind test, rules and result codes as for a file of those
 * bytes, VXPNG_STATUS_UNREADABLE excepted (memory is always readable). The
 * compressed data is read where it lies, never copied as a whole, and
 * nothing past data + size is read. The buffer stays the caller's and may
 * be released once the call returns. data may be null when size is 0. */
VXPNG_API int vxpng_load_memory(const void *data, size_t size, const vxpng_load_options *options,
                                png_file *png, vxpng_outcome *outcome);

/* The palette of a loaded image (by either function), as RGBA. */
typedef struct vxpng_palette {
    uint32_t entries;           /* PLTE entries, 1-256 */
    uint32_t alpha_entries;     /* tRNS entries (0 when there is no tRNS chunk) */
    bool has_alpha;             /* a tRNS chunk is present (it may be empty) */
    unsigned char rgba[256][4]; /* alpha 255 past the tRNS entries */
} vxpng_palette;

/* Copies the image's PLTE (and for colour type 3 its tRNS alphas) into
 * *palette. Returns 0, VXPNG_ENOREC when the image has no PLTE chunk, or
 * VXPNG_EARG. */
VXPNG_API int vxpng_get_palette(const png_file *png, vxpng_palette *palette);

/* Copies the record with identifier id (0-13) into dest. Returns 0 only
 * when the stored record is exactly size bytes long; VXPNG_EARG,
 * VXPNG_ENOREC or VXPNG_ESIZE otherwise (dest is then left unchanged). */
VXPNG_API int get_chunk_info(png_file *png, int id, void *dest, uint32_t size);

/* Releases everything the record holds and zeroes it. Harmless on an
 * all-zero record and when called twice. */
VXPNG_API void free_png_file(png_file *png);

/* A short English description of a result code. Never null. */
VXPNG_API const char *vxpng_strerror(int code);

/* size zero bytes, for a caller that fills a large buffer once, as the
 * library fills a reference map: large buffers are placed on huge pages
 * where the system offers them. Returns null when out of memory (or for a
 * size no mapping can hold). *handle receives what vxpng_buffer_free needs. */
VXPNG_API void *vxpng_buffer_alloc(size_t size, uint64_t *handle);

/* Releases a buffer from vxpng_buffer_alloc, given the handle it returned.
 * Harmless on null. */
VXPNG_API void vxpng_buffer_free(void *buffer, uint64_t handle);

/* ---- Writing ---------------------------------------------------------- */

/* One metadata record to write. Identifiers 0-13 are the catalogue's;
 * 14-255 are reserved for future records and skipped by readers. */
typedef struct vxpng_record {
    uint32_t id;
    uint32_t size;
    const void *data; /* size bytes; may be null when size is 0 */
} vxpng_record;

/* A picture to encode, in the reference map's own layout (see png_file). */
typedef struct vxpng_picture {
    uint32_t width;
    uint32_t height;
    uint8_t bit_depth;
    uint8_t color_type;
    uint8_t interlace;        /* 0 none, 1 Adam7 */
    const void *map;          /* height rows, packed, 16-bit little-endian */
    const uint8_t *palette;   /* colour type 3: RGB triples */
    uint32_t palette_entries; /* colour type 3: 1-256 */
} vxpng_picture;

/* Bytes of one map row of a picture width pixels wide: the row_bytes a
 * loaded image reports, and the map is that times height bytes. 0 for a
 * bit depth the colour type does not allow, or an unknown colour type. */
VXPNG_API uint64_t vxpng_row_bytes(uint32_t width, uint8_t color_type, uint8_t bit_depth);

/* Compression levels for vxpng_write_png_level. Non-interlaced pictures are
 * filtered row by row and deflated by the library's own coder: Huffman
 * codes over blocks of rows, and long runs as matches. A few sampled rows
 * decide the filters: at level 1 and above, each row's filter with the
 * least sum of magnitudes (among Sub and Up, or among all five), or one
 * filter for every row, whichever codes smaller; at level 1 each block has
 * its own code, built from its bytes. At level 0 always one filter for
 * every row and one code for the picture, built from the sampled rows
 * (fastest). Levels 2 and 3 weigh the filters on whole rows and
 * use smaller blocks; level 3 also deflates with zlib's level 9 and keeps
 * whichever is smaller (slowest, smallest). Interlaced pictures are encoded
 * by libspng at its default level whatever the level. */
#define VXPNG_LEVEL_FASTEST 0
#define VXPNG_LEVEL_SMALLEST 3
/* vxpng_write_png's level: fast, with files about as small as zlib's fast
 * levels give. */
#define VXPNG_LEVEL_DEFAULT 1

/* Encodes the picture as a PNG with a vxHD and one vxRC per record, all
 * placed before the first IDAT, and writes it to out, at
 * VXPNG_LEVEL_DEFAULT. */
VXPNG_API int vxpng_write_png(FILE *out, const vxpng_picture *picture, const vxpng_record *records,
                              size_t count);

/* vxpng_write_png at a compression level from VXPNG_LEVEL_FASTEST to
 * VXPNG_LEVEL_SMALLEST; VXPNG_EARG for another level. */
VXPNG_API int vxpng_write_png_level(FILE *out, const vxpng_picture *picture, const vxpng_record *records,
                                    size_t count, int level);

/* How vxpng_write_png_with encodes. Start from vxpng_write_options_init. */
typedef struct vxpng_write_options {
    int level;        /* VXPNG_LEVEL_FASTEST to VXPNG_LEVEL_SMALLEST */
    uint32_t threads; /* most threads that encode at once, the calling one
                         included; 0 and 1: the calling thread only */
    uint32_t parts;   /* parts the image data is cut into (see below); 0: one
                         per thread; 1: none, one plain stream */
} vxpng_write_options;

/* Most parts a picture is cut into; more are written as this many. */
#define VXPNG_WRITE_MAX_PARTS 1024

/* The defaults: VXPNG_LEVEL_DEFAULT, one thread, no parts. */
VXPNG_API void vxpng_write_options_init(vxpng_write_options *options);

/* vxpng_write_png with options (null: the defaults). With parts > 1, a
 * non-interlaced picture's rows are cut into that many runs of rows (at
 * most one per row) whose compressed data inflates independently: each
 * part ends with a full flush, so the image data stays one standard zlib
 * stream, and a later part's first row uses filter None or Sub. A vxPT
 * chunk before the first IDAT records where each part starts (see
 * docs/format.md); parts encode on up to threads threads at once (one per
 * 512 KiB of map at most: smaller pictures gain nothing from a thread's
 * start) and let a reader decode on several. Interlaced pictures are never
 * cut.
 * VXPNG_EARG for a level out of range. */
VXPNG_API int vxpng_write_png_with(FILE *out, const vxpng_picture *picture, const vxpng_record *records,
                                   size_t count, const vxpng_write_options *options);

/* Writes the PNG datastream png (png_size bytes) to out with a fresh vxHD
 * and one vxRC per record inserted before its first IDAT. vxHD and vxRC
 * chunks already present are dropped; every other byte is kept as it was. */
VXPNG_API int vxpng_annotate(FILE *out, const void *png, size_t png_size, const vxpng_record *records,
                             size_t count);

/* Writes the PNG datastream png (png_size bytes) to out with single
 * catalogue records changed and everything else kept in place: each given
 * record (identifiers 0-13) replaces the vxRC of its identifier where the
 * file holds it, or, when the file lacks it, is inserted right after the
 * vxHD; each record whose bit (1 << id) is set in remove is left out. Every
 * other chunk, vxHD and records 14-255 included, is kept byte for byte in
 * its place. A PNG without vxHD before its first IDAT gets one there,
 * followed by the records it lacks. VXPNG_EARG for an identifier outside
 * 0-13, given twice, or both given and removed. */
VXPNG_API int vxpng_edit_records(FILE *out, const void *png, size_t png_size, const vxpng_record *records,
                                 size_t count, uint32_t remove);

#ifdef __cplusplus
}
#endif

#endif /* VXPNG_H */
