/* Fault-injection shim, loaded with LD_PRELOAD. It makes the k-th call of
 * one kind of call fail, once, with the errno a real failure gives, and
 * counts the calls of that kind.
 *
 * Environment:
 *   VXPNG_FAULT_KIND    the kind of call (see kinds[] below)
 *   VXPNG_FAULT_AT      k, counted from 1; 0 or unset counts without failing
 *   VXPNG_FAULT_ERRNO   errno to give instead of the kind's default
 *                       (a name such as EPIPE, or a number)
 *   VXPNG_FAULT_CALLER  count only calls made from an object whose path
 *                       holds this text ("libjsoncpp", the program's name)
 *   VXPNG_FAULT_ARM     "main" (default): counting starts when main is
 *                       entered, so the loader and the C++ runtime's start-up
 *                       are left alone; "manual": counting starts when the
 *                       process calls vxpng_fault_arm() (used from Python,
 *                       whose interpreter start-up is no concern of ours),
 *                       and stops at vxpng_fault_disarm()
 *   VXPNG_FAULT_REPORT  file to which the shim appends "hit KIND K SITE"
 *                       when it injects and "calls KIND N" at exit
 *
 * A failure is injected without calling the real function where a real
 * failure would have done nothing (allocation, open, read, write, flush,
 * seek, rename, sync); fclose and close release their stream or descriptor
 * and then report the failure, as Linux does. Stdio writes (fwrite and the
 * printf and puts families) count as one kind, "fwrite": a failed one sets
 * the stream's error flag, as a failed flush of its buffer would.
 * The shim's own work and the calls made inside an interposed call (malloc
 * inside operator new, say) are not counted.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

enum kind {
    K_MALLOC,
    K_CALLOC,
    K_REALLOC,
    K_NEW,
    K_FOPEN,
    K_OPEN,
    K_FREAD,
    K_READ,
    K_FWRITE,
    K_WRITE,
    K_FFLUSH,
    K_FCLOSE,
    K_CLOSE,
    K_FSEEK,
    K_FTELL,
    K_RENAME,
    K_FSYNC,
    K_MMAP,
    K_MADVISE,
    K_COUNT
};

static const struct {
    const char *name;
    int error;
} kinds[K_COUNT] = {
    {"malloc", ENOMEM}, {"calloc", ENOMEM}, {"realloc", ENOMEM}, {"new", ENOMEM},     {"fopen", EACCES},
    {"open", EACCES},   {"fread", EIO},     {"read", EIO},       {"fwrite", ENOSPC},  {"write", ENOSPC},
    {"fflush", EIO},    {"fclose", EIO},    {"close", EIO},      {"fseek", EIO},      {"ftell", EIO},
    {"rename", EACCES}, {"fsync", EIO},     {"mmap", ENOMEM},    {"madvise", EINVAL},
};

static const struct {
    const char *name;
    int value;
} errno_names[] = {
    {"ENOMEM", ENOMEM}, {"EACCES", EACCES}, {"EMFILE", EMFILE}, {"ENFILE", ENFILE},
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EPIPE", EPIPE},   {"EINVAL", EINVAL},
    {"EXDEV", EXDEV},   {"EDQUOT", EDQUOT}, {"EROFS", EROFS},
};

static int target = -1; /* the kind under test, -1: none */
static long fail_at;    /* k; 0: count only */
static int fail_errno;
static const char *caller_filter;
static const char *report_path;
static int armed;
static int injected;
static long calls;
static __thread int busy; /* inside the shim or an interposed call */

static void report(const char *line)
{
    if (!report_path) return;
    int (*real_open)(const char *, int, ...) = dlsym(RTLD_NEXT, "open");
    ssize_t (*real_write)(int, const void *, size_t) = dlsym(RTLD_NEXT, "write");
    int (*real_close)(int) = dlsym(RTLD_NEXT, "close");
    int fd = real_open(report_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t ignored = real_write(fd, line, strlen(line));
    (void)ignored;
    real_close(fd);
}

__attribute__((constructor)) static void setup(void)
{
    busy = 1;
    const char *kind = getenv("VXPNG_FAULT_KIND");
    for (int i = 0; kind && i < K_COUNT; ++i)
        if (strcmp(kind, kinds[i].name) == 0) target = i;
    if (kind && target < 0) {
        fprintf(stderr, "fault shim: unknown VXPNG_FAULT_KIND %s\n", kind);
        _exit(125);
    }
    const char *at = getenv("VXPNG_FAULT_AT");
    fail_at = at ? strtol(at, NULL, 10) : 0;
    if (target >= 0) fail_errno = kinds[target].error;
    const char *error = getenv("VXPNG_FAULT_ERRNO");
    if (error) {
        fail_errno = atoi(error);
        for (size_t i = 0; i < sizeof errno_names / sizeof errno_names[0]; ++i)
            if (strcmp(error, errno_names[i].name) == 0) fail_errno = errno_names[i].value;
    }
    caller_filter = getenv("VXPNG_FAULT_CALLER");
    report_path = getenv("VXPNG_FAULT_REPORT");
    const char *arm = getenv("VXPNG_FAULT_ARM");
    if (arm && strcmp(arm, "manual") != 0 && strcmp(arm, "main") != 0) {
        fprintf(stderr, "fault shim: VXPNG_FAULT_ARM must be main or manual\n");
        _exit(125);
    }
    busy = 0;
}

__attribute__((destructor)) static void finish(void)
{
    if (target < 0) return;
    busy = 1;
    char line[96];
    snprintf(line, sizeof line, "calls %s %ld\n", kinds[target].name, calls);
    report(line);
}

/* Starts counting. Exported for programs armed by hand. */
void vxpng_fault_arm(void) { armed = 1; }

/* Stops counting: the harness's own work after the call under test (its
 * digest of the result, say) is left alone. */
void vxpng_fault_disarm(void) { armed = 0; }

/* Where a call came from: the object's base name and the offset in it. */
static void describe_site(const void *address, char *site, size_t size)
{
    Dl_info info;
    if (dladdr(address, &info) && info.dli_fname) {
        const char *base = strrchr(info.dli_fname, '/');
        snprintf(site, size, "%s+0x%lx", base ? base + 1 : info.dli_fname,
                 (unsigned long)((uintptr_t)address - (uintptr_t)info.dli_fbase));
    } else {
        snprintf(site, size, "%p", address);
    }
}

/* Calls from the dynamic loader are left alone, as at start-up: glibc ends
 * the process when the loader cannot allocate (thread-local storage for a
 * new thread, say), by design, whatever the program does. */
static int from_filtered_caller(const void *address)
{
    Dl_info info;
    const int known = dladdr(address, &info) && info.dli_fname;
    if (known && strstr(info.dli_fname, "/ld-linux")) return 0;
    if (!caller_filter) return 1;
    return known && strstr(info.dli_fname, caller_filter);
}

/* Counts one call of `kind` made from `address`; true when this is the
 * call that must fail. */
static int should_fail(int kind, const void *address)
{
    if (busy || !armed || kind != target || injected) return 0;
    busy = 1;
    int fail = 0;
    if (from_filtered_caller(address)) {
        ++calls;
        if (fail_at > 0 && calls == fail_at) {
            injected = fail = 1;
            char site[256], line[320];
            describe_site(address, site, sizeof site);
            snprintf(line, sizeof line, "hit %s %ld %s\n", kinds[kind].name, calls, site);
            report(line);
        }
    }
    busy = 0;
    return fail;
}

#define CALLER __builtin_return_address(0)
#define REAL(name)                                                                                           \
    static __typeof__(name) *real_##name;                                                                    \
    if (!real_##name) real_##name = (__typeof__(name) *)dlsym(RTLD_NEXT, #name)

static void clear_busy(int *previous) { busy = *previous; }
#define GUARD                                                                                                \
    int guard_previous __attribute__((cleanup(clear_busy), unused)) = busy;                                  \
    busy = 1

/* ---- Allocation ------------------------------------------------------- */

extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);

void *malloc(size_t size)
{
    if (should_fail(K_MALLOC, CALLER)) {
        errno = fail_errno;
        return NULL;
    }
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    if (should_fail(K_CALLOC, CALLER)) {
        errno = fail_errno;
        return NULL;
    }
    return __libc_calloc(count, size);
}

void *realloc(void *old, size_t size)
{
    if (should_fail(K_REALLOC, CALLER)) {
        errno = fail_errno;
        return NULL;
    }
    return __libc_realloc(old, size);
}

/* operator new and new[], plain and nothrow. A failing throwing new asks
 * the real one for an impossible size, which throws std::bad_alloc through
 * the C++ runtime (this file is built with -fexceptions). */
typedef struct {
    int unused;
} nothrow_t;
void *_Znwm(size_t size);
void *_Znam(size_t size);
void *_ZnwmRKSt9nothrow_t(size_t size, const nothrow_t *tag);
void *_ZnamRKSt9nothrow_t(size_t size, const nothrow_t *tag);

/* The C++ runtime's own operator new. A program that does not link the
 * runtime itself (the Python interpreter) gets it only through a module it
 * loads privately (RTLD_LOCAL), outside the global scope RTLD_NEXT searches:
 * then the definition is looked up in the loaded runtime directly. */
static void *real_new(int array, size_t size)
{
    static void *(*real[2])(size_t);
    const char *name = array ? "_Znam" : "_Znwm";
    if (!real[array]) real[array] = (void *(*)(size_t))dlsym(RTLD_NEXT, name);
    if (!real[array]) {
        void *runtime = dlopen("libstdc++.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (runtime) real[array] = (void *(*)(size_t))dlsym(runtime, name);
    }
    if (!real[array]) {
        static const char text[] = "fault shim: no C++ runtime defines operator new\n";
        ssize_t ignored = write(2, text, sizeof text - 1);
        (void)ignored;
        abort();
    }
    return real[array](size);
}

void *_Znwm(size_t size)
{
    int fail = should_fail(K_NEW, CALLER);
    GUARD;
    return real_new(0, fail ? SIZE_MAX / 2 : size);
}

void *_Znam(size_t size)
{
    int fail = should_fail(K_NEW, CALLER);
    GUARD;
    return real_new(1, fail ? SIZE_MAX / 2 : size);
}

void *_ZnwmRKSt9nothrow_t(size_t size, const nothrow_t *tag)
{
    (void)tag;
    if (should_fail(K_NEW, CALLER)) {
        errno = fail_errno;
        return NULL;
    }
    return __libc_malloc(size ? size : 1);
}

void *_ZnamRKSt9nothrow_t(size_t size, const nothrow_t *tag)
{
    (void)tag;
    if (should_fail(K_NEW, CALLER)) {
        errno = fail_errno;
        return NULL;
    }
    return __libc_malloc(size ? size : 1);
}

void *mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset)
{
    if (should_fail(K_MMAP, CALLER)) {
        errno = fail_errno;
        return MAP_FAILED;
    }
    GUARD;
    REAL(mmap);
    return real_mmap(address, length, protection, flags, fd, offset);
}

int madvise(void *address, size_t length, int advice)
{
    if (should_fail(K_MADVISE, CALLER)) {
        errno = fail_errno;
        return -1;
    }
    GUARD;
    REAL(madvise);
    return real_madvise(address, length, advice);
}

/* ---- Opening and closing ---------------------------------------------- */

#define OPEN_MODE(flags)                                                                                     \
    mode_t mode = 0;                                                                                         \
    if ((flags) & (O_CREAT | O_TMPFILE)) {                                                                   \
        va_list args;                                                                                        \
        va_start(args, flags);                                                                               \
        mode = va_arg(args, mode_t);                                                                         \
        va_end(args);                                                                                        \
    }

int open(const char *path, int flags, ...)
{
    OPEN_MODE(flags);
    if (should_fail(K_OPEN, CALLER)) {
        errno = fail_errno;
        return -1;
    }
    GUARD;
    REAL(open);
    return real_open(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    OPEN_MODE(flags);
    if (should_fail(K_OPEN, CALLER)) {
        errno = fail_errno;
        return -1;
    }
    GUARD;
    REAL(open64);
    return real_open64(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...)
{
    OPEN_MODE(flags);
    if (should_fail(K_OPEN, CALLER)) {
        errno = fail_errno;
        return -1;
    }
    GUARD;
    REAL(openat);
    return real_openat(dir, path, flags, mode);
}

int mkstemp(char *pattern)
{
    if (should_fail(K_OPEN, CALLER)) {
        errno = fail_errno;
        return -1;
    }
    GUARD;
    REAL(mkstemp);
    return real_mkstemp(pattern);
}

FILE *fopen(const char *path, const char *mode)
{
    if (should_fail(K_FOPEN, CALLER)) {
        errno = fail_errno;
        return NULL;
    }
    GUARD;
    REAL(fopen);
    return real_fopen(path, mode);
}

FILE *fopen64(const char *path, const char *mode)
{
    if (should_fail(K_FOPEN, CALLER)) {
        errno = fail_errno;
        return NULL;
    }
    GUARD;
    REAL(fopen64);
    return real_fopen64(path, mode);
}

FILE *fdopen(int fd, const char *mode)
{
    if (should_fail(K_FOPEN, CALLER)) {
        errno = fail_errno;
        return NULL;
    }
    GUARD;
    REAL(fdopen);
    return real_fdopen(fd, mode);
}

int fclose(FILE *stream)
{
    int fail = should_fail(K_FCLOSE, CALLER);
    GUARD;
    REAL(fclose);
    int result = real_fclose(stream);
    if (fail) {
        errno = fail_errno;
        return EOF;
    }
    return result;
}

int close(int fd)
{
    int fail = should_fail(K_CLOSE, CALLER);
    GUARD;
    REAL(close);
    int result = real_close(fd);
    if (fail) {
        errno = fail_errno;
        return -1;
    }
    return result;
}

/* ---- Reading ---------------------------------------------------------- */

size_t fread(void *buffer, size_t size, size_t count, FILE *stream)
{
    if (should_fail(K_FREAD, CALLER)) {
        stream->_flags |= _IO_ERR_SEEN;
        errno = fail_errno;
        return 0;
    }
    GUARD;
    REAL(fread);
    return real_fread(buffer, size, count, stream);
}

ssize_t read(int fd, void *buffer, size_t size)
{
    if (should_fail(K_READ, CALLER)) {
        errno = fail_errno;
        return -1;
    }
    GUARD;
    REAL(read);
    return real_read(fd, buffer, size);
}

ssize_t pread(int fd, void *buffer, size_t size, off_t offset)
{
    if (should_fail(K_READ, CALLER)) {
        errno = fail_errno;
        return -1;
    }
    GUARD;
    REAL(pread);
    return real_pread(fd, buffer, size, offset);
}

ssize_t pread64(int fd, void *buffer, size_t size, off_t offset)
{
    if (should_fail(K_READ, CALLER)) {
        errno = fail_errno;
        return -1;
    }
    GUARD;
    REAL(pread64);
    return real_pread64(fd, buffer, size, offset);
}

/* ---- Writing ---------------------------------------------------------- */

static int fail_stream(FILE *stream)
{
    stream->_flags |= _IO_ERR_SEEN;
    errno = fail_errno;
    return EOF;
}

size_t fwrite(const void *buffer, size_t size, size_t count, FILE *stream)
{
    if (should_fail(K_FWRITE, CALLER)) {
        fail_stream(stream);
        return 0;
    }
    GUARD;
    REAL(fwrite);
    return real_fwrite(buffer, size, count, stream);
}

int fputs(const char *text, FILE *stream)
{
    if (should_fail(K_FWRITE, CALLER)) return fail_stream(stream);
    GUARD;
    REAL(fputs);
    return real_fputs(text, stream);
}

int puts(const char *text)
{
    if (should_fail(K_FWRITE, CALLER)) return fail_stream(stdout);
    GUARD;
    REAL(puts);
    return real_puts(text);
}

int fputc(int c, FILE *stream)
{
    if (should_fail(K_FWRITE, CALLER)) return fail_stream(stream);
    GUARD;
    REAL(fputc);
    return real_fputc(c, stream);
}

int putc(int c, FILE *stream)
{
    if (should_fail(K_FWRITE, CALLER)) return fail_stream(stream);
    GUARD;
    REAL(putc);
    return real_putc(c, stream);
}

int putchar(int c)
{
    if (should_fail(K_FWRITE, CALLER)) return fail_stream(stdout);
    GUARD;
    REAL(putchar);
    return real_putchar(c);
}

/* The printf family, all through one counted call of the real vfprintf. */
static int formatted(FILE *stream, const void *caller, const char *format, va_list args)
{
    if (should_fail(K_FWRITE, caller)) return fail_stream(stream);
    GUARD;
    REAL(vfprintf);
    return real_vfprintf(stream, format, args);
}

#define FORMATTED(stream)                                                                                    \
    va_list args;                                                                                            \
    va_start(args, format);                                                                                  \
    int result = formatted(stream, CALLER, format, args);                                                    \
    va_end(args);                                                                                            \
    return result

int vfprintf(FILE *stream, const char *format, va_list args)
{
    return formatted(stream, CALLER, format, args);
}
int vprintf(const char *format, va_list args) { return formatted(stdout, CALLER, format, args); }
int fprintf(FILE *stream, const char *format, ...) { FORMATTED(stream); }
int printf(const char *format, ...) { FORMATTED(stdout); }
int __printf_chk(int flag, const char *format, ...)
{
    (void)flag;
    FORMATTED(stdout);
}
int __fprintf_chk(FILE *stream, int flag, const char *format, ...)
{
    (void)flag;
    FORMATTED(stream);
}

ssize_t write(int fd, const void *buffer, size_t size)
{
    if (should_fail(K_WRITE, CALLER)) {
        errno = fail_errno;
        return -1;
    }
    GUARD;
    REAL(write);
    return real_write(fd, buffer, size);
}

int fflush(FILE *stream)
{
    if (should_fail(K_FFLUSH, CALLER)) return fail_stream(stream ? stream : stdout);
    GUARD;
    REAL(fflush);
    return real_fflush(stream);
}

int fsync(int fd)
{
    if (should_fail(K_FSYNC, CALLER)) {
        errno = fail_errno;
        return -1;
    }
    GUARD;
    REAL(fsync);
    return real_fsync(fd);
}

/* ---- Positioning and renaming ----------------------------------------- */

int fseek(FILE *stream, long offset, int whence)
{
    if (should_fail(K_FSEEK, CALLER)) {
        errno = fail_errno;
        return -1;
    }
    GUARD;
    REAL(fseek);
    return real_fseek(stream, offset, whence);
}

int fseeko(FILE *stream, off_t offset, int whence)
{
    if (should_fail(K_FSEEK, CALLER)) {
        errno = fail_errno;
        return -1;
    }
    GUARD;
    REAL(fseeko);
    return real_fseeko(stream, offset, whence);
}

long ftell(FILE *stream)
{
    if (should_fail(K_FTELL, CALLER)) {
        errno = fail_errno;
        return -1;
    }
    GUARD;
    REAL(ftell);
    return real_ftell(stream);
}

off_t ftello(FILE *stream)
{
    if (should_fail(K_FTELL, CALLER)) {
        errno = fail_errno;
        return -1;
    }
    GUARD;
    REAL(ftello);
    return real_ftello(stream);
}

int rename(const char *from, const char *to)
{
    if (should_fail(K_RENAME, CALLER)) {
        errno = fail_errno;
        return -1;
    }
    GUARD;
    REAL(rename);
    return real_rename(from, to);
}

/* ---- Start-up --------------------------------------------------------- */

typedef int (*main_fn)(int, char **, char **);
static main_fn real_main;

static int armed_main(int argc, char **argv, char **envp)
{
    const char *arm = getenv("VXPNG_FAULT_ARM");
    if (!arm || strcmp(arm, "main") == 0) armed = 1;
    return real_main(argc, argv, envp);
}

int __libc_start_main(main_fn main, int argc, char **argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void *stack_end)
{
    int (*real_start)(main_fn, int, char **, void (*)(void), void (*)(void), void (*)(void), void *) =
        dlsym(RTLD_NEXT, "__libc_start_main");
    real_main = main;
    return real_start(armed_main, argc, argv, init, fini, rtld_fini, stack_end);
}
