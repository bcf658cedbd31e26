/*
 * Opens the input, learns from fstat whether its reads may have to wait, then serves each read
 * straight from the descriptor. For anything but a regular file, read polls first and runs the
 * beforeWaiting callback when nothing is ready, so finished work gets out before the program
 * sleeps. Only a descriptor opened here is closed here.
 */
#include "input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "failure.h"

namespace kestrafin::cli {

InputFile::InputFile(const std::string& path) : name_(path)
{
    if (path == "-") {
        fd_ = STDIN_FILENO;
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            throw InputError("cannot read " + name_.text() + ": " + std::strerror(errno));
        }
        ownsFd_ = true;
    }
    struct stat status {};
    std::string problem;
    if (::fstat(fd_, &status) != 0) {
        problem = std::strerror(errno);
    } else if (S_ISDIR(status.st_mode)) {
        problem = "is a directory, not a file";
    }
    if (!problem.empty()) {
        // The destructor does not run for a constructor that throws, so the descriptor must be
        // closed here.
        if (ownsFd_) {
            ::close(fd_);
        }
        throw InputError("cannot read " + name_.text() + ": " + problem);
    }
    mayWait_ = !S_ISREG(status.st_mode);
}

InputFile::~InputFile()
{
    if (ownsFd_) {
        ::close(fd_);
    }
}

std::size_t InputFile::read(char* into, std::size_t capacity)
{
    if (mayWait_ && beforeWaiting_) {
        pollfd ready{fd_, POLLIN, 0};
        // A timeout of 0 asks without waiting; end of input counts as ready, so it does not
        // trigger the callback.
        if (::poll(&ready, 1, 0) == 0) {
            beforeWaiting_();
        }
    }
    for (;;) {
        const ssize_t got = ::read(fd_, into, capacity);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{fd_, POLLIN, 0};
            ::poll(&ready, 1, -1);
            continue;
        }
        if (errno != EINTR) {
            throw InputError("cannot read " + name_.text() + ": " + std::strerror(errno));
        }
    }
}

}  // namespace kestrafin::cli
