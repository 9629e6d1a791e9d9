// Reads what the logger recorded, from data files or from its live
// datagrams: verifies the records, prints them as CSV, summarises them,
// exports them to netCDF, or sends them again as the logger broadcast them.
// Exit status: 0 when all is well, 1 when the records have faults or files
// in the directories had to be skipped, 2 when the input cannot be read or
// the command line is wrong.

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "DataDirectory.h"
#include "LiveView.h"
#include "NetcdfExport.h"
#include "RecordCheck.h"
#include "RecordCsv.h"
#include "RecordFile.h"
#include "Packer.h"
#include "RecordSummary.h"
#include "Replay.h"
#include "StopSignals.h"
#include "TimeSteps.h"
#include "ToolOptions.h"
#include "UdpReceiver.h"

namespace {

// Exit status for faults in the records or skipped files.
const int Faults = 1;
// Exit status for unreadable input or a wrong command line.
const int BadInput = 2;

// The --help text handed to ToolOptions.
const char* const Description =
    "Reads what the logger recorded, from data directories, run directories or data files, or from its\n"
    "live datagrams. Without --verify, --summary, --csv or --netcdf it verifies and summarises.\n"
    "With --csv, the verification and summary go to standard error, as do the faults found without\n"
    "--verify. Time holes (steps over three median sample periods) are reported but are no fault.\n"
    "Times for --from and --to: 2026-01-01T12:00:00Z (fractions allowed) or seconds since 1970.\n"
    "In a directory only regular files named as the logger names data files are read; anything\n"
    "else named D..., a run without data files and a link to a directory read already are\n"
    "reported and skipped, and every other run is still read.\n"
    "Exit status: 0 all is well, 1 the records have faults or something was skipped, 2 the input\n"
    "cannot be read or the command line is wrong.";

// The options as parsed; validate() fills in the columns and turns on verify, summary and follow
// where the combination implies them.
struct Options {
    bool verify = false, summary = false, csv = false, listColumns = false, raw = false, holes = false;
    std::string columnText;
    std::vector<std::string> columns;
    uint64_t maxSize = 0;
    // Empty when --udp was not given; a given 0 asks for any free port.
    std::optional<uint16_t> udpPort;
    std::string bindAddress = "0.0.0.0";
    // 0 means no record limit: the receive loop tests count == 0.
    uint64_t count = 0;
    // 0 means no idle limit, tested the same way.
    double idle = 0;
    bool follow = false;
    std::string netcdf;
    bool replay = false;
    std::string destination;  // replay: dotted address
    uint16_t destinationPort = 0;
    double rate = 1;
    std::optional<TimeStamp> from, to;
    std::vector<std::string> paths;
    LiveSettings live;
    bool pack = false;
    int level = Packer::DefaultLevel;
    std::string keepFree;  // empty: nothing is ever removed
};

// "2026-01-01T12:00:00.25Z" (UTC; the Z may be left out) or seconds since 1970.
TimeStamp timeOption(const std::string& text) {
    // Tries the calendar form first, then plain seconds; anything else throws.
    tm utc{};
    const char* rest = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &utc);
    if (rest != nullptr) {
        int32_t micro = 0, digits = 0;
        if (*rest == '.') {
            // Only the first six fraction digits count and the rest are skipped: ".25" leaves
            // micro at 25, which is padded to 250000 µs, and ".1234567" gives 123456.
            for (++rest; std::isdigit(static_cast<unsigned char>(*rest)); ++rest, ++digits) {
                if (digits < 6) micro = micro * 10 + (*rest - '0');
            }
            for (int k = digits; k < 6; ++k) micro *= 10;
        }
        if (*rest == 'Z') ++rest;
        // The whole text must be used, and a dot with no digits after it is refused: "12:00:00."
        // fails here and again as a number, so it throws. timegm reads the fields as UTC.
        if (*rest == '\0' && (digits > 0 || rest[-1] != '.')) return TimeStamp(static_cast<int32_t>(timegm(&utc)), micro);
    }
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // Seconds must lie from 0 up to just below 2^31, the range of the int32_t seconds used by the
    // calendar form; "1.7e9" is accepted.
    if (end != text.c_str() && *end == '\0' && seconds >= 0 && seconds < 2147483647.0) return TimeStamp(seconds);
    throw std::invalid_argument("not a time: '" + text + "' (2026-01-01T12:00:00Z or seconds since 1970)");
}

// The options as given; what they mean together is checked after.
int parse(int argc, char** argv, Options& o) {
    ToolOptions tool("logdump", Description);
    tool.Flag("--verify", o.verify,
                 "check for partial records, gaps in the sequence numbers, time going back, holes in time and,\n"
                 "with --max-size, data files over the size limit");
    tool.Flag("--holes", o.holes, "list each time hole (else one line counts them: longest, total)");
    tool.Whole("--max-size", o.maxSize, 0, UINT32_MAX, "size limit of one data file, bytes");
    tool.Flag("--summary", o.summary,
                 "records, time span, sample rate, gaps, time holes, time under each controller and latching\n"
                 "state, mean and peak rectified power, position and piston range");
    tool.Flag("--csv", o.csv, "one header row (names carry the units), then one row per record in physical values");
    tool.Text("--columns", o.columnText, "only these columns, comma-separated (implies --csv)").TypeName("A,B");
    tool.Flag("--raw", o.raw, "CSV of the stored numbers (device counts) under the record's field names");
    tool.Flag("--list-columns", o.listColumns, "print the column names and exit");
    tool.Text("--netcdf", o.netcdf, "write the records to one CF-1.11 netCDF-4 file").TypeName("OUT.nc");
    uint16_t udp = 0;
    const ToolOptions::Option udpOption = tool.Whole("--udp", udp, 0, 65535,
                                        "decode live datagrams from this UDP port (0: any free port, shown on\n"
                                        "standard error) until the logger's end datagram, SIGINT or SIGTERM");
    tool.Text("--bind", o.bindAddress, "address to receive on (default 0.0.0.0)").TypeName("ADDRESS");
    tool.Whole("--count", o.count, 0, UINT64_MAX, "with --udp: stop after N records");
    tool.Real("--idle", o.idle, 1e-3, 1e9, "with --udp: stop after this many seconds without a datagram");
    tool.Flag("--follow", o.follow,
                 "with --udp: keep listening across logger restarts (an end datagram or a pause is not the end);\n"
                 "the verification is printed when it ends");
    tool.Flag("--replay", o.replay,
                 "send the records again as the logger's datagrams, at the pace of their time stamps");
    tool.Real("--rate", o.rate, 1e-3, 1e6, "with --replay: this many times faster than recorded");
    std::string fromText;
    std::vector<std::string> toTexts;
    tool.Text("--from", fromText, "only records from this time on").TypeName("TIME");
    tool.Texts("--to", toTexts, "only records up to this time; with --replay also ADDRESS:PORT to send to")
        .TypeName("TIME|ADDRESS:PORT")
        .OneValuePerUse();  // so the paths after it stay paths
    std::string serveText;
    tool.Text("--serve", serveText,
                   "with --udp or --replay: serve the live page on this port (address 127.0.0.1 unless given)")
        .TypeName("[ADDRESS:]PORT");
    tool.Flag("--monitor", o.live.monitor, "with --udp or --replay: the live health figures in the terminal");
    tool.Flag("--pack", o.pack,
                 "pack every closed data file of these data directories with zstd, never the file being\n"
                 "written, and keep each run's MANIFEST.sha256");
    tool.Whole("--level", o.level, 1, 19, "with --pack: zstd level");
    tool.Text("--keep-free", o.keepFree,
                   "with --pack: remove the oldest packed runs confirmed ashore (CONFIRMED.sha256) while\n"
                   "less than this share of the disk is free; empty: never remove anything")
        .TypeName("PERCENT");
    tool.Texts("paths", o.paths, "data directory, run directory or data file").TypeName("PATH");

    // A non-negative status ends the program with that status; -1, from Parse and from this
    // function, means carry on.
    const int status = tool.Parse(argc, argv);
    if (status >= 0) return status;

    // Given() tells "--udp 0" (any free port) apart from no --udp at all.
    if (udpOption.Given()) o.udpPort = udp;
    if (!serveText.empty()) ReadServeAddress(serveText, o.live);
    if (!o.columnText.empty()) {
        std::istringstream in(o.columnText);
        // Each name is checked against the real columns in validate.
        for (std::string name; std::getline(in, name, ',');) o.columns.push_back(name);
        o.csv = true;
    }
    if (!fromText.empty()) o.from = timeOption(fromText);
    static const std::regex Destination(R"((\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}):(\d{1,5}))");
    for (const std::string& text : toTexts) {
        std::smatch match;
        if (o.replay && std::regex_match(text, match, Destination)) {
            if (!o.destination.empty()) throw std::invalid_argument("--replay sends to one ADDRESS:PORT");
            o.destination = match[1];
            const unsigned long port = std::stoul(match[2]);
            // Port 0 is refused for sending, and five digits could reach 99999.
            if (port < 1 || port > 65535) throw std::invalid_argument("not a port: " + match[2].str());
            o.destinationPort = static_cast<uint16_t>(port);
        } else {
            // So --to names at most one end time and at most one destination.
            if (o.to) throw std::invalid_argument("--to names one end time");
            o.to = timeOption(text);
        }
    }
    return -1;
}

// "15" or "15%": a share of the disk from 0 to 100.
double keepFreePercent(std::string text) {
    // One trailing % is dropped, so "15%" and "15" both give 15; "%" alone leaves nothing and is
    // refused.
    if (!text.empty() && text.back() == '%') text.pop_back();
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Written as !(in range) so that NaN is refused too; the message shows the text without its %.
    if (text.empty() || end == text.c_str() || *end != '\0' || !(value >= 0 && value <= 100))
        throw std::invalid_argument("--keep-free: '" + text + "' is not a share from 0 to 100 %");
    return value;
}

void validate(Options& o) {
    // Without --columns every column is used, in the form that --raw chooses.
    if (o.columns.empty()) o.columns = RecordCsv::AllColumns(o.raw);
    // Built only to check the names, even when no CSV is printed.
    const RecordCsv checked(o.columns, o.raw);  // throws naming a column that does not exist
    (void)checked;
    // --list-columns needs nothing else, so the remaining checks are skipped.
    if (o.listColumns) return;
    if (o.pack) {
        if (o.paths.empty()) throw std::invalid_argument("--pack needs a data directory");
        // With --pack only --level and --keep-free may accompany the directories.
        if (o.replay || o.udpPort || o.csv || !o.netcdf.empty() || o.verify || o.summary)
            throw std::invalid_argument("--pack goes alone");
        // Checked now so a bad share fails before anything is packed.
        if (!o.keepFree.empty()) keepFreePercent(o.keepFree);  // throws when it is no share
        return;
    }
    if (!o.keepFree.empty()) throw std::invalid_argument("--keep-free goes with --pack");
    if (o.udpPort && !o.paths.empty()) throw std::invalid_argument("--udp reads no files");
    if (!o.udpPort && o.paths.empty()) throw std::invalid_argument("nothing to read");
    if (o.follow && !o.udpPort) throw std::invalid_argument("--follow goes with --udp");
    if (o.replay && o.udpPort) throw std::invalid_argument("--replay sends stored records; it reads no datagrams");
    // True when either live view was asked for.
    const bool live = o.live.serve || o.live.monitor;
    if (live && !o.udpPort && !o.replay) throw std::invalid_argument("--serve and --monitor need --udp or --replay");
    // A replay sends either datagrams or to the live views, not both.
    if (live && !o.destination.empty()) throw std::invalid_argument("--replay goes to --to ADDRESS:PORT or to --serve");
    if (o.live.monitor && o.csv) throw std::invalid_argument("--monitor takes the terminal; --csv cannot share it");
    if (o.live.serve && !LiveServerAvailable())
        throw std::invalid_argument("this logdump was built without the live server (cpp-httplib)");
    // With --udp, a live view follows restarts; because this runs before the follow rule at the
    // end, it also turns on the verification.
    if (live) o.follow = o.follow || o.udpPort.has_value();  // a live view outlasts logger restarts
    if (o.replay && o.destination.empty() && !live)
        throw std::invalid_argument("--replay needs --to ADDRESS:PORT, --serve or --monitor");
    if (!o.replay && !o.destination.empty()) throw std::invalid_argument("ADDRESS:PORT goes with --replay");
    if (!o.netcdf.empty() && o.udpPort) throw std::invalid_argument("--netcdf writes stored records, not datagrams");
    if (!o.netcdf.empty() && !NetcdfExport::Available())
        throw std::invalid_argument("this logdump was built without netCDF (LOGGER_WITH_NETCDF=OFF)");
    // With no output asked for, verify and summarise.
    if (!o.verify && !o.summary && !o.csv && o.netcdf.empty()) o.verify = o.summary = true;
    // A station that follows a broadcast is stopped by a signal: it says
    // what it received then, whatever else it printed.
    if (o.follow) o.verify = true;
}

// The operator's metadata for the netCDF file: "name = value" lines in a
// ".Log_metadata" beside the data, the run's own over the data directory's.
std::map<std::string, std::string> metadata(const std::vector<DataFile>& files) {
    // An entry from a later place overwrites an earlier one of the same name.
    std::map<std::string, std::string> attributes;
    std::vector<std::string> places;
    for (const DataFile& file : files) {
        // Each file adds its data directory (run/..) and then its run, and places keep the order
        // in which they were first seen. For one run the run's values override the directory's;
        // with several runs, a later run's values also override an earlier run's.
        for (const std::string& place : {file.run + "/..", file.run}) {
            bool seen = false;
            for (const std::string& p : places) seen = seen || p == place;
            if (!seen) places.push_back(place);
        }
    }
    // name = value with both sides trimmed: "  site = North Pier  " gives site = "North Pier", and
    // "a = b # c" keeps "b # c", since only whole lines are comments.
    static const std::regex Line(R"(\s*([A-Za-z_][A-Za-z0-9_]*)\s*=\s*(.*?)\s*)");
    static const std::regex Blank(R"(\s*(#.*)?)");
    for (const std::string& place : places) {
        const std::string path = place + "/.Log_metadata";
        // A place without a .Log_metadata file reads as empty and adds nothing.
        std::ifstream in(path);
        size_t number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            // Files with CRLF line ends read like LF ones.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::smatch match;
            if (std::regex_match(line, Blank)) continue;
            // A line that is not "name = value" would be lost: say which.
            if (!std::regex_match(line, match, Line))
                throw std::runtime_error(path + " line " + std::to_string(number) + " is not 'name = value': " + line);
            // A repeated name keeps its last value.
            attributes[match[1]] = match[2];
        }
    }
    return attributes;
}

std::string commandLine(int argc, char** argv) {
    std::string text;
    // The arguments joined by single spaces, without quoting; dumpFiles gives this to the netCDF
    // file as its history.
    for (int k = 0; k < argc; ++k) text += (k ? " " : "") + std::string(argv[k]);
    return text;
}

// One pass over the records, whatever their source.
class Dump {
public:
    // Members are built in declaration order, so _report exists before _check, which writes to it.
    explicit Dump(const Options& o)
        : _options(o),
          _csv(o.columns, o.raw),
          _report(o.csv ? std::cerr : std::cout),
          _check(o.verify ? _report : std::cerr, o.maxSize, o.holes),
          _clock([this](const std::string& where, const LogEntryRep& record, const TimeStamp& time,
                        uint8_t quality) { take(where, record, time, quality); },
                 [this](const ClockSteps::Step& step) { _check.ClockStep(step); }) {
        // The header row comes before any record.
        if (_options.csv) _csv.Header(std::cout);
    }

    void Export(std::unique_ptr<NetcdfExport> file) { _netcdf = std::move(file); }
    // The clock's run is closed first, then the check and the summary start a new one.
    void StartRun() {
        _clock.EndRun();
        _check.StartRun();
        _summary.StartRun();
    }
    RecordCheck& Check() { return _check; }
    bool Wanted(const LogEntryRep& record) const {
        const TimeStamp time = record.Epoch;
        // Both ends are inclusive: a record stamped exactly at --from or --to is kept.
        return !(_options.from && time < *_options.from) && !(_options.to && *_options.to < time);
    }
    void Add(const std::string& where, const LogEntryRep& record) {
        if (Wanted(record)) _clock.Add(where, record);
    }
    int Finish() {
        // The clock's run is closed before the check's, so whatever the clock hands on at the end
        // reaches the check before the check closes the run.
        _clock.EndRun();
        std::cout.flush();
        _check.EndRun();
        if (_netcdf) {
            _netcdf->Close();
            std::cerr << "logdump: " << _netcdf->Records() << " records written to " << _options.netcdf << '\n';
        }
        if (_options.verify) _check.Report(_report);
        if (_options.summary) _summary.Report(_report, _check);
        // 0 or Faults, which main returns as the exit status.
        return _check.Passed() ? 0 : Faults;
    }

private:
    // A record with its time corrected across confirmed clock steps.
    void take(const std::string& where, const LogEntryRep& record, const TimeStamp& time, uint8_t quality) {
        // Every record is checked, whatever outputs were asked for.
        _check.CheckRecord(where, record, time);
        if (_options.summary) _summary.Add(record, time);
        if (_options.csv) _csv.Row(std::cout, record);
        if (_netcdf) _netcdf->Add(record, time, quality);
    }

    const Options& _options;
    RecordCsv _csv;
    std::ostream& _report;
    RecordCheck _check;
    ClockSteps _clock;
    RecordSummary _summary;
    std::unique_ptr<NetcdfExport> _netcdf;
};

// Every input is looked at before anything is printed, so bad input gets
// its message alone. A file named on the command line must be a data file;
// one found in a directory that is none is a finding, and skipped, so the
// other runs can still be read.
Selection selectFiles(const std::vector<std::string>& paths) {
    Selection all;
    for (const std::string& path : paths) {
        const Selection selection = DataDirectory::Select(path);
        all.findings.insert(all.findings.end(), selection.findings.begin(), selection.findings.end());
        for (const DataFile& file : selection.files) {
            // Equal names mean the file was named on the command line, so its failure is fatal
            // rather than a finding.
            const bool given = file.name == path;
            std::string reason;
            try {
                if (RecordFile::IsDataFile(file.path, reason)) {
                    all.files.push_back(file);
                    continue;
                }
            } catch (const std::runtime_error& e) {
                // A named file that cannot be read stops the program; one found in a directory
                // becomes a skip with the reason.
                if (given) throw;
                reason = e.what();
            }
            if (given) throw std::runtime_error(file.name + " is not a data file (" + reason + ")");
            all.findings.push_back({file.name, "not a data file (" + reason + "): skipped"});
        }
    }
    // Groups the findings by place while keeping their order within each place.
    std::stable_sort(all.findings.begin(), all.findings.end(),
                     [](const DirectoryFinding& a, const DirectoryFinding& b) { return a.where < b.where; });
    return all;
}

int dumpFiles(const Options& o, const std::string& history) {
    const Selection selection = selectFiles(o.paths);
    const std::vector<DataFile>& files = selection.files;
    // The Dump is built only after selection, so bad named input fails before a CSV header is
    // printed.
    Dump dump(o);
    // Findings reach the check before any record, in their sorted order.
    for (const DirectoryFinding& finding : selection.findings) dump.Check().Skipped(finding.where, finding.what);
    // A bad metadata line throws here, before any record is read.
    if (!o.netcdf.empty()) dump.Export(std::make_unique<NetcdfExport>(o.netcdf, metadata(files), history));
    // One RecordFile is reused for every file.
    RecordFile content;  // one record array for every file
    for (size_t k = 0; k < files.size(); ++k) {
        const DataFile& file = files[k];
        // Run boundaries come from comparing neighbours: the first file always starts a run, and
        // so does any change of run between adjacent files.
        if (k == 0 || file.run != files[k - 1].run) dump.StartRun();
        // Also true for the last file of all.
        const bool lastOfRun = k + 1 == files.size() || files[k + 1].run != file.run;
        content.Read(file.path);
        dump.Check().CheckFile(file.name, content, lastOfRun);
        for (const LogEntryRep& record : content.Records()) dump.Add(file.name, record);
    }
    return dump.Finish();
}

int replayFiles(const Options& o) {
    const Selection selection = selectFiles(o.paths);
    for (const DirectoryFinding& finding : selection.findings)
        std::cerr << finding.where << ": " << finding.what << '\n';
    const std::vector<DataFile>& files = selection.files;
    const std::atomic<bool>& stop = StopSignals::Install();
    Replay replay(o.destination, o.destinationPort, o.rate, std::cerr, stop);
    RecordFile content;
    // The stop flag ends the loop between files; a false Send ends the current file's records.
    for (size_t k = 0; k < files.size() && !stop; ++k) {
        if (k == 0 || files[k].run != files[k - 1].run) replay.StartRun();
        content.Read(files[k].path);
        for (const LogEntryRep& record : content.Records()) {
            const TimeStamp time = record.Epoch;
            if ((o.from && time < *o.from) || (o.to && *o.to < time)) continue;
            if (!replay.Send(record)) break;
        }
    }
    // Runs after a stop as well.
    replay.Finish();
    // Only skipped files make the status Faults; records are not verified here.
    return selection.findings.empty() ? 0 : Faults;
}

// Stored records played at their pace into the live views.
int serveReplay(const Options& o) {
    const Selection selection = selectFiles(o.paths);
    for (const DirectoryFinding& finding : selection.findings)
        std::cerr << finding.where << ": " << finding.what << '\n';
    const std::vector<DataFile>& files = selection.files;
    const std::atomic<bool>& stop = StopSignals::Install();
    LiveSettings settings = o.live;
    // Reads "replay of PATH and more" when several paths were given.
    settings.source = "replay of " + o.paths.front() + (o.paths.size() > 1 ? " and more" : "");
    // Starts the server and the monitor; if the server cannot start it throws, and main reports
    // that as bad input.
    LiveView view(settings);
    LivePacer pacer(o.rate, stop, view);
    for (size_t k = 0; k < files.size(); ++k) {
        // No RunEnded before the first run; each later change of run tells the feed and re-anchors
        // the pacer, so the gap shown is at most a second.
        if (k != 0 && files[k].run != files[k - 1].run) {
            view.Feed().RunEnded();
            pacer.StartRun();
        }
        // Read afresh for each file.
        const RecordFile content(files[k].path);
        for (const LogEntryRep& record : content.Records()) {
            const TimeStamp time = record.Epoch;
            if ((o.from && time < *o.from) || (o.to && *o.to < time)) continue;
            // A stop or 'q' ends the replay at once with status 0; leaving the function destroys
            // the view and its server.
            if (!pacer.Wait(record)) return 0;
            view.Feed().Record(record);
        }
    }
    // After the last record the views stay up until a stop or 'q'.
    view.Hold(stop);
    return 0;
}

// Packing runs from a timer; retention only where the settings ask for it.
int packDirectories(const Options& o) {
    bool failed = false;
    for (const std::string& datadir : o.paths) {
        // Directories are packed in turn; a failure in one does not stop the next.
        Packer packer(datadir, o.level, std::cout);
        failed = packer.Pack().failures > 0 || failed;
        // validate already checked this share, so the parse here does not throw.
        if (!o.keepFree.empty()) packer.Retain(keepFreePercent(o.keepFree));
    }
    return failed ? Faults : 0;
}

int dumpDatagrams(const Options& o, uint16_t port) {
    const std::atomic<bool>& stop = StopSignals::Install();
    UdpReceiver receiver(port, o.bindAddress);
    std::cerr << "logdump: receiving on " << o.bindAddress << ':' << receiver.Port() << std::endl;
    std::unique_ptr<LiveView> live;
    if (o.live.serve || o.live.monitor) {
        LiveSettings settings = o.live;
        settings.source = "datagrams on UDP port " + std::to_string(receiver.Port());
        live = std::make_unique<LiveView>(settings);
    }
    Dump dump(o);
    dump.StartRun();
    uint64_t datagrams = 0, records = 0, lastSequence = 0;
    double quiet = 0;
    // Each empty receive adds one slice to quiet, so --idle 2 ends after 20 receives with nothing.
    const double slice = 0.1;  // s, so a stop request is seen soon
    // A stop, 'q', --count records or --idle seconds of silence each end the loop; a zero count or
    // idle turns that limit off.
    while (!stop && !(live && live->Quit()) && (o.count == 0 || records < o.count) && (o.idle == 0 || quiet < o.idle)) {
        const std::optional<std::string> datagram = receiver.Receive(slice);
        if (!datagram) {
            quiet += slice;
            continue;
        }
        quiet = 0;
        // The logger ends its broadcast with an empty datagram; when
        // following, its next run is awaited.
        if (datagram->empty()) {
            // The live view hears of the end whether or not it is followed.
            if (live) live->Feed().RunEnded();
            if (!o.follow) break;
            dump.StartRun();
            // Reset so the restart test below needs a non-zero sequence number in the new run
            // first.
            lastSequence = 0;
            continue;
        }
        const std::string where = "datagram " + std::to_string(++datagrams);
        // Every non-empty datagram goes to the check, including those of the wrong size.
        dump.Check().CheckDatagram(where, datagram->size());
        // Only a datagram of exactly one record's size is decoded.
        if (datagram->size() != sizeof(LogEntryRep)) {
            if (live) live->Feed().BadDatagram(datagram->size());
            continue;
        }
        LogEntryRep record;
        // Copied byte for byte into an aligned record.
        std::memcpy(static_cast<void*>(&record), datagram->data(), sizeof record);
        // A logger that restarted without its end datagram counts from 0 again.
        const uint64_t sequence = record.sequenceNumber;
        // A sequence number of 0 after a non-zero one, with records already taken, means a restart
        // without an end datagram and starts a new run; a run whose first number is 0 right after
        // an end datagram does not trigger it, since lastSequence is still 0.
        if (o.follow && sequence == 0 && records != 0 && lastSequence != 0) dump.StartRun();
        lastSequence = sequence;
        // Add drops records outside --from/--to, but the live feed below still gets every record.
        dump.Add(where, record);
        if (live) live->Feed().Record(record);
        ++records;
        // Flushed per record so that a CSV reader sees each row as it arrives.
        std::cout.flush();
    }
    return dump.Finish();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        // Errors up to here are command-line errors, and their message adds the --help hint.
        const int status = parse(argc, argv, options);
        if (status >= 0) return status;
        validate(options);
        // validate returned early for this case, so no option combination was checked.
        if (options.listColumns) {
            for (const std::string& name : RecordCsv::AllColumns(options.raw)) std::cout << name << '\n';
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "logdump: " << e.what() << "\nRun 'logdump --help' for the options.\n";
        return BadInput;
    }
    // Errors while working also give status 2, but without the hint.
    try {
        if (options.pack) return packDirectories(options);
        // Dispatch order: pack first, then a replay to the live views or to a destination, then
        // datagrams or files.
        if (options.replay) return options.destination.empty() ? serveReplay(options) : replayFiles(options);
        // Only the file dump takes the command line, for the netCDF history.
        return options.udpPort ? dumpDatagrams(options, *options.udpPort) : dumpFiles(options, commandLine(argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "logdump: " << e.what() << std::endl;
        return BadInput;
    }
}
