/*
 * Reads a whole file in chunks, turning open and read failures into messages naming the step, the
 * path and the errno text.
 */
#include "util/file.h"

#include "util/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace teleop::util {

std::string ErrnoText(int err) { return LowerFirst(std::strerror(err)); }

std::string ReadFile(const std::string& path, std::string* data) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "open " + path + ": " + ErrnoText(errno);
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      const int err = errno;
      ::close(fd);
      return "read " + path + ": " + ErrnoText(err);
    }
    if (n == 0) break;
    // Appends, so earlier contents of *data are kept, and bytes read before a failure stay in it.
    data->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return {};
}

}  // namespace teleop::util
