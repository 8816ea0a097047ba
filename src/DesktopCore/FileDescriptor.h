// A POSIX descriptor closed when it goes out of scope.

#pragma once

#include <utility>

#include <unistd.h>

namespace DesktopCore {

// A POSIX descriptor closed when it goes out of scope; a negative value holds nothing.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor()
    {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return descriptor_; }
    // Closes now, reporting the result (a deferred write error can surface here).
    int close() { return ::close(std::exchange(descriptor_, -1)); }
    // Hands the descriptor over; the holder no longer closes it.
    int release() { return std::exchange(descriptor_, -1); }

private:
    int descriptor_;
};

} // namespace DesktopCore
