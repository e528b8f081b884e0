// SPDX-License-Identifier: MIT
/* The baseline of the benchmark: the least a program must do to make a job's edits in every file
 * of a tree. Walks the tree, reads each regular file whole, edits it in memory and rewrites it in
 * place from the first changed byte. No locking, no safety net.
 *
 *   minloop [-j N] replace DIR SEARCH REPLACEMENT
 *   minloop [-j N] lineend DIR TEXT        (TEXT before each line's CR LF or LF)
 *   minloop [-j N] both DIR SEARCH REPLACEMENT TEXT   (the replace, then the line ends, one write)
 *
 * With -j N (N > 1), N threads share the work: each takes the next directory from a shared queue,
 * queues the directories it finds there and edits the directory's files with buffers of its own.
 * That is the least a program with threads in one process pays for using several cores; the
 * files come out as with one thread.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* g_job;
static const char* g_search;
static size_t g_searchLength;
static const char* g_replacement;
static size_t g_replacementLength;
static const char* g_text; /* the line-end text */
static size_t g_textLength;

/* Each thread's own buffers. */
static __thread char* g_in;
static __thread size_t g_inCapacity;

/* A growable output buffer. */
typedef struct {
    char* data;
    size_t length;
    size_t capacity;
} Buffer;

static __thread Buffer g_out;
static __thread Buffer g_between; /* "both": the content after the replace, before the line ends */

static void* Grow(char** buffer, size_t* capacity, size_t size) {
    if (size > *capacity) {
        *capacity = size + size / 2;
        free(*buffer);
        *buffer = malloc(*capacity);
        if (*buffer == NULL) {
            perror("malloc");
            exit(1);
        }
    }
    return *buffer;
}

static void Append(Buffer* out, const char* data, size_t size) {
    if (out->length + size > out->capacity) {
        size_t capacity = (out->length + size) * 2;
        char* grown = malloc(capacity);
        if (grown == NULL) {
            perror("malloc");
            exit(1);
        }
        memcpy(grown, out->data, out->length);
        free(out->data);
        out->data = grown;
        out->capacity = capacity;
    }
    memcpy(out->data + out->length, data, size);
    out->length += size;
}

/* Every SEARCH replaced, built in `out`; 0 when there is none. */
static int Replace(const char* in, size_t size, Buffer* out, size_t* firstChange) {
    size_t at = 0;
    const char* hit = memmem(in, size, g_search, g_searchLength);
    if (hit == NULL) {
        return 0;
    }
    *firstChange = (size_t)(hit - in);
    out->length = 0;
    Grow(&out->data, &out->capacity, size + size / 4 + 64);
    while (hit != NULL) {
        Append(out, in + at, (size_t)(hit - (in + at)));
        Append(out, g_replacement, g_replacementLength);
        at = (size_t)(hit - in) + g_searchLength;
        hit = memmem(in + at, size - at, g_search, g_searchLength);
    }
    Append(out, in + at, size - at);
    return 1;
}

/* TEXT added before every line's CR LF or LF, built in `out`; 0 for an empty content. */
static int LineEnd(const char* in, size_t size, Buffer* out, size_t* firstChange) {
    size_t at = 0;
    if (size == 0) {
        return 0;
    }
    out->length = 0;
    Grow(&out->data, &out->capacity, size + size / 4 + 64);
    *firstChange = size;
    while (at < size) {
        const char* newline = memchr(in + at, '\n', size - at);
        size_t end = newline != NULL ? (size_t)(newline - in) : size;
        if (newline != NULL && end > at && in[end - 1] == '\r') {
            --end;
        }
        if (*firstChange == size) {
            *firstChange = end;
        }
        Append(out, in + at, end - at);
        Append(out, g_text, g_textLength);
        const size_t next = newline != NULL ? (size_t)(newline - in) + 1 : size;
        Append(out, in + end, next - end);
        at = next;
    }
    return 1;
}

/* The new content, or NULL when nothing changes; bytes before *firstChange are as they were. */
static const Buffer* Edit(const char* in, size_t size, size_t* firstChange) {
    if (strcmp(g_job, "replace") == 0) {
        return Replace(in, size, &g_out, firstChange) ? &g_out : NULL;
    }
    if (strcmp(g_job, "lineend") == 0) {
        return LineEnd(in, size, &g_out, firstChange) ? &g_out : NULL;
    }
    /* both: the replace, then the line ends over its result, and one write. */
    size_t replaced = size;
    const int changed = Replace(in, size, &g_between, &replaced);
    const char* from = changed ? g_between.data : in;
    const size_t fromSize = changed ? g_between.length : size;
    size_t ended = 0;
    if (!LineEnd(from, fromSize, &g_out, &ended)) {
        *firstChange = replaced;
        return changed ? &g_between : NULL;
    }
    *firstChange = ended < replaced ? ended : replaced;
    return &g_out;
}

static void EditFile(int dirFd, const char* name) {
    const int fd = openat(dirFd, name, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        perror(name);
        return;
    }
    struct stat status;
    if (fstat(fd, &status) != 0) {
        perror(name);
        close(fd);
        return;
    }
    const size_t size = (size_t)status.st_size;
    Grow(&g_in, &g_inCapacity, size + 1);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, g_in + got, size - got);
        if (n <= 0) {
            break;
        }
        got += (size_t)n;
    }
    size_t firstChange = 0;
    const Buffer* edited = Edit(g_in, got, &firstChange);
    if (edited != NULL) {
        const size_t length = edited->length;
        if (pwrite(fd, edited->data + firstChange, length - firstChange, (off_t)firstChange) < 0) {
            perror(name);
        }
        if (length < got && ftruncate(fd, (off_t)length) != 0) {
            perror(name);
        }
    }
    close(fd);
}

/* The next folder or regular file of `dir`, with its name in `*name`: DT_DIR or DT_REG, or 0 at
   the end. Other kinds, "." and ".." are passed over. */
static unsigned char NextEntry(DIR* dir, const char** name) {
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        *name = entry->d_name;
        if (strcmp(*name, ".") == 0 || strcmp(*name, "..") == 0) {
            continue;
        }
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat status;
            if (fstatat(dirfd(dir), *name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR || type == DT_REG) {
            return type;
        }
    }
    return 0;
}

static void Walk(int dirFd) {
    DIR* dir = fdopendir(dirFd);
    if (dir == NULL) {
        close(dirFd);
        return;
    }
    const char* name;
    unsigned char type;
    while ((type = NextEntry(dir, &name)) != 0) {
        if (type == DT_DIR) {
            const int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (child >= 0) {
                Walk(child);
            }
        } else if (type == DT_REG) {
            EditFile(dirfd(dir), name);
        }
    }
    closedir(dir);
}

/* The directories not yet taken, as paths, and the threads at work on one. */
static pthread_mutex_t g_queueLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_queueChanged = PTHREAD_COND_INITIALIZER;
static char** g_queue;
static size_t g_queued;
static size_t g_queueCapacity;
static unsigned g_busy;

/* Called with g_queueLock held. */
static void Push(char* path) {
    if (g_queued == g_queueCapacity) {
        g_queueCapacity = g_queueCapacity ? g_queueCapacity * 2 : 64;
        g_queue = realloc(g_queue, g_queueCapacity * sizeof *g_queue);
        if (g_queue == NULL) {
            perror("realloc");
            exit(1);
        }
    }
    g_queue[g_queued++] = path;
}

/* Edits the files of directory `path` and queues its directories. */
static void WalkOne(const char* path) {
    DIR* dir = opendir(path);
    if (dir == NULL) {
        perror(path);
        return;
    }
    const size_t pathLength = strlen(path);
    const char* name;
    unsigned char type;
    while ((type = NextEntry(dir, &name)) != 0) {
        if (type == DT_DIR) {
            const size_t nameLength = strlen(name);
            char* child = malloc(pathLength + nameLength + 2);
            if (child == NULL) {
                perror("malloc");
                exit(1);
            }
            memcpy(child, path, pathLength);
            child[pathLength] = '/';
            memcpy(child + pathLength + 1, name, nameLength + 1);
            pthread_mutex_lock(&g_queueLock);
            Push(child);
            pthread_cond_signal(&g_queueChanged);
            pthread_mutex_unlock(&g_queueLock);
        } else if (type == DT_REG) {
            EditFile(dirfd(dir), name);
        }
    }
    closedir(dir);
}

/* Takes directories until none is queued and no thread can queue more. */
static void* Worker(void* unused) {
    (void)unused;
    pthread_mutex_lock(&g_queueLock);
    for (;;) {
        while (g_queued == 0 && g_busy > 0) {
            pthread_cond_wait(&g_queueChanged, &g_queueLock);
        }
        if (g_queued == 0) {
            pthread_cond_broadcast(&g_queueChanged);
            break;
        }
        char* path = g_queue[--g_queued];
        ++g_busy;
        pthread_mutex_unlock(&g_queueLock);
        WalkOne(path);
        free(path);
        pthread_mutex_lock(&g_queueLock);
        if (--g_busy == 0 && g_queued == 0) {
            pthread_cond_broadcast(&g_queueChanged);
        }
    }
    pthread_mutex_unlock(&g_queueLock);
    return NULL;
}

static int WalkOnThreads(const char* root, unsigned threads) {
    pthread_t ids[64];
    char* path = strdup(root);
    if (path == NULL) {
        perror("strdup");
        return 1;
    }
    Push(path);
    for (unsigned t = 1; t < threads; ++t) {
        if (pthread_create(&ids[t], NULL, Worker, NULL) != 0) {
            perror("pthread_create");
            return 1;
        }
    }
    Worker(NULL);
    for (unsigned t = 1; t < threads; ++t) {
        pthread_join(ids[t], NULL);
    }
    return 0;
}

int main(int argc, char** argv) {
    unsigned threads = 1;
    if (argc > 2 && strcmp(argv[1], "-j") == 0) {
        threads = (unsigned)atoi(argv[2]);
        if (threads < 1 || threads > 64) {
            fprintf(stderr, "minloop: -j takes 1 to 64 threads\n");
            return 2;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc == 5 && strcmp(argv[1], "replace") == 0) {
        g_search = argv[3];
        g_replacement = argv[4];
    } else if (argc == 4 && strcmp(argv[1], "lineend") == 0) {
        g_text = argv[3];
    } else if (argc == 6 && strcmp(argv[1], "both") == 0) {
        g_search = argv[3];
        g_replacement = argv[4];
        g_text = argv[5];
    } else {
        fprintf(stderr,
                "usage: minloop [-j N] replace DIR SEARCH REPLACEMENT | lineend DIR TEXT\n"
                "       minloop [-j N] both DIR SEARCH REPLACEMENT TEXT\n");
        return 2;
    }
    g_job = argv[1];
    g_searchLength = g_search != NULL ? strlen(g_search) : 0;
    g_replacementLength = g_replacement != NULL ? strlen(g_replacement) : 0;
    g_textLength = g_text != NULL ? strlen(g_text) : 0;
    if (threads > 1) {
        return WalkOnThreads(argv[2], threads);
    }
    const int root = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        perror(argv[2]);
        return 1;
    }
    Walk(root);
    return 0;
}
