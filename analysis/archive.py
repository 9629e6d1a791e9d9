"""A buoy's run, data directory or netCDF export, or several buoys'
directories at once, as one archive: where every record is, and one lazy
xarray dataset of them.

The dataset has one dimension, `time`, holding every record of every buoy
given, buoy after buoy; `time` is in seconds since 1970 (undecoded; an
export's int64 microseconds are turned into seconds) and the coordinate `buoy` numbers the buoys, whose
names are in the attribute `buoy_names`. Every other variable is a Dask
array, read from the files only when a computation needs it.
"""

import glob
import operator
import os

import dask
import dask.array as da
import numpy as np
import xarray as xr

from . import records

# What the block statistics need, by the export's names.
ANALYSIS_VARIABLES = ("z_accel", "rectified_voltage", "rectified_current", "controller")

RAW, NETCDF = "raw", "netcdf"


def buoy_name(path):
    """A buoy is known by its data directory; a run or a file names the
    directory it belongs to, an export its own name."""
    path = os.path.abspath(path.rstrip("/"))
    if path.endswith(".nc"):
        return os.path.splitext(os.path.basename(path))[0]
    if os.path.isfile(path):
        path = os.path.dirname(path)
    if records._RUN.match(os.path.basename(path)):
        path = os.path.dirname(path)
    return os.path.basename(path)


def _netcdf_files(path):
    if path.endswith(".nc") and os.path.isfile(path):
        return [path]
    if os.path.isdir(path):
        return sorted(glob.glob(os.path.join(path, "*.nc")))
    return []


def check_paths(paths):
    """Raises FileNotFoundError naming the first path that holds no records."""
    for path in map(str, paths):
        if not _netcdf_files(path):
            records.data_files(path)


def export_seconds(time):
    """Seconds since 1970 of an export's undecoded `time` variable: int64
    microseconds in current exports, float64 seconds in older ones."""
    values = np.asarray(time.values)
    if str(time.attrs.get("units", "")).startswith("microseconds since"):
        return values.astype(np.int64) / 1e6
    return values.astype(np.float64)


def netcdf_times(path):
    with xr.open_dataset(path, decode_times=False) as ds:
        return export_seconds(ds["time"])


def read_range(kind, path, start, stop, names):
    """Records start..stop of one file, as records.decode_file gives them."""
    if kind == RAW:
        return records.decode_file(path, names, start, stop)
    with xr.open_dataset(path, decode_times=False) as ds:
        missing = [n for n in names if n not in ds.variables]
        if missing:
            raise ValueError(f"{path} has no variable {', '.join(missing)}")
        part = ds[list(names)].isel(time=slice(start, stop)).load()
        out = {"time": export_seconds(part["time"])}
        for n in names:
            values = part[n].values
            out[n] = values.astype(np.int64) if values.dtype.kind in "ui" else values.astype(np.float64)
        return out


def _stamps(path, first, count):
    """Seconds since 1970 of records first..first+count of a data file."""
    with open(path, "rb") as f:
        raw = np.fromfile(f, dtype=np.uint8, count=count * records.RECORD_SIZE, offset=first * records.RECORD_SIZE)
    r = raw[:len(raw) // records.RECORD_SIZE * records.RECORD_SIZE].view(records.record_dtype(()))
    return r["sec"].astype(np.float64) + r["usec"].astype(np.float64) * 1e-6


def _runs(times, block):
    """(block number, first, end) of each run of records in one block."""
    key = np.floor(times / block).astype(np.int64)
    cuts = np.flatnonzero(np.diff(key)) + 1
    starts = np.concatenate(([0], cuts))
    ends = np.concatenate((cuts, [len(key)]))
    return [(int(key[a]), int(a), int(b)) for a, b in zip(starts, ends)]


# Records around an estimated block boundary read to place it exactly.
_WINDOW = 256


def _steady_runs(path, count, block):
    """The runs of a data file whose stamps step evenly, from its first and
    last stamps, its count and a few records around each block boundary;
    None when the stamps do not step evenly (a gap, a clock step), for the
    caller to read them all."""
    head, tail = _stamps(path, 0, 2), _stamps(path, count - 2, 2)
    if len(head) < 2 or len(tail) < 2:
        return None
    step = (tail[1] - head[0]) / (count - 1)
    if not step > 0 or any(abs(d - step) > 0.5 * step for d in (head[1] - head[0], tail[1] - tail[0])):
        return None
    first, last = int(np.floor(head[0] / block)), int(np.floor(tail[1] / block))
    bounds = [0]
    for b in range(first + 1, last + 1):
        edge = b * block
        guess = int(round((edge - head[0]) / step))
        lo = min(max(0, guess - _WINDOW // 2), count - _WINDOW)
        window = _stamps(path, lo, _WINDOW)
        key = np.floor(window / block)
        if not (key[0] < b <= key[-1]) or np.any(np.diff(window) <= 0):
            return None
        # The same test of a stamp's block as a file read whole gets.
        bounds.append(lo + int(np.searchsorted(key, b, side="left")))
    bounds.append(count)
    return [(first + k, bounds[k], bounds[k + 1]) for k in range(len(bounds) - 1) if bounds[k + 1] > bounds[k]]


class Archive:
    """The files of the paths given, in order, each with its buoy and
    record count. The time stamp of every record is read only when asked
    (the lazy dataset's coordinate); the blocks find their boundaries from
    each data file's first and last stamps and count."""

    def __init__(self, paths):
        if isinstance(paths, (str, os.PathLike)):
            paths = [paths]
        self.buoy_names = []
        self.files = []  # (kind, path, buoy number)
        for path in map(str, paths):
            name = buoy_name(path)
            if name not in self.buoy_names:
                self.buoy_names.append(name)
            nc = _netcdf_files(path)
            listed = [(NETCDF, f) for f in nc] if nc else [(RAW, f) for f in records.data_files(path)]
            self.files += [(kind, f, self.buoy_names.index(name)) for kind, f in listed]
        self._times = {}
        counts = []
        for k, (kind, path, _) in enumerate(self.files):
            if kind == RAW:
                counts.append(records.whole_records(path))
            else:
                # An export is read whole: its stamps are one variable.
                self._times[k] = netcdf_times(path)
                counts.append(len(self._times[k]))
        self.counts = np.array(counts, dtype=np.int64)
        self.offsets = np.concatenate(([0], np.cumsum(self.counts)))

    def file_times(self, k):
        if k not in self._times:
            kind, path, _ = self.files[k]
            self._times[k] = records.read_times(path) if kind == RAW else netcdf_times(path)
        return self._times[k]

    @property
    def times(self):
        """Every file's stamps, read file by file in parallel on whatever
        Dask scheduler is in force."""
        missing = [k for k in range(len(self.files)) if k not in self._times]
        reads = [dask.delayed(records.read_times, pure=True)(self.files[k][1]) for k in missing]
        for k, t in zip(missing, dask.compute(*reads)):
            self._times[k] = t
        return [self._times[k] for k in range(len(self.files))]

    def block_pieces(self, block):
        """(buoy, block number) -> [(kind, path, first, end)] of the records
        in that block, file by file in order."""
        groups = {}
        for k, ((kind, path, buoy), count) in enumerate(zip(self.files, self.counts)):
            count = int(count)
            if count == 0:
                continue
            runs = None
            # A packed file is read whole anyway: its stamps come all at once.
            if kind == RAW and not path.endswith(records.PACKED) and k not in self._times and count > 2 * _WINDOW:
                runs = _steady_runs(path, count, block)
            if runs is None:
                runs = _runs(self.file_times(k), block)
            for number, first, end in runs:
                groups.setdefault((buoy, number), []).append((kind, path, first, end))
        return groups

    def time(self):
        times = self.times
        return np.concatenate(times) if times else np.zeros(0)

    def buoy(self):
        return np.repeat(np.array([b for _, _, b in self.files], dtype=np.int16), self.counts)

    def pieces(self, start, stop):
        """(kind, path, first, end) of each file's share of records
        start..stop, counted over the whole archive."""
        out = []
        k = int(np.searchsorted(self.offsets, start, side="right")) - 1
        while start < stop:
            kind, path, _ = self.files[k]
            end = min(stop, int(self.offsets[k + 1]))
            out.append((kind, path, start - int(self.offsets[k]), end - int(self.offsets[k])))
            start = end
            k += 1
        return out

    def dataset(self, variables=ANALYSIS_VARIABLES):
        """The lazy dataset, one Dask chunk per file."""
        names = tuple(v for v in variables if v != "piston_m")
        if "piston_m" in variables and "piston" not in names:
            names += ("piston",)
        columns = {n: [] for n in variables}
        columns["record_time"] = []
        for (kind, path, _), count in zip(self.files, self.counts):
            part = dask.delayed(read_range, pure=True)(kind, path, 0, int(count), names)
            for n in columns:
                key = "time" if n == "record_time" else n
                dtype = np.int64 if n in records.FIELDS and records.FIELDS[n][2] is None else np.float64
                columns[n].append(da.from_delayed(dask.delayed(operator.getitem, pure=True)(part, key),
                                                  shape=(int(count),), dtype=dtype))
        data = {n: ("time", da.concatenate(c) if c else da.zeros((0,))) for n, c in columns.items()}
        ds = xr.Dataset(data, coords={"time": ("time", self.time()), "buoy": ("time", self.buoy())})
        for name in ds.data_vars:
            if name in records.FIELDS:
                ds[name].attrs.update(units=records.FIELDS[name][3], long_name=records.FIELDS[name][4])
        ds["time"].attrs.update(units="seconds since 1970-01-01T00:00:00Z", standard_name="time")
        ds.attrs["buoy_names"] = ",".join(self.buoy_names)
        return ds


def open_archive(paths, variables=ANALYSIS_VARIABLES):
    """Opens each path (a data file, a run, a data directory, a netCDF export
    or a directory of exports) and joins them into one lazy dataset. Paths
    of the same buoy (runs of one directory) share its number."""
    return Archive(paths).dataset(variables)
