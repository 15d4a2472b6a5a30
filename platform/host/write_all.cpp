// Writing every byte of a buffer to a descriptor, for the console, the preview's hint and
// vork import's reports.
#include <unistd.h>

#include <cerrno>

#include "platform/host/host.h"

bool WriteAll(int fd, const char* bytes, size_t count, int& error) {
    while (count > 0) {
        ssize_t done = write(fd, bytes, count);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            error = done < 0 ? errno : EIO;
            return false;
        }
        bytes += done;
        count -= size_t(done);
    }
    return true;
}

bool WriteAll(int fd, const std::string& text) {
    int error = 0;
    return WriteAll(fd, text.data(), text.size(), error);
}
