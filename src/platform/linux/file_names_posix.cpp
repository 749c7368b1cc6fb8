#include <climits>
#include <cerrno>
#include <unistd.h>

#include "platform/file_names.hpp"

namespace quorvel::platform {

bool is_file_name_length_allowed(const std::filesystem::path& dir, const std::filesystem::path& name) {
  errno = 0;
  const long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  // -1 without an error is the file system's answer that it sets no limit.
  if (limit < 0 && errno == 0) return true;
  const auto max_bytes = static_cast<std::size_t>(limit > 0 ? limit : NAME_MAX);
  return name.native().size() <= max_bytes;
}

}  // namespace quorvel::platform
