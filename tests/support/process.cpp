/*
 * Starts a program through fork and execv with its three standard streams on pipes. One poll loop
 * then feeds stdinText and collects standard output and error until both reach end of file, so a
 * program writing a lot cannot block on a full pipe. FaultEnv and WithWrapper only shape the
 * environment and argument list beforehand. Inside the loop, Appeared is polled to send the
 * requested signal once a file shows up. After a deadline the program gets SIGKILL, and its exit
 * status is collected only after both output pipes have closed.
 */
#include "tests/support/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace m2test {

namespace {

// Whether the file exists; "dir/name*": whether a name in dir begins so.
bool Appeared(const std::string& pattern) {
  // Without a trailing star the pattern is an exact path. With one, "out/rep*" lists out and
  // matches any entry beginning "rep", and "rep*" alone lists the working folder.
  if (pattern.empty() || pattern.back() != '*') return access(pattern.c_str(), F_OK) == 0;
  std::string::size_type slash = pattern.rfind('/');
  std::string dir = slash == std::string::npos ? "." : pattern.substr(0, slash);
  std::string prefix = pattern.substr(slash == std::string::npos ? 0 : slash + 1);
  prefix.pop_back();
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) found = true;
  }
  closedir(d);
  return found;
}

}  // namespace

std::string ToolPath(const std::string& name) { return std::string(M2_BIN_DIR) + "/" + name; }

std::vector<std::pair<std::string, std::string>> FaultEnv(
    const std::vector<std::pair<std::string, std::string>>& faults) {
  std::vector<std::pair<std::string, std::string>> env = faults;
  // LD_PRELOAD is appended after the caller's pairs, and RunProcess applies pairs in order with
  // overwrite, so it wins over any LD_PRELOAD in faults.
  env.emplace_back("LD_PRELOAD", M2_FAULT_LIBRARY);
  // Sanitizer builds accept a preloaded library that is not their runtime.
  const char* asan = getenv("ASAN_OPTIONS");
  env.emplace_back("ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0");
  return env;
}

// With M2TEST_VALGRIND set, the project's own tools run under Valgrind's
// memcheck, which turns any error it finds into exit code 99.
static std::vector<std::string> WithWrapper(const std::vector<std::string>& argv) {
  const char* valgrind = getenv("M2TEST_VALGRIND");
  if (valgrind == nullptr || *valgrind == 0 || argv.empty()) return argv;
  const std::string bin = std::string(M2_BIN_DIR) + "/";
  // Only programs under the project's bin folder, and only the four named tools, are wrapped;
  // anything else runs as given.
  if (argv[0].compare(0, bin.size(), bin) != 0) return argv;
  std::string tool = argv[0].substr(bin.size());
  if (tool != "tarvik" && tool != "vistrel" && tool != "pellund" && tool != "lumocfg") return argv;
  std::vector<std::string> wrapped = {"/usr/bin/valgrind",
                                      "--quiet",
                                      "--error-exitcode=99",
                                      "--leak-check=full",
                                      "--errors-for-leak-kinds=definite",
                                      "--show-leak-kinds=definite"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

ProcessResult RunProcess(const ProcessSpec& spec) {
  const std::vector<std::string> argv = WithWrapper(spec.argv);
  int inPipe[2], outPipe[2], errPipe[2];
  // O_CLOEXEC keeps every pipe end out of the executed program except the copies that dup2 makes
  // onto 0, 1 and 2, which do not carry the flag.
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // Exit codes 126 and 127 mark the child failing before the program starts: a bad working
    // folder, or an execv that failed.
    if (!spec.cwd.empty() && chdir(spec.cwd.c_str()) != 0) _exit(126);
    // Unsets run before sets, so a name in both lists ends up set.
    for (const auto& name : spec.unsetEnv) unsetenv(name.c_str());
    for (const auto& [name, value] : spec.env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // An ignored SIGPIPE would survive execv, and the parent ignores it below and on later calls,
    // so the child restores the default first.
    signal(SIGPIPE, SIG_DFL);
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent drops the child's ends so that end of file on the output pipes arrives once the
  // child side closes them.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  ProcessResult result;
  std::size_t written = 0;
  int inFd = inPipe[1];
  // With nothing to send and closeStdin set, the program reads end of file at once; with
  // closeStdin false the pipe stays open until the loop ends.
  if (spec.stdinText.empty() && spec.closeStdin) {
    close(inFd);
    inFd = -1;
  }
  int outFd = outPipe[0], errFd = errPipe[0];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(spec.timeoutSeconds);
  bool killed = false;
  bool signalled = false;
  // Writing to a program that already exited then fails with EPIPE instead of killing the test
  // process.
  signal(SIGPIPE, SIG_IGN);
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outFd >= 0) {
      fds[n] = {outFd, POLLIN, 0};
      outIdx = n++;
    }
    if (errFd >= 0) {
      fds[n] = {errFd, POLLIN, 0};
      errIdx = n++;
    }
    if (inFd >= 0 && written < spec.stdinText.size()) {
      fds[n] = {inFd, POLLOUT, 0};
      inIdx = n++;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The program gets SIGKILL once. Each time the deadline then passes, it is moved five seconds
    // on, so the loop keeps draining until the pipes close.
    if (left.count() <= 0) {
      if (!killed) kill(pid, SIGKILL);
      killed = true;
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      continue;
    }
    int waitMs = static_cast<int>(left.count());
    if (!spec.signalWhenExists.empty() && !signalled) {
      if (Appeared(spec.signalWhenExists)) {
        kill(pid, spec.signal);
        signalled = true;
      } else {
        // While the file has not appeared, poll wakes at least every 20 ms so the check repeats
        // even when the program is silent.
        waitMs = std::min(waitMs, 20);
      }
    }
    int rc = poll(fds, static_cast<nfds_t>(n), waitMs);
    // After an interrupted poll the revents are not valid, so the round starts over.
    if (rc < 0 && errno == EINTR) continue;
    char buf[65536];
    auto drain = [&](int& fd, int idx, std::string& into) {
      // POLLHUP and POLLERR also lead to a read, which returns 0 or fails and closes the end; that
      // is the only way a pipe gets closed.
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) into.append(buf, static_cast<std::size_t>(got));
      else if (got == 0 || errno != EINTR) {
        close(fd);
        fd = -1;
      }
    };
    drain(outFd, outIdx, result.out);
    drain(errFd, errIdx, result.err);
    if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
      // Writes may be partial; written keeps the offset so the next round resumes there.
      ssize_t put = write(inFd, spec.stdinText.data() + written, spec.stdinText.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      // A write error other than an interruption, such as EPIPE from a program that stopped
      // reading, counts the input as sent, so it is no longer offered to poll.
      if (put < 0 && errno != EINTR && errno != EAGAIN) written = spec.stdinText.size();
      if (written >= spec.stdinText.size() && spec.closeStdin) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  int status = 0;
  // The loop retries on EINTR so the child is reaped.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program ended by a signal reports 128 + signal, e.g. 137 after the timeout's SIGKILL.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
  if (killed) result.err += "\n[test: killed after timeout]";
  return result;
}

}  // namespace m2test
