"""One lazy xarray dataset of a buoy's run, data directory or netCDF export,
or of several buoys' directories at once.

The dataset has one dimension, `time`, holding every record of every buoy
given, buoy after buoy; `time` is in seconds since 1970 (as the export
stores it, undecoded) and the coordinate `buoy` numbers the buoys, whose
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


def buoy_name(path):
    """A buoy is known by its data directory; a run or a file names the
    directory it belongs to."""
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


def _open_raw(path, variables):
    files = records.data_files(path)
    names = [v for v in variables if v in records.FIELDS]
    if "piston_m" in variables and "piston" not in names:
        names.append("piston")
    decoded = [dask.delayed(records.decode_file, pure=True)(f, tuple(names)) for f in files]
    # The time stamps are read first, file by file in parallel, to place
    # the records; the values stay where they are until asked for.
    stamps = dask.compute(*[dask.delayed(records.read_times, pure=True)(f) for f in files])
    out = {}
    for name in list(variables) + ["time"]:
        if name != "time" and name not in names and name != "piston_m":
            continue
        dtype = np.int64 if name in records.FIELDS and records.FIELDS[name][2] is None else np.float64
        parts = [da.from_delayed(dask.delayed(operator.getitem, pure=True)(d, name), shape=(len(s),), dtype=dtype)
                 for d, s in zip(decoded, stamps)]
        out[name] = da.concatenate(parts) if parts else da.zeros((0,), dtype=dtype)
    time = np.concatenate(stamps) if stamps else np.zeros(0)
    ds = xr.Dataset({n: ("time", a) for n, a in out.items() if n != "time"}, coords={"time": ("time", time)})
    # The same values as a Dask array, so a task can take its block's times
    # from the worker that read them.
    ds["record_time"] = ("time", out["time"])
    for name in ds.data_vars:
        if name in records.FIELDS:
            ds[name].attrs["units"] = records.FIELDS[name][3]
            ds[name].attrs["long_name"] = records.FIELDS[name][4]
    return ds


def _open_netcdf(files, variables):
    parts = []
    for f in files:
        ds = xr.open_dataset(f, decode_times=False, chunks={"time": 1 << 20})
        keep = [v for v in variables if v in ds.variables]
        missing = [v for v in ANALYSIS_VARIABLES if v in variables and v not in ds.variables]
        if missing:
            raise ValueError(f"{f} has no variable {', '.join(missing)}")
        ds = ds[keep]
        ds["record_time"] = ("time", da.from_array(ds["time"].values, chunks=ds[keep[0]].data.chunks))
        parts.append(ds)
    return xr.concat(parts, dim="time") if len(parts) > 1 else parts[0]


def check_paths(paths):
    """Raises FileNotFoundError naming the first path that holds no records."""
    for path in map(str, paths):
        if not _netcdf_files(path):
            records.data_files(path)


def open_archive(paths, variables=ANALYSIS_VARIABLES):
    """Opens each path (a data file, a run, a data directory, a netCDF export
    or a directory of exports) and joins them into one dataset. Paths of the
    same buoy (runs of one directory) share its number."""
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    names, datasets, codes = [], [], []
    for path in map(str, paths):
        name = buoy_name(path)
        if name not in names:
            names.append(name)
        nc = _netcdf_files(path)
        ds = _open_netcdf(nc, variables) if nc else _open_raw(path, variables)
        datasets.append(ds)
        codes.append(np.full(ds.sizes["time"], names.index(name), dtype=np.int16))
    ds = xr.concat(datasets, dim="time") if len(datasets) > 1 else datasets[0]
    ds = ds.assign_coords(buoy=("time", np.concatenate(codes)))
    ds["time"].attrs.update(units="seconds since 1970-01-01T00:00:00Z", standard_name="time")
    ds.attrs["buoy_names"] = ",".join(names)
    return ds
