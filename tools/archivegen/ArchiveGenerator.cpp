#include "ArchiveGenerator.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>

#include "BuoyModel.h"
#include "Log.h"
#include "Messages.h"
#include "RecordAssembly.h"
#include "SeaTrack.h"
#include "Sensors.h"
#include "gain_scheduled.h"
#include "hotel_scaling.h"
#include "latching.h"
#include "resistive.h"

namespace {

// What the control thread last read from the LabJack: raw volts, then
// volts and amperes, in the order the record stores them.
struct HotelReading {
    double values[10] = {};
};

HotelReading readHotel(const Sensors& sensors, const BuoyModel::State& state) {
    double volts[6];
    sensors.AnalogInputs(state, volts);
    HotelReading h;
    for (int k = 0; k < 5; ++k) h.values[k] = volts[k + 1];
    h.values[5] = ScaleBatteryVoltage(volts[1]);
    h.values[6] = ScaleBatteryCurrent(volts[2]);
    h.values[7] = ScaleRectifiedVoltage(volts[3]);
    h.values[8] = ScaleRectifiedCurrent(volts[4]);
    h.values[9] = ScaleConvertedCurrent(volts[5]);
    return h;
}

// Sums over one block of the records written, from the model's side.
struct BlockSums {
    uint64_t records = 0;
    double heave = 0, heave2 = 0, elevation = 0, elevation2 = 0;
    double absorbed = 0, rectified = 0;
    std::map<uint32_t, uint64_t> perController;
    std::string sea;
    double height = 0, period = 0;
};

double hm0(double sum, double sum2, uint64_t n) {
    const double mean = sum / static_cast<double>(n);
    return 4 * std::sqrt(std::max(0.0, sum2 / static_cast<double>(n) - mean * mean));
}

class TruthFile {
public:
    TruthFile(const std::string& path, double block) : _out(path), _block(block) {
        if (!_out) throw std::runtime_error("cannot write " + path);
        _out << "block_start,records,sea,height,period,controller,controller_share,heave_hm0,elevation_hm0,"
                "absorbed_power,rectified_power\n";
    }

    void Add(double epoch, const BuoyModel::State& s, uint32_t controller, const SeaState& sea) {
        const int64_t block = static_cast<int64_t>(std::floor(epoch / _block));
        if (block != _current) {
            flush();
            _current = block;
        }
        BlockSums& b = _sums;
        if (b.records == 0) {
            b.sea = sea.kind == SeaKind::Regular ? "regular" : sea.kind == SeaKind::PiersonMoskowitz ? "pm" : "jonswap";
            b.height = sea.height;
            b.period = sea.period;
        }
        ++b.records;
        b.heave += s.heave;
        b.heave2 += s.heave * s.heave;
        b.elevation += s.sea.elevation;
        b.elevation2 += s.sea.elevation * s.sea.elevation;
        b.absorbed += s.absorbedPower;
        b.rectified += s.pto.voltage * s.pto.current;
        ++b.perController[controller];
    }

    uint32_t Finish() {
        flush();
        _out.flush();
        if (!_out) throw std::runtime_error("cannot write the truth file");
        return _blocks;
    }

private:
    void flush() {
        BlockSums& b = _sums;
        if (b.records == 0) return;
        uint32_t controller = 0;
        uint64_t most = 0;
        for (const auto& entry : b.perController) {
            if (entry.second > most) {
                most = entry.second;
                controller = entry.first;
            }
        }
        const double n = static_cast<double>(b.records);
        char line[320];
        (void)std::snprintf(line, sizeof line, "%.0f,%llu,%s,%.3f,%.3f,%u,%.6f,%.6f,%.6f,%.3f,%.3f\n",
                            static_cast<double>(_current) * _block, static_cast<unsigned long long>(b.records),
                            b.sea.c_str(), b.height, b.period, controller, static_cast<double>(most) / n,
                            hm0(b.heave, b.heave2, b.records), hm0(b.elevation, b.elevation2, b.records),
                            b.absorbed / n, b.rectified / n);
        _out << line;
        ++_blocks;
        _sums = BlockSums();
    }

    std::ofstream _out;
    double _block;
    int64_t _current = -1;
    BlockSums _sums;
    uint32_t _blocks = 0;
};

// The logger keeps all three controllers and switches between them; each
// keeps its own state meanwhile.
class Controllers {
public:
    Controller& Select(uint32_t kind) {
        switch (kind) {
            case Controller::Resistive: return _resistive;
            case Controller::Scheduled: return _scheduled;
            case Controller::Latched: return _latching;
            default: throw std::invalid_argument("unknown controller " + std::to_string(kind));
        }
    }

private:
    ResistiveLoading _resistive;
    GainScheduled _scheduled;
    Latching _latching;
};

TimeStamp epochOf(int64_t startEpoch, double offset) {
    const int64_t micro = startEpoch * 1000000 + std::llround(offset * 1e6);
    return TimeStamp(static_cast<int32_t>(micro / 1000000), static_cast<int32_t>(micro % 1000000));
}

std::string describe(const ArchiveSegment& segment) {
    const char* const names[] = {"?", "resistive", "gain-scheduled", "latching"};
    return "archivegen: sea " + Describe(segment.sea) + ", controller " +
           names[segment.controller <= 3 ? segment.controller : 0] + ", " +
           std::to_string(static_cast<long long>(segment.duration)) + " s";
}

}  // namespace

ArchiveSummary GenerateArchive(const ArchiveSettings& settings, std::ostream& progress) {
    if (settings.segments.empty()) throw std::invalid_argument("no segments to generate");
    if (settings.recordRate == 0 || settings.stepsPerRecord == 0 || !(settings.block > 0))
        throw std::invalid_argument("record rate, steps per record and block length must be positive");

    BuoyParameters parameters;
    parameters.TimeStep = 1.0 / (settings.recordRate * settings.stepsPerRecord);
    const double recordInterval = 1.0 / settings.recordRate;
    const double controlInterval = 1.0 / Controller::TicksPerSecond;
    const Sensors sensors(parameters);

    Controllers controllers;
    // Log makes the data directory itself but not the ones above it.
    const std::filesystem::path parent = std::filesystem::path(settings.directory).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    Log log(settings.directory, settings.fileSize, false);
    TruthFile truth(settings.truthFile, settings.block);
    log.Comment("Start of Logging");

    ArchiveSummary summary;
    uint64_t sequence = 0;
    double segmentStart = 0;  // s after startEpoch
    for (size_t k = 0; k < settings.segments.size(); ++k) {
        const ArchiveSegment& segment = settings.segments[k];
        if (k > 0) {
            log.Flush();
            log.NextRun();
            log.Comment("New Logging Run");
        }
        log.Comment(describe(segment));
        progress << describe(segment) << std::endl;
        Controller& controller = controllers.Select(segment.controller);

        BuoyModel model(segment.sea, parameters);
        SeaTrack track(model.Waves(), parameters.TimeStep / 2);
        HotelReading hotel = readHotel(sensors, model.Current());
        uint32_t duty = Controller::MinimumDuty;
        double nextControl = 0;
        const uint64_t records = static_cast<uint64_t>(std::llround(segment.duration * settings.recordRate));
        for (uint64_t r = 0; r < records; ++r) {
            for (uint32_t step = 0; step < settings.stepsPerRecord; ++step) {
                // The control thread's cycle: read the LabJack, step the
                // controller, set the load for what follows.
                while (nextControl <= model.Current().time) {
                    hotel = readHotel(sensors, model.Current());
                    duty = controller.Control(hotel.values[7]);
                    nextControl += controlInterval;
                }
                const double halfway = track.Advance();
                const double atEnd = track.Advance();
                // The whole surface only where the instruments read it.
                Sea::Surface end{0, 0, 0, 0, 0, atEnd};
                if (step + 1 == settings.stepsPerRecord) end = track.Surface();
                model.StepThrough({duty, true}, halfway, end);
            }
            const BuoyModel::State& s = model.Current();

            // The acquisition thread's sample, through its own assembly
            // steps and in its order: navigation, PTO box reply (which tells
            // the controller where the piston is), then hotel values,
            // direction and the controller's values.
            LogEntry e;
            e.Ahrs = sensors.Navigation(s);
            const PTO_ControllerData reply = sensors.PtoReadings(s);
            StorePtoReply(e.PTO, &reply);
            controller.ReportPistonPosition(PistonPosition(e.PTO));
            const double* v = hotel.values;
            const HotelValues values{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
            AssembleBuoyRecord(e, values, controller.PistonDirection(), controller);
            const double offset = segmentStart + static_cast<double>(r) * recordInterval;
            e.Epoch = epochOf(settings.startEpoch, offset);
            e.sequenceNumber = static_cast<unsigned long long>(sequence++);
            log.SaveData(reinterpret_cast<const char*>(&e), sizeof e);

            truth.Add(static_cast<double>(settings.startEpoch) + offset, s, segment.controller, segment.sea);
        }
        summary.records += records;
        summary.modelSeconds += static_cast<double>(records) * recordInterval;
        segmentStart += static_cast<double>(records) * recordInterval + settings.pause;
    }
    log.Flush();
    summary.runs = static_cast<uint32_t>(settings.segments.size());
    // The Log closes the file and gives up the directory as it goes.
    log.Comment("End of Logging");
    summary.truthBlocks = truth.Finish();
    return summary;
}
