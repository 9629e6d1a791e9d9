"""The logger's 280-byte record, read straight from the data files.

The field table (record_fields.py, generated from the logger's own) names
every field: where it sits in the record, how it is stored (big-endian
throughout), and how a stored count becomes a physical value. The names and
units are those of the netCDF export, so both sources give the same dataset.
"""

import functools
import os
import re

import numpy as np
import zstandard

# Where each field sits, how it is stored and its units come from the
# logger's own field table (generated; see record_fields.py).
from .record_fields import FIELDS, PTO_BYTES, RECORD_SIZE  # noqa: F401  (the names the readers use)

INCH = 0.0254  # m, for the piston in metres

_DATA_FILE = re.compile(r"^D(\d+)(_.*)?$")
# Closed data files packed on the buoy (one zstd frame each), and what a
# stopped pack may leave.
PACKED = ".zst"
UNFINISHED = ".zst.new"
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
    names = set(os.listdir(directory))
    for name in names:
        m = pattern.match(name)
        if m and os.path.isdir(os.path.join(directory, name)) == want_dirs:
            # An unfinished pack is no data file; where a file is there raw
            # and packed (a pack was stopped), the raw one is read.
            if name.endswith(UNFINISHED) or (name.endswith(PACKED) and name[:-len(PACKED)] in names):
                continue
            found.append((int(m.group(1)), name))
    return [os.path.join(directory, name) for _, name in sorted(found)]


@functools.lru_cache(maxsize=2)
def unpacked(path):
    with open(path, "rb") as f:
        packed = f.read()
    # The packer writes each file's size into its frame: one call unpacks it.
    if zstandard.frame_content_size(packed) > 0:
        return zstandard.ZstdDecompressor().decompress(packed)
    return zstandard.ZstdDecompressor().stream_reader(packed).read()


def whole_records(path):
    """How many whole records a data file, raw or packed, holds."""
    if path.endswith(PACKED):
        return len(unpacked(path)) // RECORD_SIZE
    return os.path.getsize(path) // RECORD_SIZE


def record_bytes(path, start, count):
    """count records from record start of a data file as bytes, packed files
    unpacked (the last two stay unpacked, as blocks read a file in parts)."""
    if path.endswith(PACKED):
        content = unpacked(path)
        return np.frombuffer(content, dtype=np.uint8, count=count * RECORD_SIZE, offset=start * RECORD_SIZE)
    with open(path, "rb") as f:
        return np.fromfile(f, dtype=np.uint8, count=count * RECORD_SIZE, offset=start * RECORD_SIZE)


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
    raw = record_bytes(path, 0, whole_records(path))
    records = raw.view(record_dtype(()))
    return records["sec"].astype(np.float64) + records["usec"].astype(np.float64) * 1e-6


def decode_file(path, names, start=0, stop=None):
    """Records start..stop (all by default) of one data file: seconds since
    1970 under "time", and each named field in its physical unit. Counts
    stay whole numbers; measured values become float64, NaN in PTO fields of
    records without a reply of the PTO box. A partial record at the end (a
    file cut short by a power cut) is left out."""
    whole = whole_records(path)
    stop = whole if stop is None else min(stop, whole)
    count = max(0, stop - start)
    raw = record_bytes(path, start, count)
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
