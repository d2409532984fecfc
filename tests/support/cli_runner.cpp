/*
 * Runs the built pagewright binary in two ways. RunPagewright starts it through popen, reads
 * standard output to its end, and then reads standard error back from a temporary file.
 * BackgroundRun forks a shell that execs it with standard output on a pipe, which the test reads
 * while the process runs. Paths go through ShellQuote, while the arguments go in as given.
 * BackgroundRun's status_ stays -2 until Running or Wait reaps the child, after which neither
 * calls waitpid again.
 */
#include "support/cli_runner.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "support/builder/database_builder.h"
#include "support/corpus.h"

namespace pagewright::testing {

// Inside single quotes every character is literal, so an embedded quote closes the quoting, adds
// an escaped quote and reopens it: it's becomes 'it'\''s', and an empty argument becomes ''.
std::string ShellQuote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

CommandRun RunPagewright(const std::string& args, const std::string& workingDir, int timeLimitSeconds) {
  build::TempFile errFile("stderr.txt");
  std::string dir = workingDir.empty() ? BinaryDir().string() : workingDir;
  // A limit of zero or less adds no timeout; with a limit, timeout sends SIGKILL and itself exits
  // with 137.
  std::string limit = timeLimitSeconds > 0 ? "timeout -s KILL " + std::to_string(timeLimitSeconds) + " " : "";
  std::string command = "cd " + ShellQuote(dir) + " && " + limit + ShellQuote((BinaryDir() / "pagewright").string()) +
                        " " + args + " 2>" + ShellQuote(errFile.str());
  CommandRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  int status = pclose(pipe);
  // A shell ended by a signal has no exit status and gives -1, as does a failed popen.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errFile.path());
  std::stringstream s;
  s << err.rdbuf();
  run.err = s.str();
  return run;
}

BackgroundRun::BackgroundRun(const std::string& args, const std::string& workingDir) {
  errFile_ = (std::filesystem::temp_directory_path() /
              ("pagewright-run-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)) +
               ".err"))
                 .string();
  const std::string dir = workingDir.empty() ? BinaryDir().string() : workingDir;
  // exec: the shell becomes pagewright, so that signals reach it.
  const std::string command = "cd " + ShellQuote(dir) + " && exec " + ShellQuote((BinaryDir() / "pagewright").string()) +
                              " " + args + " 2>" + ShellQuote(errFile_);
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return;
  pid_ = ::fork();
  // In the child, standard output becomes the pipe's write end. SIGPIPE is reset because an
  // ignored signal stays ignored across exec, and _exit(127) ends a child whose execl failed
  // without running the parent's cleanup.
  if (pid_ == 0) {
    ::dup2(pipeEnds[1], 1);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::signal(SIGPIPE, SIG_DFL);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  // The parent closes its copy of the write end, so reads see end of file once the process closes
  // its output.
  out_ = pipeEnds[0];
}

BackgroundRun::~BackgroundRun() {
  if (Running()) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
  CloseOutput();
  std::error_code ec;
  std::filesystem::remove(errFile_, ec);
}

std::string BackgroundRun::ReadLine() {
  for (;;) {
    const size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    char chunk[4096];
    // After CloseOutput, out_ is -1 and counts as end of output. At end or on a read error the
    // unterminated rest is returned, and an empty output line also gives an empty string.
    const ssize_t n = out_ < 0 ? 0 : ::read(out_, chunk, sizeof chunk);
    if (n <= 0) return std::exchange(buffered_, {});
    buffered_.append(chunk, static_cast<size_t>(n));
  }
}

std::string BackgroundRun::ReadRest() {
  std::string out = std::exchange(buffered_, {});
  char chunk[65536];
  for (ssize_t n; out_ >= 0 && (n = ::read(out_, chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<size_t>(n));
  return out;
}

void BackgroundRun::CloseOutput() {
  if (out_ >= 0) ::close(out_);
  out_ = -1;
}

void BackgroundRun::Signal(int signal) {
  // The pid_ > 0 check keeps kill from receiving 0 or -1, which would signal the process group or
  // every permitted process.
  if (pid_ > 0) ::kill(pid_, signal);
}

bool BackgroundRun::Running() {
  if (pid_ <= 0 || status_ != -2) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
  // A process ended by SIGTERM (15) gives 143.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  return false;
}

int BackgroundRun::Wait(int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (Running()) {
    // Polls every 2 ms. Past the deadline the process is killed and reaped with a blocking
    // waitpid, and the result is -1.
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      status_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status_;
}

std::string BackgroundRun::Err() const {
  std::ifstream err(errFile_);
  std::stringstream s;
  s << err.rdbuf();
  return s.str();
}

// getline drops the final line end, so "a\r\nb\n" gives {"a", "b"} and empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace pagewright::testing
