// Which file an output's or an input's name opens: the descriptors the program was started with, a
// name resolved as the kernel resolves it to tell whether it reaches one of the program's
// descriptors, and the refusal of an output the program holds open itself.
#include "device_access/out_file_names.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "device_access/out_file.h"

namespace
{

// Where /proc cannot list the descriptors they are looked for from 0 up, past the highest one the
// program was started with, to this many free numbers in a row: the kernel gives each new one the
// lowest free number, so the program's own are among the first.
constexpr int kFreeRunWithoutProc = 64;
// The kernel's limit of links followed in one name (MAXSYMLINKS), magic links counted too.
constexpr int kMaxLinks = 40;
// What a step of the walk gives when the name goes on, beside the ends of out_file_name_end.
constexpr int kWalkOn = 2;

// A descriptor the program was started with, known again by its file.
struct given_descriptor {
    int fd;
    dev_t dev;
    ino_t ino;
};
given_descriptor *g_given;
size_t g_given_count;
int g_highest_given = -1;

// The files the run's inputs are, known by device and inode, whatever names reach them.
struct noted_input {
    dev_t dev;
    ino_t ino;
};
noted_input *g_inputs;
size_t g_input_count;

// Calls visit(fd) for every open descriptor but the listing's own.
template <typename Visit>
void for_each_descriptor(Visit visit)
{
    DIR *dir = opendir(out_file_test_descriptor_folder);
    if (dir == nullptr) {
        for (int fd = 0, free_run = 0; free_run < kFreeRunWithoutProc && fd < INT_MAX; ++fd) {
            if (fcntl(fd, F_GETFD) >= 0) {
                visit(fd);
                free_run = 0;
            } else if (fd > g_highest_given) {
                ++free_run;
            }
        }
        return;
    }
    const int listing = dirfd(dir);
    for (struct dirent *entry; (entry = readdir(dir)) != nullptr;) {
        char *end = nullptr;
        long fd = strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && fd >= 0 && fd <= INT_MAX && fd != listing) {
            visit(int(fd));
        }
    }
    closedir(dir);
}

void note_given(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return;
    }
    void *grown = realloc(g_given, (g_given_count + 1) * sizeof(*g_given));
    if (grown == nullptr) {
        return;  // not the caller's then: its name fails as a closed descriptor's does
    }
    g_given = static_cast<given_descriptor *>(grown);
    g_given[g_given_count++] = {fd, st.st_dev, st.st_ino};
    g_highest_given = fd > g_highest_given ? fd : g_highest_given;
}

// A closed standard descriptor on /dev/null, open the other way round (standard input for writing,
// output and error for reading) so that using it fails as using the closed one did.
void fill_closed_standard_descriptors()
{
    static const int modes[] = {O_WRONLY, O_RDONLY, O_RDONLY};
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lowest free number: this one, as the ones below it are open.
        int null = open("/dev/null", modes[fd] | O_NOCTTY);
        if (null != fd) {
            if (null >= 0) {
                close(null);
            }
            return;
        }
    }
}

// Whether the program was started with the descriptor, and it still stands for the same file.
bool given_at_start(int fd)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        return false;
    }
    for (size_t i = 0; i < g_given_count; ++i) {
        if (g_given[i].fd == fd) {
            return g_given[i].dev == st.st_dev && g_given[i].ino == st.st_ino;
        }
    }
    return false;
}

// A file the caller gave a descriptor of at the start.
bool is_given_file(const struct stat &st)
{
    for (size_t i = 0; i < g_given_count; ++i) {
        if (g_given[i].dev == st.st_dev && g_given[i].ino == st.st_ino) {
            return true;
        }
    }
    return false;
}

// A descriptor held for the walk, closed when replaced and at the end.
class held_fd
{
  public:
    held_fd() = default;
    explicit held_fd(int fd) : fd_(fd) {}
    ~held_fd() { reset(-1); }
    held_fd(const held_fd &) = delete;
    held_fd &operator=(const held_fd &) = delete;
    int get() const { return fd_; }
    void reset(int fd)
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool in_procfs(int dir)
{
    struct statfs fs;
    return fstatfs(dir, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Knows a directory as the program's own descriptor folder (/proc/self/fd, a thread's fd folder,
// in any mount of /proc): a folder of /proc whose entry of a pipe made for the walk reaches that
// pipe, which no other process has.
class own_folders
{
  public:
    ~own_folders()
    {
        if (made_) {
            close(probe_);
        }
    }
    own_folders() = default;
    own_folders(const own_folders &) = delete;
    own_folders &operator=(const own_folders &) = delete;

    bool holds(int dir)
    {
        if (!in_procfs(dir) || !make_probe()) {
            return false;
        }
        char name[16];
        snprintf(name, sizeof(name), "%d", probe_);
        held_fd entry(openat(dir, name, O_PATH | O_CLOEXEC));
        struct stat st;
        return entry.get() >= 0 && fstat(entry.get(), &st) == 0 && same_file(st, probe_st_);
    }

  private:
    bool make_probe()
    {
        if (!made_) {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0) {
                return false;
            }
            close(ends[1]);
            probe_ = ends[0];
            made_ = true;
            if (fstat(probe_, &probe_st_) != 0) {
                probe_st_ = {};
            }
        }
        return true;
    }

    bool made_ = false;
    int probe_ = -1;
    struct stat probe_st_ = {};
};

// The entry's name as the kernel reads a descriptor number: digits only, no leading zero but in
// "0", no overflow; -1 for any other name.
int descriptor_number(const std::string &name)
{
    if (name.empty() || (name[0] == '0' && name.size() > 1)) {
        return -1;
    }
    long long value = 0;
    for (char c : name) {
        if (c < '0' || c > '9' || (value = value * 10 + (c - '0')) > INT_MAX) {
            return -1;
        }
    }
    return int(value);
}

// A link of /proc that the kernel follows to its object (a descriptor, cwd, root, exe) rather than
// by its text: openat2 refuses to cross it. Without openat2 every link of /proc is taken so.
bool is_magic_link(int dir, const std::string &name)
{
    if (!in_procfs(dir)) {
        return false;
    }
    struct open_how how = {};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_MAGICLINKS;
    long fd = syscall(SYS_openat2, dir, name.c_str(), &how, sizeof(how));
    if (fd >= 0) {
        close(int(fd));
        return false;
    }
    return errno == ELOOP || errno == ENOSYS || errno == EPERM;
}

// One name's walk: the directory reached, what is left of the name, the links followed so far.
struct walk {
    held_fd dir;
    std::string rest;
    size_t at = 0;
    int links = 0;
    own_folders folders;
};

bool start_at(walk *w, bool absolute)
{
    w->dir.reset(open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return w->dir.get() >= 0;
}

// The link's text in place of it: what follows it in the name comes after the text.
int splice_link(walk *w, const std::string &name)
{
    // Followed by the kernel first, to be refused where the kernel refuses to follow it (a link of
    // another user's in a shared folder); any other failure shows on the way through the text.
    held_fd followed(openat(w->dir.get(), name.c_str(), O_PATH | O_CLOEXEC));
    if (followed.get() < 0 && errno == EACCES) {
        return -1;
    }
    std::string text(PATH_MAX, '\0');
    ssize_t length = readlinkat(w->dir.get(), name.c_str(), &text[0], text.size());
    if (length < 0) {
        return -1;
    }
    if (length == 0) {
        errno = ENOENT;
        return -1;
    }
    text.resize(size_t(length));
    w->rest = text + w->rest.substr(w->at);
    w->at = 0;
    return text[0] == '/' && !start_at(w, true) ? -1 : 0;
}

// Into the object the kernel jumps to through the link.
int jump(walk *w, const std::string &name)
{
    int fd = openat(w->dir.get(), name.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    w->dir.reset(fd);
    return 0;
}

// A link met in the walk, last in the name unless more follows: kWalkOn, or the end.
int follow_link(walk *w, const std::string &name, bool last, int *descriptor)
{
    if (++w->links > kMaxLinks) {
        errno = ELOOP;
        return -1;
    }
    if (w->folders.holds(w->dir.get())) {
        int fd = descriptor_number(name);
        if (last) {
            *descriptor = fd;
            return OUT_FILE_NAME_DESCRIPTOR;
        }
        // A descriptor crossed (/dev/fd/3/x) is the caller's to give, as one named.
        if (!given_at_start(fd)) {
            errno = ENOENT;
            return -1;
        }
        return jump(w, name) == 0 ? kWalkOn : -1;
    }
    if (is_magic_link(w->dir.get(), name)) {
        return jump(w, name) != 0 ? -1 : last ? OUT_FILE_NAME_PATH : kWalkOn;
    }
    return splice_link(w, name) == 0 ? kWalkOn : -1;
}

// One component: kWalkOn, or the end (an out_file_name_end or -1).
int step(walk *w, const std::string &name, bool last, int *descriptor)
{
    if (name == "..") {
        int up = openat(w->dir.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (up < 0) {
            return -1;
        }
        w->dir.reset(up);
        return last ? OUT_FILE_NAME_PATH : kWalkOn;
    }
    int fd = openat(w->dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (w->folders.holds(w->dir.get())) {
            errno = ENOENT;  // the name of a descriptor that is not open
            return -1;
        }
        errno = error;
        return last && error == ENOENT ? OUT_FILE_NAME_PATH : -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (S_ISLNK(st.st_mode)) {
        close(fd);
        return follow_link(w, name, last, descriptor);
    }
    w->dir.reset(fd);
    return last ? OUT_FILE_NAME_PATH : kWalkOn;
}

// open(2) with O_CREAT refuses a name that ends in a slash before it looks its last component up:
// EISDIR, once the folder that component is in may be searched.
int refuse_slashed_create(walk *w, const std::string &name)
{
    int entry = openat(w->dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    int error = entry < 0 && (errno == EACCES || errno == ENOTDIR) ? errno : EISDIR;
    if (entry >= 0) {
        close(entry);
    }
    errno = error;
    return -1;
}

// A pipe, FIFO or socket: a descriptor of one, given only for writing, has its reader elsewhere.
bool writes_only_to_itself(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// The descriptor the name reaches, for an open with these flags: 0 when the program was started
// with it open the way the flags' access mode wants (reading for O_RDONLY, writing else), with
// *copy a close-on-exec copy of it where copy is not null; 1 when the name is the kernel's to open
// by its path; -1 with errno (ENOENT for a descriptor the program was not started with).
int given_copy(const char *path, int flags, int *copy)
{
    int named = -1;
    int end = out_file_name_resolve(path, flags, &named);
    if (end != OUT_FILE_NAME_DESCRIPTOR) {
        return end == OUT_FILE_NAME_PATH ? 1 : -1;
    }
    int status = given_at_start(named) ? fcntl(named, F_GETFL) : -1;
    if (status < 0) {
        errno = ENOENT;
        return -1;
    }
    // One open for the other way only, or for neither (O_PATH), names its file, opened by the kernel;
    // but the kernel's open of a pipe, FIFO or socket given only for writing reaches its other end,
    // where nothing comes but what the program itself would write there.
    bool reading = (flags & O_ACCMODE) == O_RDONLY;
    if ((status & O_PATH) == 0 && reading && (status & O_ACCMODE) == O_WRONLY && copy != nullptr &&
        writes_only_to_itself(named)) {
        errno = EBADF;
        return -1;
    }
    if ((status & O_PATH) != 0 || (status & O_ACCMODE) == (reading ? O_WRONLY : O_RDONLY)) {
        return 1;
    }
    if (copy == nullptr) {
        return 0;
    }
    *copy = fcntl(named, F_DUPFD_CLOEXEC, 0);
    return *copy >= 0 ? 0 : -1;
}

}  // namespace

const char *out_file_test_descriptor_folder = "/proc/self/fd";

void out_file_note_start(void)
{
    free(g_inputs);
    g_inputs = nullptr;
    g_input_count = 0;
    free(g_given);
    g_given = nullptr;
    g_given_count = 0;
    g_highest_given = -1;
    for_each_descriptor(note_given);
    fill_closed_standard_descriptors();
}

int out_file_name_resolve(const char *path, int flags, int *descriptor)
{
    *descriptor = -1;
    size_t length = strnlen(path, PATH_MAX);
    if (length == 0 || length == PATH_MAX) {
        errno = length == 0 ? ENOENT : ENAMETOOLONG;  // as the kernel takes the name in
        return -1;
    }
    walk w;
    w.rest = path;
    if (!start_at(&w, path[0] == '/')) {
        return -1;
    }
    for (;;) {
        w.at = w.rest.find_first_not_of('/', w.at);
        if (w.at == std::string::npos) {
            return OUT_FILE_NAME_PATH;  // the name ends in a directory ("/", "dir/")
        }
        size_t end = w.rest.find('/', w.at);
        std::string name = w.rest.substr(w.at, end == std::string::npos ? std::string::npos : end - w.at);
        w.at = end == std::string::npos ? w.rest.size() : end;
        bool slashed = end != std::string::npos && w.rest.find_first_not_of('/', end) == std::string::npos;
        if (slashed && (flags & O_CREAT) != 0 && name != "." && name != "..") {
            return refuse_slashed_create(&w, name);
        }
        // A name that ends in a slash wants a directory: its last component is crossed, not opened.
        bool last = end == std::string::npos;
        int result = step(&w, name, last, descriptor);
        if (result != kWalkOn) {
            return result;
        }
    }
}

int out_file_given_descriptor(const char *path, int *copy)
{
    // Every output is opened as one that may be made.
    int given = given_copy(path, O_WRONLY | O_CREAT, copy);
    if (given == 0) {
        fflush(nullptr);
    }
    return given;
}

int out_file_open_input(const char *path, int flags, bool *given)
{
    int copy = -1;
    int named = given_copy(path, flags, &copy);
    if (given != nullptr) {
        *given = named == 0;
    }
    return named == 0 ? copy : named > 0 ? open(path, flags) : -1;
}

FILE *out_file_fopen_input(const char *path)
{
    int fd = out_file_open_input(path, O_RDONLY | O_CLOEXEC, nullptr);
    FILE *file = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (file == nullptr && fd >= 0) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

int out_file_stat_input(const char *path, struct stat *st)
{
    // A given descriptor's name reaches its file, as stat(2) follows it.
    return given_copy(path, O_RDONLY, nullptr) >= 0 ? stat(path, st) : -1;
}

int out_file_check_not_held(int fd)
{
    struct stat out;
    if (fstat(fd, &out) != 0) {
        return -1;
    }
    // A file the caller gave a descriptor of is the caller's, whatever the program holds of it.
    if (!S_ISREG(out.st_mode) || is_given_file(out)) {
        return 0;
    }
    bool held = false;
    for_each_descriptor([&](int other) {
        struct stat st;
        held = held || (other != fd && fstat(other, &st) == 0 && S_ISREG(st.st_mode) && same_file(st, out));
    });
    if (held) {
        errno = OUT_FILE_EHELD;
        return -1;
    }
    return 0;
}

void out_file_note_input(const char *path)
{
    struct stat st;
    if (out_file_stat_input(path, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))) {
        return;
    }
    void *grown = realloc(g_inputs, (g_input_count + 1) * sizeof(*g_inputs));
    if (grown == nullptr) {
        return;
    }
    g_inputs = static_cast<noted_input *>(grown);
    g_inputs[g_input_count++] = {st.st_dev, st.st_ino};
}

namespace
{

// 0, or -1 with errno OUT_FILE_EINPUT when the file is a regular file or FIFO noted as an input.
int refuse_noted_input(const struct stat &st)
{
    for (size_t i = 0; i < g_input_count && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)); ++i) {
        if (g_inputs[i].dev == st.st_dev && g_inputs[i].ino == st.st_ino) {
            errno = OUT_FILE_EINPUT;
            return -1;
        }
    }
    return 0;
}

}  // namespace

int out_file_check_not_input(int fd)
{
    struct stat st;
    return fstat(fd, &st) != 0 ? -1 : refuse_noted_input(st);
}

int out_file_check_name_not_input(const char *path)
{
    struct stat st;
    return stat(path, &st) != 0 ? 0 : refuse_noted_input(st);
}

const char *out_file_reason(int error)
{
    switch (error) {
        case OUT_FILE_EHELD:
            return "The file is one the program holds open itself";
        case OUT_FILE_EINPUT:
            return "The file is an input the program reads";
        default:
            return strerror(error);
    }
}
