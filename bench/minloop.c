/* The baseline of the benchmark: the least a program must do to make one edit in every file of
 * a tree. Walks the tree, reads each regular file whole, edits it in memory and rewrites it in
 * place from the first changed byte. No locking, no safety net.
 *
 *   minloop replace DIR SEARCH REPLACEMENT
 *   minloop lineend DIR TEXT        (TEXT before each line's CR LF or LF)
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* g_job;
static const char* g_search;
static size_t g_searchLength;
static const char* g_text;
static size_t g_textLength;

static char* g_in;
static size_t g_inCapacity;
static char* g_out;
static size_t g_outCapacity;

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

static void Append(size_t* length, const char* data, size_t size) {
    if (*length + size > g_outCapacity) {
        size_t capacity = (*length + size) * 2;
        char* grown = malloc(capacity);
        if (grown == NULL) {
            perror("malloc");
            exit(1);
        }
        memcpy(grown, g_out, *length);
        free(g_out);
        g_out = grown;
        g_outCapacity = capacity;
    }
    memcpy(g_out + *length, data, size);
    *length += size;
}

/* Builds the new content in g_out; returns its length, or (size_t)-1 when nothing changes. */
static size_t Edit(const char* in, size_t size, size_t* firstChange) {
    size_t length = 0;
    size_t at = 0;
    if (strcmp(g_job, "replace") == 0) {
        const char* hit = memmem(in, size, g_search, g_searchLength);
        if (hit == NULL) {
            return (size_t)-1;
        }
        *firstChange = (size_t)(hit - in);
        Grow(&g_out, &g_outCapacity, size + size / 4 + 64);
        while (hit != NULL) {
            Append(&length, in + at, (size_t)(hit - (in + at)));
            Append(&length, g_text, g_textLength);
            at = (size_t)(hit - in) + g_searchLength;
            hit = memmem(in + at, size - at, g_search, g_searchLength);
        }
        Append(&length, in + at, size - at);
        return length;
    }
    if (size == 0) {
        return (size_t)-1;
    }
    Grow(&g_out, &g_outCapacity, size + size / 4 + 64);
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
        Append(&length, in + at, end - at);
        Append(&length, g_text, g_textLength);
        const size_t next = newline != NULL ? (size_t)(newline - in) + 1 : size;
        Append(&length, in + end, next - end);
        at = next;
    }
    return length;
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
    const size_t length = Edit(g_in, got, &firstChange);
    if (length != (size_t)-1) {
        if (pwrite(fd, g_out + firstChange, length - firstChange, (off_t)firstChange) < 0) {
            perror(name);
        }
        if (length < got && ftruncate(fd, (off_t)length) != 0) {
            perror(name);
        }
    }
    close(fd);
}

static void Walk(int dirFd) {
    DIR* dir = fdopendir(dirFd);
    if (dir == NULL) {
        close(dirFd);
        return;
    }
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
            continue;
        }
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat status;
            if (fstatat(dirfd(dir), name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
        }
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

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "replace") == 0) {
        g_search = argv[3];
        g_searchLength = strlen(g_search);
        g_text = argv[4];
    } else if (argc == 4 && strcmp(argv[1], "lineend") == 0) {
        g_text = argv[3];
    } else {
        fprintf(stderr, "usage: minloop replace DIR SEARCH REPLACEMENT | lineend DIR TEXT\n");
        return 2;
    }
    g_job = argv[1];
    g_textLength = strlen(g_text);
    const int root = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        perror(argv[2]);
        return 1;
    }
    Walk(root);
    return 0;
}
