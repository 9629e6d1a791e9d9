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


class Archive:
    """The files of the paths given, in order, each with its buoy and the
    time stamp of every record in it (read file by file in parallel, on
    whatever Dask scheduler is in force)."""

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
        reads = [dask.delayed(records.read_times if kind == RAW else netcdf_times, pure=True)(f)
                 for kind, f, _ in self.files]
        self.times = list(dask.compute(*reads))
        self.counts = np.array([len(t) for t in self.times], dtype=np.int64)
        self.offsets = np.concatenate(([0], np.cumsum(self.counts)))

    def time(self):
        return np.concatenate(self.times) if self.times else np.zeros(0)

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
