/*
 * Wraps the POSIX file interface. ReadOnlyFile opens only regular files without waiting, reads by
 * offset with pread, and keeps device and inode so two openings can be compared. The free
 * functions ask what a path is before opening it, find the executable's folder, and turn SIGINT
 * and SIGTERM into a stop flag. WriteStandardOutput checks that flag between writes, so
 * StopOnTerminationRequests must have run for a request to cut a write short.
 */
#include "pagestore/file_access.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace pagewright {

std::unique_ptr<ReadOnlyFile> ReadOnlyFile::Open(const std::string& path) {
  // O_NONBLOCK keeps open() from waiting on a named pipe or a device; only
  // a regular file is kept, and its reads then block as usual.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // O_NONBLOCK is cleared only once the file is known to be regular; if F_GETFL fails the
  // descriptor keeps it.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // The size is the one fstat gave at open; growth afterwards is not seen by size().
  return std::unique_ptr<ReadOnlyFile>(new ReadOnlyFile(fd, static_cast<uint64_t>(st.st_size), path,
                                                       static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)));
}

ReadOnlyFile::~ReadOnlyFile() { ::close(handle_); }

// pread may return fewer bytes than asked, so it loops. EINTR is retried, while another error or
// end of file stops it with the count so far. Example: 8192 bytes asked with 3000 left returns
// 3000, then 0, giving 3000.
size_t ReadOnlyFile::ReadAt(uint64_t offset, std::span<uint8_t> out) const {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(handle_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void ReadOnlyFile::AdviseSequential() const {
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(handle_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

}  // namespace pagewright

// ExecutableFolder is declared with the collation table, which is the file
// found beside the executable.
#include <climits>
#include <filesystem>

namespace pagewright {
std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  // Resolves the process's own link; on any error the result is an empty path.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}
}  // namespace pagewright

namespace pagewright {
bool StandardErrorIsTerminal() { return ::isatty(2) != 0; }

namespace {
std::atomic<bool>* stopRequest = nullptr;
volatile std::sig_atomic_t terminationSignal = 0;
// A store from a signal handler is only sound on a lock-free atomic.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnTerminationRequest(int signal) {
  // The signal is recorded before the flag is set, so a writer that sees the flag also sees the
  // signal.
  terminationSignal = signal;
  if (stopRequest != nullptr) stopRequest->store(true);
}
}  // namespace

void StopOnTerminationRequests(std::atomic<bool>* stop) {
  stopRequest = stop;
  struct sigaction action {};
  action.sa_handler = OnTerminationRequest;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: the interrupted write fails. SA_RESETHAND: the next
  // request gets the default action.
  action.sa_flags = SA_RESETHAND;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // With SIGPIPE ignored, a write to a vanished reader returns EPIPE instead of ending the
  // process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

int TerminationSignal() { return terminationSignal; }

bool WriteStandardOutput(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(1, data, size);
    if (n < 0 && errno != EINTR) return false;
    // Checked after every attempt, including one that failed with EINTR. Without a termination
    // request, EINTR just retries; with one, the loop ends with errno EINTR even if bytes were
    // written.
    if (terminationSignal != 0) {
      errno = EINTR;
      return false;
    }
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    }
  }
  return true;
}

// The mask affects only the calling thread and threads it creates afterwards.
void LeaveTerminationRequestsToOtherThreads() {
  sigset_t requests;
  sigemptyset(&requests);
  sigaddset(&requests, SIGINT);
  sigaddset(&requests, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &requests, nullptr);
}
}  // namespace pagewright

namespace pagewright {

PathKind KindOfPath(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links; an empty path is kMissing without a system call.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return PathKind::kMissing;
  if (S_ISREG(st.st_mode)) return PathKind::kRegular;
  if (S_ISDIR(st.st_mode)) return PathKind::kDirectory;
  if (S_ISFIFO(st.st_mode)) return PathKind::kNamedPipe;
  if (S_ISCHR(st.st_mode)) return PathKind::kCharacterDevice;
  if (S_ISBLK(st.st_mode)) return PathKind::kBlockDevice;
  if (S_ISSOCK(st.st_mode)) return PathKind::kSocket;
  return PathKind::kOther;
}

const char* PathKindName(PathKind kind) {
  switch (kind) {
    case PathKind::kMissing: return "missing";
    case PathKind::kRegular: return "a regular file";
    case PathKind::kDirectory: return "a directory";
    case PathKind::kNamedPipe: return "a named pipe";
    case PathKind::kCharacterDevice: return "a character device";
    case PathKind::kBlockDevice: return "a block device";
    case PathKind::kSocket: return "a socket";
    case PathKind::kOther: break;
  }
  return "not a regular file";
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Opened non-blocking so a pipe or device never makes this wait; the descriptor is closed at once.
std::string OpenFailureReason(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

bool CreateNewFile(const std::string& path) {
  // The mode 0666 is reduced by the process's umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  return ::close(fd) == 0;
}

bool SyncFileToDisk(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  // Both fsync and close must succeed; close runs even when fsync failed.
  return (::close(fd) == 0) && ok;
}

}  // namespace pagewright
