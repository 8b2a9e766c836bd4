// m2bench-time: runs several commands round-robin, RUNS times each after one
// warm-up run, and prints for each its median wall time and the largest peak
// memory (maximum resident set) of its runs.
//
// Usage: m2bench-time RUNS NAME [@DIR] CMD ARGS... :: NAME [@DIR] CMD ARGS... :: ...
// (@DIR: the command runs in that folder)
// Output: one line per command: NAME MEDIAN_MS MIN_MS MAX_RSS_KB MEDIAN_CPU_MS
// (CPU: user and system time of the process, which a busy machine disturbs
// less than the wall time).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Command {
  std::string name;
  std::string dir;
  std::vector<std::string> argv;
  std::vector<double> ms;
  std::vector<double> cpuMs;
  long maxRssKb = 0;
};

bool RunOnce(Command& c, bool record) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (!c.dir.empty() && chdir(c.dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (auto& a : c.argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "m2bench-time: %s failed (status %d)\n", c.name.c_str(), status);
    return false;
  }
  if (record) {
    c.ms.push_back(ms);
    auto toMs = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
    };
    c.cpuMs.push_back(toMs(usage.ru_utime) + toMs(usage.ru_stime));
    c.maxRssKb = std::max(c.maxRssKb, usage.ru_maxrss);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: m2bench-time RUNS NAME CMD ARGS... :: NAME CMD ARGS... ...\n");
    return 2;
  }
  int runs = std::atoi(argv[1]);
  std::vector<Command> commands;
  for (int i = 2; i < argc;) {
    Command c;
    c.name = argv[i++];
    if (i < argc && argv[i][0] == '@') c.dir = argv[i++] + 1;
    while (i < argc && std::string(argv[i]) != "::") c.argv.emplace_back(argv[i++]);
    ++i;
    commands.push_back(std::move(c));
  }
  for (auto& c : commands)
    if (!RunOnce(c, false)) return 1;
  for (int r = 0; r < runs; ++r)
    for (auto& c : commands)
      if (!RunOnce(c, true)) return 1;
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  for (auto& c : commands) {
    double wall = median(c.ms);
    double cpu = median(c.cpuMs);
    std::printf("%s %.2f %.2f %ld %.2f\n", c.name.c_str(), wall, c.ms.front(), c.maxRssKb, cpu);
  }
  return 0;
}
