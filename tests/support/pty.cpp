/*
 * Runs a program as the session leader of a fresh pseudo-terminal and keeps everything it prints
 * in screen_, read from the master side. Reading happens only inside WaitFor, Drain and Wait,
 * through ReadAvailable, so Screen grows only while one of those runs. WaitFor moves consumed_
 * past each match, so successive waits search in order and the same prompt is not found twice.
 * Wait reaps the child and caches exitCode_, which Signal and the destructor check before sending
 * a signal.
 */
#include "tests/support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

namespace m2test {

PtyProcess::PtyProcess(const std::vector<std::string>& argv, const std::string& cwd, int rows, int columns) {
  // A cooked terminal as a shell leaves it: line editing, echo, signals.
  termios settings{};
  settings.c_iflag = ICRNL | IXON;
  settings.c_oflag = OPOST | ONLCR;
  settings.c_cflag = CS8 | CREAD;
  settings.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
  settings.c_cc[VINTR] = 0x03;
  settings.c_cc[VQUIT] = 0x1C;
  settings.c_cc[VSUSP] = 0x1A;
  settings.c_cc[VERASE] = 0x7F;
  settings.c_cc[VEOF] = 0x04;
  settings.c_cc[VMIN] = 1;
  cfsetspeed(&settings, B38400);
  // winsize takes rows first, then columns.
  winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  if (openpty(&master_, &slave_, nullptr, &settings, &size) != 0) throw std::runtime_error("openpty failed");
  // Close-on-exec keeps both raw descriptors out of the program; the slave reaches it only as the
  // standard streams that dup2 creates.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // setsid leaves the test's session so that TIOCSCTTY can make the pseudo-terminal the
    // controlling terminal, which lets the VINTR byte typed by Send raise SIGINT in the program.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    // Default SIGINT and SIGPIPE undo any ignored disposition that the test process would
    // otherwise pass through execv.
    signal(SIGINT, SIG_DFL);
    // A hang-up then shows as the end of the input rather than a signal.
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_DFL);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
}

PtyProcess::~PtyProcess() {
  if (pid_ > 0 && exitCode_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void PtyProcess::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("write to terminal failed");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtyProcess::ReadAvailable(int timeoutMs) {
  if (master_ < 0) return;
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return;
  char buf[4096];
  // One read of at most 4096 bytes per call; callers loop for more.
  ssize_t n = read(master_, buf, sizeof buf);
  if (n > 0) screen_.append(buf, static_cast<std::size_t>(n));
}

bool PtyProcess::WaitFor(std::string_view text, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    std::size_t at = screen_.find(text, consumed_);
    if (at != std::string::npos) {
      // Later searches start after this match, so waiting twice for "> " needs two prompts on the
      // screen.
      consumed_ = at + text.size();
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Reads in slices of at most 100 ms so the deadline is checked between them.
    ReadAvailable(static_cast<int>(std::min<long long>(left.count(), 100)));
  }
}

void PtyProcess::Drain(double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) ReadAvailable(10);
}

termios PtyProcess::Settings() const {
  termios t{};
  // Read from the slave side, which the test holds open, so changes the program makes to echo or
  // canonical mode show here.
  tcgetattr(slave_, &t);
  return t;
}

void PtyProcess::Signal(int signal) {
  // After Wait has reaped the program, its pid may belong to another process, so no signal is
  // sent.
  if (pid_ > 0 && exitCode_ < 0) kill(pid_, signal);
}

void PtyProcess::HangUp() {
  if (master_ >= 0) close(master_);
  master_ = -1;
  if (slave_ >= 0) close(slave_);
  slave_ = -1;
}

int PtyProcess::Wait(double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (exitCode_ < 0) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // For example, a program ended by SIGINT (signal 2) yields 130.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    // Output keeps being read while waiting, so a program blocked on a full terminal buffer can
    // still finish.
    if (master_ >= 0) ReadAvailable(10);
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A short drain picks up output still queued in the terminal after the exit.
  Drain(0.05);
  return exitCode_;
}

}  // namespace m2test
