#ifndef TOOLS_NETCDFEXPORT_H
#define TOOLS_NETCDFEXPORT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Messages.h"
#include "RecordFields.h"

// Records into one netCDF-4 file that follows CF 1.11 and ACDD 1.3: a time
// series along an unlimited "time" dimension (int64 µs, monotonic across
// confirmed clock steps, with the recorded stamp and a quality flag beside it), one variable per field of the
// record table with its units, names and codes, physical values with
// _FillValue where the PTO box did not answer, compressed (shuffle and
// deflate) in chunks along time. Records are written a chunk at a time, so
// a run of any length needs only one chunk of memory.
class NetcdfExport {
public:
    // attributes: global attributes that replace or add to the ones worked
    // out here (the operator's platform and instrument metadata). Throws
    // std::runtime_error with the library's message.
    NetcdfExport(const std::string& path, const std::map<std::string, std::string>& attributes,
                 const std::string& history);
    ~NetcdfExport();
    NetcdfExport(const NetcdfExport&) = delete;
    NetcdfExport& operator=(const NetcdfExport&) = delete;

    // time: the record's stamp corrected across confirmed clock steps;
    // quality: its ClockSteps::Quality code.
    void Add(const LogEntryRep& record, const TimeStamp& time, uint8_t quality);
    void Add(const LogEntryRep& record) { Add(record, record.Epoch, 0); }
    // Writes what is buffered and the attributes that depend on the data,
    // and closes the file.
    void Close();

    uint64_t Records() const { return _written + _buffered; }

    // Whether this build can write netCDF at all.
    static bool Available();

private:
    struct Variable {
        const RecordField* field = nullptr;
        int id = -1;
        int type = 0;             // nc_type
        double counts = 1;        // stored number × counts = what the file holds
        size_t size = 0;          // bytes a value takes
        double fill = 0;          // for a sample without a PTO box reply
        std::vector<unsigned char> chunk;  // the chunk being filled, as the file's type
    };
    void flush();
    void check(int status, const std::string& what) const;

    std::string _path;
    int _file;
    bool _open;
    int _timeId = -1, _recordedId = -1, _qualityId = -1;
    // The chunk being filled: corrected and recorded µs since 1970, quality codes.
    std::vector<long long> _times, _recorded;
    std::vector<signed char> _quality;
    std::vector<Variable> _variables;
    std::map<std::string, std::string> _attributes;
    size_t _buffered;
    uint64_t _written;
    TimeStamp _first, _last;
    double _latMin, _latMax, _lonMin, _lonMax;
    double _altMin = 0, _altMax = 0;  // of the fixes, m
    bool _havePosition;
    const RecordField* _latitude;
    const RecordField* _longitude;
    const RecordField* _altitude;
    int _nominalLatitudeId = -1, _nominalLongitudeId = -1, _platformId = -1;
    uint64_t _fixes = 0;
    std::vector<int32_t> _latitudes, _longitudes;  // counts of every hundredth fix
};

#endif
