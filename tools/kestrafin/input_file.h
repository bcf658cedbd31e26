#pragma once

#include <functional>
#include <string>

#include "csv_reader.h"

namespace kestrafin::cli {

// A file or standard input, read with plain read calls so that a pipe's rows are taken as
// they arrive. A descriptor left non-blocking by whoever started the program is waited on.
class InputFile : public ByteSource {
public:
    // path "-" is standard input. Throws InputError for a file that cannot be opened, or that
    // is a directory.
    explicit InputFile(const std::string& path);
    ~InputFile() override;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::size_t read(char* into, std::size_t capacity) override;

    // The name messages use.
    const InputName& name() const { return name_; }

    // Called before a read that would wait for input to arrive (never for a regular file,
    // whose reads do not wait): the place to write out what is done so far.
    void beforeWaiting(std::function<void()> call) { beforeWaiting_ = std::move(call); }

private:
    int fd_ = -1;
    bool ownsFd_ = false;
    bool mayWait_ = false;
    InputName name_;
    std::function<void()> beforeWaiting_;
};

}  // namespace kestrafin::cli
