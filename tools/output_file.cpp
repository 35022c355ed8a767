/*
 * Writes a render's result into a hidden temporary file beside the file it will replace, and moves
 * it into place only when commit succeeds. check follows symbolic links to the file actually
 * replaced, then refuses the input file, a target that is not a regular file and, without
 * overwrite, any existing name. create runs check, makes the temporary with mkstemp and hands its
 * name to interrupt::removeOnSignal. The destructor unlinks the temporary unless commit cleared
 * it, and the move constructor empties the source so only one object ever unlinks it. The order is
 * create, write to path(), then commit.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "interrupt.h"

namespace kavro::render {

namespace {

// With no slash the answer is "." and with only a leading slash it is "/", so "a.wav" gives "."
// and "/a.wav" gives "/"; otherwise it is everything before the last slash, so "out/mix/a.wav"
// gives "out/mix".
std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

// The text after the last slash, or the whole path when there is none.
std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Wording for the refusal in check, which calls this only for modes that are not regular files or
// directories.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

// The file a path names once symbolic links are followed; a dangling link
// answers the path it points to.
Result<std::string> followLinks(const std::string& output) {
    std::string path = output;
    // The limit of 40 hops makes a loop of links end in the "too many levels" error.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        // A path that lstat cannot reach, such as one not created yet, is the answer as it stands,
        // which is how a dangling link yields its target.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return path;
        }
        std::vector<char> target(4096);
        // One byte is held back and the returned length is used as given, since readlink writes no
        // terminator.
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
        if (length < 0) {
            return Error{Failure::Output,
                         "cannot follow the link " + output + ": " + std::strerror(errno)};
        }
        std::string next(target.data(), static_cast<std::size_t>(length));
        // A relative target is resolved from the link's own folder: out/a.wav pointing to ../b.wav
        // becomes out/../b.wav.
        if (next.front() == '/') {
            path = next;
        } else {
            path = directoryOf(path) + "/";
            path += next;
        }
    }
    return Error{Failure::Output, "cannot follow the link " + output + ": too many levels"};
}

// The device and inode number together identify one file.
bool sameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the two paths end, once links are followed, in the same folder
// entry: replacing one would replace the other. A hard link is the same
// inode under another entry, and stays safe: the rename replaces the link
// only.
bool sameEntry(const std::string& input, const std::string& destination) {
    auto source = followLinks(input);
    struct stat in {};
    struct stat out {};
    // Any failed stat answers false, including a destination not yet created; the final names must
    // also match, not only the inode.
    if (!source || ::stat(source->c_str(), &in) != 0 || ::stat(destination.c_str(), &out) != 0 ||
        !sameInode(in, out) || baseName(*source) != baseName(destination)) {
        return false;
    }
    // The folders compared by inode, so a folder link or a bind mount that
    // reaches the input's folder is that folder.
    struct stat inFolder {};
    struct stat outFolder {};
    return ::stat(directoryOf(*source).c_str(), &inFolder) == 0 &&
           ::stat(directoryOf(destination).c_str(), &outFolder) == 0 &&
           sameInode(inFolder, outFolder);
}

}  // namespace

Result<std::string> OutputFile::check(const std::string& output, bool overwrite,
                                      const std::string& input) {
    auto destination = followLinks(output);
    if (!destination) {
        return destination.error();
    }
    // The input test runs before the type and existence tests, so replacing the input is a usage
    // error even with --overwrite.
    if (!input.empty() && sameEntry(input, *destination)) {
        return usage(output + " is the input file " + input +
                     "; give the output another name (--overwrite never replaces the input)");
    }
    struct stat status {};
    // A destination that stat cannot reach skips the type tests and is treated as a new file.
    if (::stat(destination->c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return Error{Failure::Output, output + " is a directory"};
        }
        if (!S_ISREG(status.st_mode)) {
            return Error{Failure::Output, output + " is " + kindOf(status.st_mode) +
                                              ", not a file; it is left as it is"};
        }
    }
    struct stat linkStatus {};
    // lstat on the name as given, so a dangling link counts as existing and needs --overwrite.
    if (::lstat(output.c_str(), &linkStatus) == 0 && !overwrite) {
        return Error{Failure::Output, output + " exists; use --overwrite to replace it"};
    }
    return destination;
}

Result<OutputFile> OutputFile::create(const std::string& output, bool overwrite,
                                      const std::string& input) {
    auto destination = check(output, overwrite, input);
    if (!destination) {
        return destination.error();
    }
    const std::string folder = directoryOf(*destination);
    // The temporary sits in the destination's folder so the rename in commit stays within one
    // folder; for out/a.wav the pattern is out/.a.wav.kavro-XXXXXX, whose six X mkstemp replaces.
    std::string pattern = folder + "/." + baseName(*destination) + ".kavro-XXXXXX";
    // mkstemp rewrites its argument in place, so it needs a writable, terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return Error{Failure::Output,
                     "cannot write in the folder " + folder + ": " + std::strerror(errno)};
    }
    // The umask can only be read by setting it, so it is set to 0 and restored at once; the
    // temporary then gets 0666 less the mask, e.g. 0644 under 022.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    OutputFile file;
    file.temporary = name.data();
    file.destination = *destination;
    file.shown = output;
    file.overwrite = overwrite;
    interrupt::removeOnSignal(file.temporary);
    return file;
}

// Clearing other.temporary stops the moved-from object's destructor from unlinking the file.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : temporary(std::move(other.temporary)),
      destination(std::move(other.destination)),
      shown(std::move(other.shown)),
      overwrite(other.overwrite) {
    other.temporary.clear();
}

// A non-empty temporary means commit never succeeded, so the partial file is removed.
OutputFile::~OutputFile() {
    if (!temporary.empty()) {
        interrupt::removeOnSignal("");
        ::unlink(temporary.c_str());
    }
}

std::optional<Error> OutputFile::commit() {
    int result = 0;
    if (overwrite) {
        result = ::rename(temporary.c_str(), destination.c_str());
    } else {
        // RENAME_NOREPLACE fails with EEXIST instead of replacing; where it is unsupported (EINVAL
        // or ENOSYS) an lstat check followed by a plain rename stands in.
        result = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(),
                             RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            struct stat status {};
            if (::lstat(destination.c_str(), &status) == 0) {
                // Setting errno sends this case to the "exists" message below.
                errno = EEXIST;
            } else {
                result = ::rename(temporary.c_str(), destination.c_str());
            }
        }
    }
    if (result != 0) {
        if (errno == EEXIST) {
            return Error{Failure::Output, shown + " exists; use --overwrite to replace it"};
        }
        return Error{Failure::Output, "cannot move the result to " + shown + " in the folder " +
                                          directoryOf(destination) + ": " + std::strerror(errno)};
    }
    // Only a successful move forgets the temporary; after a failure it stays for the destructor to
    // delete.
    interrupt::removeOnSignal("");
    temporary.clear();
    return std::nullopt;
}

}  // namespace kavro::render
