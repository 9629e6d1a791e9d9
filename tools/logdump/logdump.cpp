// Reads what the logger recorded, from data files or from its live
// datagrams: verifies the records, prints them as CSV, or summarises them.
// Exit status: 0 when all is well, 1 when the records have faults, 2 when
// the input cannot be read or the command line is wrong.

#include <getopt.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "DataDirectory.h"
#include "RecordCheck.h"
#include "RecordCsv.h"
#include "RecordFile.h"
#include "RecordSummary.h"
#include "StopSignals.h"
#include "UdpReceiver.h"

namespace {

const int Faults = 1;
const int BadInput = 2;

const char* const Usage =
    "Usage: logdump [options] <data directory | run directory | data file>...\n"
    "       logdump [options] --udp PORT\n"
    "  --verify          check for partial records, gaps in the sequence numbers, time going back\n"
    "                    and, with --max-size, data files over the size limit\n"
    "  --max-size BYTES  size limit of one data file\n"
    "  --summary         records, time span, sample rate, gaps, time under each controller and\n"
    "                    latching state, mean and peak rectified power\n"
    "  --csv             one header row, then one row per record\n"
    "  --columns A,B,... only these columns (implies --csv)\n"
    "  --list-columns    print the column names and exit\n"
    "  --udp PORT        decode live datagrams from this UDP port (0: any free port, which is\n"
    "                    shown on standard error) until the logger's end datagram, SIGINT or SIGTERM\n"
    "  --bind ADDRESS    address to receive on (default 0.0.0.0)\n"
    "  --count N         with --udp: stop after N records\n"
    "  --idle SECONDS    with --udp: stop after this long without a datagram\n"
    "Without --verify, --summary or --csv, logdump verifies and summarises. With --csv, the\n"
    "verification and summary go to standard error, as do the faults found without --verify.\n"
    "Exit status: 0 all is well, 1 the records have faults, 2 the input cannot be read or the\n"
    "command line is wrong.\n";

struct Options {
    bool verify = false, summary = false, csv = false, listColumns = false;
    std::vector<std::string> columns = RecordCsv::AllColumns();
    uint64_t maxSize = 0;
    std::optional<uint16_t> udpPort;
    std::string bindAddress = "0.0.0.0";
    uint64_t count = 0;
    double idle = 0;
    std::vector<std::string> paths;
};

uint64_t whole(const char* text, uint64_t maximum) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || value > maximum)
        throw std::invalid_argument(std::string("not a valid number: ") + text);
    return value;
}

double seconds(const char* text) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(value > 0))
        throw std::invalid_argument(std::string("not a positive number of seconds: ") + text);
    return value;
}

std::vector<std::string> columnList(const std::string& text) {
    std::vector<std::string> names;
    std::istringstream in(text);
    std::string name;
    while (std::getline(in, name, ',')) names.push_back(name);
    if (names.empty()) throw std::invalid_argument("--columns needs at least one column");
    return names;
}

Options parse(int argc, char** argv) {
    enum { Verify = 1, MaxSize, Summary, Csv, Columns, ListColumns, Udp, Bind, Count, Idle };
    static const option Long[] = {{"verify", no_argument, nullptr, Verify},
                                  {"max-size", required_argument, nullptr, MaxSize},
                                  {"summary", no_argument, nullptr, Summary},
                                  {"csv", no_argument, nullptr, Csv},
                                  {"columns", required_argument, nullptr, Columns},
                                  {"list-columns", no_argument, nullptr, ListColumns},
                                  {"udp", required_argument, nullptr, Udp},
                                  {"bind", required_argument, nullptr, Bind},
                                  {"count", required_argument, nullptr, Count},
                                  {"idle", required_argument, nullptr, Idle},
                                  {nullptr, 0, nullptr, 0}};
    Options o;
    opterr = 0;
    int c;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): options are read before any thread starts
    while ((c = getopt_long(argc, argv, "", Long, nullptr)) != -1) {
        switch (c) {
            case Verify: o.verify = true; break;
            case MaxSize: o.maxSize = whole(optarg, UINT32_MAX); break;
            case Summary: o.summary = true; break;
            case Csv: o.csv = true; break;
            case Columns:
                o.columns = columnList(optarg);
                o.csv = true;
                break;
            case ListColumns: o.listColumns = true; break;
            case Udp: o.udpPort = static_cast<uint16_t>(whole(optarg, 65535)); break;
            case Bind: o.bindAddress = optarg; break;
            case Count: o.count = whole(optarg, UINT64_MAX); break;
            case Idle: o.idle = seconds(optarg); break;
            default: throw std::invalid_argument(std::string("unknown option: ") + argv[optind - 1]);
        }
    }
    o.paths.assign(argv + optind, argv + argc);
    if (o.listColumns) return o;
    if (o.udpPort && !o.paths.empty()) throw std::invalid_argument("--udp reads no files");
    if (!o.udpPort && o.paths.empty()) throw std::invalid_argument("nothing to read");
    if (!o.verify && !o.summary && !o.csv) o.verify = o.summary = true;
    return o;
}

// One pass over the records, whatever their source.
class Dump {
public:
    explicit Dump(const Options& o)
        : _options(o),
          _csv(o.columns),
          _report(o.csv ? std::cerr : std::cout),
          _check(o.verify ? _report : std::cerr, o.maxSize) {
        if (_options.csv) _csv.Header(std::cout);
    }

    void StartRun() {
        _check.StartRun();
        _summary.StartRun();
    }
    RecordCheck& Check() { return _check; }
    void Add(const std::string& where, const LogEntryRep& record) {
        _check.CheckRecord(where, record);
        _summary.Add(record);
        if (_options.csv) _csv.Row(std::cout, record);
    }
    int Finish() {
        std::cout.flush();
        if (_options.verify) _check.Report(_report);
        if (_options.summary) _summary.Report(_report, _check);
        return _check.Passed() ? 0 : Faults;
    }

private:
    const Options& _options;
    RecordCsv _csv;
    std::ostream& _report;
    RecordCheck _check;
    RecordSummary _summary;
};

// Every input is looked at before anything is printed, so bad input gets
// its message alone.
std::vector<DataFile> selectFiles(const std::vector<std::string>& paths) {
    std::vector<DataFile> files;
    for (const std::string& path : paths) {
        for (const DataFile& file : DataDirectory::Select(path)) {
            std::string reason;
            if (!RecordFile::IsDataFile(file.path, reason))
                throw std::runtime_error(file.name + " is not a data file (" + reason + ")");
            files.push_back(file);
        }
    }
    return files;
}

int dumpFiles(const Options& o) {
    const std::vector<DataFile> files = selectFiles(o.paths);
    Dump dump(o);
    std::string run;
    for (const DataFile& file : files) {
        if (&file == &files.front() || file.run != run) dump.StartRun();
        run = file.run;
        const RecordFile content(file.path);
        const bool lastOfRun = &file == &files.back() || (&file + 1)->run != file.run;
        dump.Check().CheckFile(file.name, content, lastOfRun);
        for (const LogEntryRep& record : content.Records()) dump.Add(file.name, record);
    }
    return dump.Finish();
}

int dumpDatagrams(const Options& o) {
    const std::atomic<bool>& stop = StopSignals::Install();
    UdpReceiver receiver(*o.udpPort, o.bindAddress);
    std::cerr << "logdump: receiving on " << o.bindAddress << ':' << receiver.Port() << std::endl;
    Dump dump(o);
    dump.StartRun();
    uint64_t datagrams = 0, records = 0;
    double quiet = 0;
    const double slice = 0.1;  // s, so a stop request is seen soon
    while (!stop && (o.count == 0 || records < o.count) && (o.idle == 0 || quiet < o.idle)) {
        const std::optional<std::string> datagram = receiver.Receive(slice);
        if (!datagram) {
            quiet += slice;
            continue;
        }
        quiet = 0;
        // The logger ends its broadcast with an empty datagram.
        if (datagram->empty()) break;
        const std::string where = "datagram " + std::to_string(++datagrams);
        dump.Check().CheckDatagram(where, datagram->size());
        if (datagram->size() != sizeof(LogEntryRep)) continue;
        LogEntryRep record;
        std::memcpy(static_cast<void*>(&record), datagram->data(), sizeof record);
        dump.Add(where, record);
        ++records;
        std::cout.flush();
    }
    return dump.Finish();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parse(argc, argv);
        if (options.listColumns) {
            for (const std::string& name : RecordCsv::AllColumns()) std::cout << name << '\n';
            return 0;
        }
        RecordCsv validated(options.columns);
    } catch (const std::exception& e) {
        std::cerr << "logdump: " << e.what() << '\n' << Usage;
        return BadInput;
    }
    try {
        return options.udpPort ? dumpDatagrams(options) : dumpFiles(options);
    } catch (const std::exception& e) {
        std::cerr << "logdump: " << e.what() << std::endl;
        return BadInput;
    }
}
