"""The logger's 280-byte record, read straight from the data files.

The field table (record_fields.py, generated from the logger's own) names
every field: where it sits in the record, how it is stored (big-endian
throughout), and how a stored count becomes a physical value. The names and
units are those of the netCDF export, so both sources give the same dataset.
"""

import os
import re

import numpy as np

# Where each field sits, how it is stored and its units come from the
# logger's own field table (generated; see record_fields.py).
from .record_fields import FIELDS, PTO_BYTES, RECORD_SIZE  # noqa: F401  (the names the readers use)

INCH = 0.0254  # m, for the piston in metres

_DATA_FILE = re.compile(r"^D(\d+)(_.*)?$")
_RUN = re.compile(r"^R(\d+)$")


def record_dtype(names):
    """A structured dtype of the whole record holding only the named fields."""
    names = [n for n in names if n in FIELDS]
    return np.dtype({
        "names": ["usec", "sec"] + names,
        "formats": [">i4", ">i4"] + [FIELDS[n][1] for n in names],
        "offsets": [0, 4] + [FIELDS[n][0] for n in names],
        "itemsize": RECORD_SIZE,
    })


def _numbered(directory, pattern, want_dirs):
    found = []
    for name in os.listdir(directory):
        m = pattern.match(name)
        if m and os.path.isdir(os.path.join(directory, name)) == want_dirs:
            found.append((int(m.group(1)), name))
    return [os.path.join(directory, name) for _, name in sorted(found)]


def data_files(path):
    """The data files of a data file, a run or a data directory, in order."""
    if os.path.isfile(path):
        return [path]
    if not os.path.isdir(path):
        raise FileNotFoundError(f"{path} is neither a file nor a directory")
    runs = _numbered(path, _RUN, True)
    if runs:
        return [f for run in runs for f in _numbered(run, _DATA_FILE, False)]
    files = _numbered(path, _DATA_FILE, False)
    if not files:
        raise FileNotFoundError(f"{path} holds no runs and no data files")
    return files


def read_times(path):
    """Seconds since 1970 of each whole record of one data file."""
    count = os.path.getsize(path) // RECORD_SIZE
    with open(path, "rb") as f:
        raw = np.fromfile(f, dtype=np.uint8, count=count * RECORD_SIZE)
    records = raw.view(record_dtype(()))
    return records["sec"].astype(np.float64) + records["usec"].astype(np.float64) * 1e-6


def decode_file(path, names, start=0, stop=None):
    """Records start..stop (all by default) of one data file: seconds since
    1970 under "time", and each named field in its physical unit. Counts
    stay whole numbers; measured values become float64, NaN in PTO fields of
    records without a reply of the PTO box. A partial record at the end (a
    file cut short by a power cut) is left out."""
    whole = os.path.getsize(path) // RECORD_SIZE
    stop = whole if stop is None else min(stop, whole)
    count = max(0, stop - start)
    with open(path, "rb") as f:
        raw = np.fromfile(f, dtype=np.uint8, count=count * RECORD_SIZE, offset=start * RECORD_SIZE)
    records = raw.view(record_dtype(names))
    out = {"time": records["sec"].astype(np.float64) + records["usec"].astype(np.float64) * 1e-6}
    present = None
    for name in names:
        offset, _, scale, _, _ = FIELDS[name]
        values = records[name]
        if scale is None:
            out[name] = values.astype(np.int64)
            continue
        values = values.astype(np.float64) * scale
        if PTO_BYTES[0] <= offset < PTO_BYTES[1]:
            if present is None:
                present = raw.reshape(-1, RECORD_SIZE)[:, PTO_BYTES[0]:PTO_BYTES[1]].any(axis=1)
            values[~present] = np.nan
        out[name] = values
    if "piston" in out:
        out["piston_m"] = out["piston"] * INCH
    return out
