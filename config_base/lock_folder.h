// The folder of sormat's lock files and rollback journals, held by one descriptor: it is opened
// without following a link and checked on that descriptor (a folder of the running user's that no
// other user can write), and every file in it is reached relative to the descriptor, so a folder
// that is swapped or linked into its path afterwards is never read or written unchecked. Other runs
// lock in the folder at the path: before each lock and once it is taken the folder held is checked
// to be still there, and whatever took its place is opened and checked in its turn.
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>

// Test seams, null in the program. held runs once the folder is checked on its descriptor, before
// anything in it is used; beforeCreate runs between looking at (or removing) what is at a new
// file's name and creating the file there.
struct LockFolderHooks {
    void (*held)(const std::string &path);
    void (*beforeCreate)(int folder, const char *name);
};
extern LockFolderHooks lockFolderHooks;

// Why what was found at a lock file's or journal's name is not the running user's own regular file
// ("it is a symbolic link", "it is a FIFO", "it is owned by user ..."); empty when it is.
std::string entryProblem(const struct stat &found);

class LockFolder
{
  public:
    explicit LockFolder(std::string path) : path(std::move(path)) {}
    LockFolder(const LockFolder &) = delete;
    LockFolder &operator=(const LockFolder &) = delete;
    ~LockFolder();

    // Opens and checks the folder unless the folder held is still the one at the path; one that was
    // removed or renamed since is let go, and what is at the path now is opened and checked. With
    // create, a missing folder is made first (0700, whatever the umask). Empty when the folder is
    // held, and without create when nothing is at the path (then nothing waits in it, and it stays
    // unheld); otherwise why it is not used.
    std::string hold(bool create);
    // After a hold that failed: the error by which the folder could not be made or opened (ENOTDIR
    // where a file, a FIFO or the like stands in its place), or 0 when it was found and is one not
    // to use (a link, another user's, one that users other than its owner can write).
    int holdFailure() const { return failure; }
    bool isHeld() const { return fd >= 0; }
    // Whether the folder held is still the entry at the path (looked at without following a link)
    // and still passes the folder's checks; false when nothing is held.
    bool stillAtPath() const;
    const std::string &getPath() const { return path; }
    // An entry's path, for messages.
    std::string pathOf(const std::string &name) const { return path + "/" + name; }

    // What is at name, not following a link; false with errno when nothing can be looked at.
    bool look(const std::string &name, struct stat &found) const;
    // Opens name (open's flags) as the running user's own regular file; with O_CREAT, a missing one
    // is made new. What is at the name is looked at before it is opened, so nothing that could
    // block or fail on its shape is opened. The descriptor, close-on-exec, or -1: found.st_mode is
    // non-zero when something else is there (entryProblem says what), else errno says why.
    int openOwn(const std::string &name, int flags, struct stat &found) const;
    // A new file at name (mode 0600), never an entry that is already there: -1 with EEXIST then.
    int createNew(const std::string &name, int flags) const;
    bool remove(const std::string &name) const;
    bool rename(const std::string &from, const std::string &to) const;
    // A rename or an unlink reaches the disk only once the folder is synced.
    void sync() const;

  private:
    // mkdir of the path, an existing entry being fine; false with errno.
    bool makeFolder() const;

    std::string path;
    int fd = -1;
    int failure = 0;
};
