// Measures the logger's control loop against the UE9 simulator: cycles per
// second, the spread of the cycle period, and the CPU time the loop costs.
// Usage: control_loop_bench [seconds] [simulator latency in microseconds]

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "LabjackThread.h"
#include "ToolOptions.h"

namespace {

// Builds a path to a program in this executable's directory, read from /proc/self/exe. If readlink
// fails, `self` is empty, rfind gives npos, npos + 1 wraps to 0, and only the bare name is
// returned.
std::string besideThisProgram(const std::string& name) {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self(path, n > 0 ? static_cast<size_t>(n) : 0);
    return self.substr(0, self.rfind('/') + 1) + name;
}

// Forks and execs ue9sim with fixed analog input voltages, the timing file and the reply latency.
// The child exits with 127 if exec fails; the parent gets the child's pid.
pid_t startSimulator(const std::string& timing, const char* latency) {
    const std::string binary = besideThisProgram("ue9sim");
    const pid_t pid = fork();
    if (pid == 0) {
        execl(binary.c_str(), binary.c_str(), "--timing", timing.c_str(), "--ain", "0,1.6,2.6,1.2,0.9,1.1",
              "--latency-us", latency, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// User plus system CPU time of this whole process, all threads included, in seconds.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Nearest rank without interpolation, at index floor(p·(n−1)). With 10 periods, p=0.5 picks index
// 4 and p=1 picks the maximum. The copy is sorted, so the caller's order is untouched.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * (values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 30.0;
    uint32_t latencyMicroseconds = 1100;
    ToolOptions command("control_loop_bench",
                        "Runs the control loop against ue9sim and prints cycles per second, the cycle period's\n"
                        "median, 99th percentile and maximum, and the loop's CPU time.");
    command.Real("seconds", seconds, 0.001, 86400, "how long to run (default 30)");
    command.Whole("latency", latencyMicroseconds, 0, 1000000,
                  "the simulator's reply delay in microseconds (default 1100)");
    const int status = command.Parse(argc, argv);
    if (status >= 0) return status;
    const std::string latencyText = std::to_string(latencyMicroseconds);
    const char* latency = latencyText.c_str();
    // The process id in the name keeps two benches running at once from sharing a timing file.
    const std::string timing = "/tmp/control_loop_bench." + std::to_string(getpid());

    const pid_t simulator = startSimulator(timing, latency);
    // Gives the simulator half a second to start before the loop does.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    static LabjackThread& loop = *new LabjackThread(true);
    // CPU time is taken as a difference, so the setup above is excluded.
    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    loop.Start(nullptr);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    loop.Stop();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuBefore;

    // The timing file is read only after the simulator has been stopped and reaped.
    kill(simulator, SIGTERM);
    waitpid(simulator, nullptr, 0);
    std::ifstream in(timing);
    std::vector<double> stamps;
    // The stamps are in microseconds, going by the conversions below: /1000 for milliseconds and
    // /1e6 for seconds.
    for (double t; in >> t;) stamps.push_back(t);
    (void)std::remove(timing.c_str());  // a stale file in /tmp is harmless
    if (stamps.size() < 3) {
        std::cerr << "control_loop_bench: too few cycles measured\n";
        return 1;
    }
    std::vector<double> periods;
    // For example, stamps 0 and 9524 give a period of 9.524 ms.
    for (size_t k = 1; k < stamps.size(); ++k) periods.push_back((stamps[k] - stamps[k - 1]) / 1000.0);
    // Intervals divided by the span in seconds: 1051 stamps over 10 s give 105.0 cycles per
    // second.
    const double rate = (stamps.size() - 1) / ((stamps.back() - stamps.front()) / 1e6);

    std::printf("simulator latency      %s us per reply\n", latency);
    std::printf("cycles                 %zu in %.1f s\n", stamps.size(), wall);
    // The deviation from 105 cycles per second: 104 gives -1.0 %.
    std::printf("cycles per second      %.2f (target 105, %+.1f %%)\n", rate, (rate / 105.0 - 1) * 100);
    std::printf("cycle period median    %.3f ms\n", percentile(periods, 0.5));
    std::printf("cycle period p99       %.3f ms\n", percentile(periods, 0.99));
    std::printf("cycle period max       %.3f ms\n", percentile(periods, 1.0));
    // CPU time over wall time; with several busy threads this can exceed 100 %.
    std::printf("CPU time of the loop   %.2f %% of one core\n", cpu / wall * 100);
    return 0;
}
