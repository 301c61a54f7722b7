// The node list of one qev_create call, in a file of its own.
#include "structure/new_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/text.h"
#include "qev/platform.h"

NewNodeList::~NewNodeList() {
  if (file_ != nullptr) std::fclose(file_);
  if (!path_.empty() && !replaced_) ::unlink(path_.c_str());
}

bool NewNodeList::create(const std::string& prefix) {
  std::string pattern = prefix + "XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return false;
  path_ = pattern;
  file_ = ::fdopen(fd, "w");
  if (file_ == nullptr) {
    ::close(fd);
    return false;
  }
  return true;
}

bool NewNodeList::append(const std::vector<int32_t>& numbers) {
  if (file_ == nullptr) return false;
  for (int32_t number : numbers) {
    if (writeError_ != 0) break;
    if (std::fprintf(file_, "%d\n", number) < 0) writeError_ = errno != 0 ? errno : EIO;
  }
  return writeError_ == 0;
}

std::string NewNodeList::writeFailure() const {
  return std::string("Write of the new node list failed: ") + std::strerror(writeError_ != 0 ? writeError_ : EIO);
}

bool NewNodeList::replace(const char* list, char* message, size_t messageSize) {
  const uint32_t size = static_cast<uint32_t>(messageSize);
  if (file_ == nullptr || list == nullptr) {
    gSetError(message, size, "pNodefile tempfile open error!");
    return false;
  }
  // A stream keeps what it could not write until the flush, and a full disk
  // may show only at the close: each of them is checked.
  if (writeError_ == 0 && std::fflush(file_) != 0) writeError_ = errno != 0 ? errno : EIO;
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (writeError_ == 0 && closed != 0) writeError_ = errno != 0 ? errno : EIO;
  if (writeError_ != 0) {
    gSetError(message, size, writeFailure().c_str());
    return false;
  }

  // A list reached through a symbolic link is replaced where the link
  // points, and the link stays.
  char* resolved = ::realpath(list, nullptr);
  const std::string target = resolved != nullptr ? resolved : list;
  std::free(resolved);
  // The list keeps its own mode: mkstemp made the file for its owner alone.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(path_.c_str(), st.st_mode & 07777);
  if (::rename(path_.c_str(), target.c_str()) == 0) {
    replaced_ = true;
    return true;
  }
  const bool copied = qev_file_copy(path_.c_str(), target.c_str(), 0) != 0;
  ::unlink(path_.c_str());
  path_.clear();
  if (!copied) gSetError(message, size, "CopyFile error");
  return copied;
}
