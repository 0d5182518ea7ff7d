// A helper process under test, spoken to through pipes: lines in, lines out,
// standard error kept apart. Every wait has a deadline and says whether it
// ran out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tavrin::testing {

class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes all of `bytes`, reading the child's output meanwhile whenever it
  // stops taking input, so a child that waits for its replies to be read
  // cannot block the write.
  void write(const std::string& bytes);
  // Writes what the input pipe takes now, without waiting; the bytes taken.
  std::size_t offer(std::string_view bytes);
  void writeLine(const std::string& line) { write(line + "\n"); }
  void closeInput();

  // The next output line without its line feed; absent when none came in time
  // or the output ended.
  std::optional<std::string> readLine(double timeoutSeconds = 5);
  // The exit status once the child has ended; absent when it still runs at the deadline.
  std::optional<int> waitForExit(double timeoutSeconds = 5);
  // Everything the child wrote to standard error (read after it has ended).
  std::string standardError();

  pid_t pid() const { return pid_; }

 private:
  bool readAvailableOutput();

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  std::string pending_;
  std::size_t consumed_ = 0;  // bytes of pending_ already returned as lines
  bool exited_ = false;
  int status_ = 0;
};

// The path of a program built next to the tests.
std::string builtProgram(const std::string& name);
// Writes `contents` to a new temporary file and returns its path.
std::string temporaryFile(const std::string& contents);

}  // namespace tavrin::testing
