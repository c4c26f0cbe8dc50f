// The measuring and the statistics of scripts/soak.sh and scripts/bench.sh,
// so that the scripts stay glue. A Linux program (it reads /proc): it
// measures the Unix processes that Wine runs our programs in, which Wine's
// own figures leave out.
//
//   figures pid-of WINPATH [WORD]     Unix PID of the program of $WINEPREFIX whose
//                                     command line starts with WINPATH (and holds
//                                     WORD: one instance among several)
//   figures watch SECONDS PID...      per PID over SECONDS: CPU ms and context
//                                     switches summed over its threads, VmRSS at
//                                     the end, switches by thread
//   figures stat FILE NAME            n, median, min, max and sum of NAME's values in FILE
//   figures times FILE NAME K         K times NAME's median, a whole number (what K
//                                     runs of that median would take)
//   figures rate FILE NAME SECONDS    NAME's median a second over SECONDS, one decimal
//   figures compare FILE LABEL UNIT OURS FLOOR
//                                     one row: medians, ranges and their ratio
//   figures ms-between FROM TO        milliseconds from one local time of day
//                                     (HH:MM:SS.mmm) to a later one
//   figures log CYCLES MESSAGE...     the day's log (UTF-8 on stdin): lines,
//                                     malformed lines, and how many of each
//                                     MESSAGE fall short of CYCLES ("#handle":
//                                     a number alone)
//
// A figures FILE holds one figure a line: "<name> <value>", the name may have
// blanks, the value is the last word. Output is "key=value" words.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Usage() {
    std::cerr
        << "usage: figures pid-of WINPATH [WORD] | watch SECONDS PID... | stat FILE NAME |\n"
           "       times FILE NAME K | rate FILE NAME SECONDS | compare FILE LABEL UNIT OURS FLOOR |\n"
           "       ms-between FROM TO | log CYCLES MESSAGE...\n";
    std::exit(2);
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The NUL-separated words of /proc/<pid>/cmdline or environ.
std::vector<std::string> Words(const fs::path& path) {
    std::vector<std::string> words;
    std::istringstream in(ReadAll(path));
    for (std::string w; std::getline(in, w, '\0');) words.push_back(w);
    return words;
}

int PidOf(const std::string& winPath, const std::string& word) {
    const char* prefix = std::getenv("WINEPREFIX");
    if (!prefix) {
        std::cerr << "figures: WINEPREFIX is not set\n";
        return 1;
    }
    const std::string ours = std::string("WINEPREFIX=") + prefix;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto args = Words(entry.path() / "cmdline");
        if (args.empty() || args[0] != winPath) continue;
        if (!word.empty() && std::find(args.begin() + 1, args.end(), word) == args.end()) continue;
        const auto env = Words(entry.path() / "environ");
        if (std::find(env.begin(), env.end(), ours) == env.end()) continue;
        std::cout << pid << "\n";
        return 0;
    }
    return 1;
}

struct ThreadFigures {
    std::string name;
    double cpuMs = 0;
    long long switches = 0;
};

// /proc/<pid>/task/*/sched: sum_exec_runtime is exact where the 10 ms tick
// of /proc/<pid>/stat is not.
std::map<std::string, ThreadFigures> Threads(const std::string& pid) {
    std::map<std::string, ThreadFigures> threads;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / pid / "task", ec)) {
        ThreadFigures t;
        t.name = ReadAll(task.path() / "comm");
        if (!t.name.empty() && t.name.back() == '\n') t.name.pop_back();
        std::istringstream sched(ReadAll(task.path() / "sched"));
        for (std::string line; std::getline(sched, line);) {
            std::istringstream words(line);
            std::string key, colon, value;
            words >> key >> colon >> value;
            if (key == "se.sum_exec_runtime") t.cpuMs = std::atof(value.c_str());
            if (key == "nr_switches") t.switches = std::atoll(value.c_str());
        }
        threads[task.path().filename().string()] = t;
    }
    return threads;
}

long long RssKb(const std::string& pid) {
    std::istringstream status(ReadAll(fs::path("/proc") / pid / "status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
    return 0;
}

int Watch(double seconds, const std::vector<std::string>& pids) {
    std::vector<std::map<std::string, ThreadFigures>> before;
    for (const auto& pid : pids) before.push_back(Threads(pid));
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    for (size_t i = 0; i < pids.size(); ++i) {
        double cpu = 0;
        long long switches = 0;
        std::string byThread;
        for (const auto& [tid, t] : Threads(pids[i])) {
            const auto was = before[i].find(tid);
            const ThreadFigures start = was == before[i].end() ? ThreadFigures{} : was->second;
            cpu += t.cpuMs - start.cpuMs;
            switches += t.switches - start.switches;
            byThread += (byThread.empty() ? "" : ",") + t.name + ":" +
                        std::to_string(t.switches - start.switches);
        }
        std::printf("pid=%s cpu_ms=%.3f switches=%lld rss_kb=%lld threads=%s\n", pids[i].c_str(), cpu,
                    switches, RssKb(pids[i]), byThread.c_str());
    }
    return 0;
}

std::vector<double> Values(const std::string& file, const std::string& name) {
    std::vector<double> values;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const auto blank = line.find_last_of(' ');
        if (blank == std::string::npos || line.substr(0, blank) != name) continue;
        values.push_back(std::atof(line.c_str() + blank + 1));
    }
    std::sort(values.begin(), values.end());
    return values;
}

std::string Number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// The median of an even count is the lower middle: a figure that was measured.
std::string Median(const std::vector<double>& v) {
    return v.empty() ? "-" : Number(v[(v.size() - 1) / 2]);
}
std::string Range(const std::vector<double>& v) {
    return v.empty() ? "-" : Number(v.front()) + "-" + Number(v.back());
}

int Stat(const std::string& file, const std::string& name) {
    const auto v = Values(file, name);
    double sum = 0;
    for (const double x : v) sum += x;
    std::cout << "n=" << v.size() << " median=" << Median(v)
              << " min=" << (v.empty() ? "-" : Number(v.front()))
              << " max=" << (v.empty() ? "-" : Number(v.back())) << " sum=" << Number(sum) << "\n";
    return 0;
}

// The median as a number; 0 for none, as the scripts' sums took it.
double MedianValue(const std::vector<double>& v) { return v.empty() ? 0 : v[(v.size() - 1) / 2]; }

int Times(const std::string& file, const std::string& name, double k) {
    std::printf("%.0f\n", MedianValue(Values(file, name)) * k);
    return 0;
}

int Rate(const std::string& file, const std::string& name, double seconds) {
    if (seconds <= 0) Usage();
    std::printf("%.1f\n", MedianValue(Values(file, name)) / seconds);
    return 0;
}

// HH:MM:SS.mmm as milliseconds since midnight; -1 when it is not one.
long long MsOfDay(const std::string& time) {
    static const std::regex shape(R"(^([0-9]{1,2}):([0-9]{2}):([0-9]{2})\.([0-9]{1,3})$)");
    std::smatch m;
    if (!std::regex_match(time, m, shape)) return -1;
    return ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000 +
           std::stoll(m[4]);
}

int MsBetween(const std::string& from, const std::string& to) {
    const long long a = MsOfDay(from), b = MsOfDay(to);
    if (a < 0 || b < 0) {
        std::cerr << "figures: not a time of day HH:MM:SS.mmm: " << (a < 0 ? from : to) << "\n";
        return 2;
    }
    constexpr long long kDayMs = 24LL * 60 * 60 * 1000;
    std::printf("%lld\n", (b - a + kDayMs) % kDayMs);  // across midnight too
    return 0;
}

int Compare(const std::string& file, const std::string& label, const std::string& unit,
            const std::string& oursName, const std::string& floorName) {
    const auto ours = Values(file, oursName);
    const auto floor = Values(file, floorName);
    std::string ratio = "-";
    if (!ours.empty() && !floor.empty() && floor[(floor.size() - 1) / 2] > 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f",
                      ours[(ours.size() - 1) / 2] / floor[(floor.size() - 1) / 2]);
        ratio = text;
    }
    std::printf("  %-34s %10s %-4s (%s)   floor %8s %-4s (%s)   ratio %s\n", label.c_str(),
                Median(ours).c_str(), unit.c_str(), Range(ours).c_str(), Median(floor).c_str(),
                unit.c_str(), Range(floor).c_str(), ratio.c_str());
    return 0;
}

int Log(long long cycles, const std::vector<std::string>& messages) {
    static const std::regex line(R"(^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} : (.+)$)");
    static const std::regex number("^[0-9]+$");
    std::map<std::string, long long> counts;
    long long lines = 0, malformed = 0;
    for (std::string text; std::getline(std::cin, text);) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        ++lines;
        std::smatch m;
        if (!std::regex_match(text, m, line)) {
            ++malformed;
            continue;
        }
        const std::string message = m[1];
        ++counts[std::regex_match(message, number) ? std::string("#handle") : message];
    }
    long long missing = 0;
    for (const auto& message : messages) missing += std::max(0LL, cycles - counts[message]);
    std::cout << "lines=" << lines << " missing=" << missing << " malformed=" << malformed << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    if ((a.size() == 2 || a.size() == 3) && a[0] == "pid-of")
        return PidOf(a[1], a.size() == 3 ? a[2] : "");
    if (a.size() >= 3 && a[0] == "watch")
        return Watch(std::atof(a[1].c_str()), {a.begin() + 2, a.end()});
    if (a.size() == 3 && a[0] == "stat") return Stat(a[1], a[2]);
    if (a.size() == 4 && a[0] == "times") return Times(a[1], a[2], std::atof(a[3].c_str()));
    if (a.size() == 4 && a[0] == "rate") return Rate(a[1], a[2], std::atof(a[3].c_str()));
    if (a.size() == 3 && a[0] == "ms-between") return MsBetween(a[1], a[2]);
    if (a.size() == 6 && a[0] == "compare") return Compare(a[1], a[2], a[3], a[4], a[5]);
    if (a.size() >= 2 && a[0] == "log") return Log(std::atoll(a[1].c_str()), {a.begin() + 2, a.end()});
    Usage();
}
