// Runs the built pagewright binary and captures what it prints.
#ifndef PAGEWRIGHT_TESTS_SUPPORT_CLI_RUNNER_H_
#define PAGEWRIGHT_TESTS_SUPPORT_CLI_RUNNER_H_

#include <string>
#include <vector>

namespace pagewright::testing {

struct CommandRun {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `pagewright ARGS` (ARGS already quoted for the shell) from
// `workingDir` (the build's bin folder when empty). With a time limit the
// run is killed after that many seconds (exit code 137), so that a run that
// would hang fails instead.
CommandRun RunPagewright(const std::string& args, const std::string& workingDir = "", int timeLimitSeconds = 0);

std::vector<std::string> SplitLines(const std::string& text);

// `pagewright ARGS` running beside the test, which reads its standard
// output through a pipe as it comes, can stop reading, send it signals and
// wait for it; its standard error goes to a file.
class BackgroundRun {
 public:
  BackgroundRun(const std::string& args, const std::string& workingDir = "");
  ~BackgroundRun();  // kills the process if it still runs
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // The next line of standard output, without its line end; empty at its
  // end.
  std::string ReadLine();
  // Everything standard output still gives.
  std::string ReadRest();
  // Closes the test's end of the pipe: the process's writes then fail.
  void CloseOutput();
  void Signal(int signal);
  // Whether the process has not ended yet.
  bool Running();
  // Waits for the end (at most `seconds`, then kills it): the exit status,
  // 128 + the signal that ended it, or -1 when it had to be killed.
  int Wait(int seconds = 60);
  std::string Err() const;

 private:
  int pid_ = -1;
  int out_ = -1;
  std::string buffered_;
  std::string errFile_;
  int status_ = -2;  // -2 while running
};

// Quotes one argument for the shell.
std::string ShellQuote(const std::string& arg);

}  // namespace pagewright::testing

#endif  // PAGEWRIGHT_TESTS_SUPPORT_CLI_RUNNER_H_
