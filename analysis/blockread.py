"""A block's fields read into buffers that the next block reuses.

A worker reads one block after another; a fresh array for each block's
raw bytes (50 MB for half an hour at 100 records a second) costs more in
the kernel's page faults than the statistics cost, and how much more
depends on the heap's settings. Here each thread keeps its buffers and
grows them only when a block is larger than any before: the raw bytes go
straight from the file into one, and each field is a strided view of the
records, converted into a column buffer of its own.

The statistics themselves (FFTs of a whole block, Welch's segments) make
temporaries of a few megabytes each. A heap that hands freed memory back
to the kernel at once (as a Dask nanny's workers are told to) page-faults
them in again for every block, which costs more than the statistics; so a
process that runs the block statistics keeps its freed heap for the next
block, whatever its environment said.

The arrays returned are views of the buffers: valid until the same thread
reads its next block.
"""

import ctypes
import threading

import numpy as np

from . import records

_local = threading.local()
_heap = {"kept": False}

# glibc's mallopt parameters
_M_TRIM_THRESHOLD, _M_MMAP_THRESHOLD = -1, -3


def keep_heap():
    """Once per process: freed memory stays in the heap up to 256 MB, and
    blocks up to 32 MB come from the heap rather than fresh mappings. Does
    nothing where the C library has no mallopt."""
    if _heap["kept"]:
        return
    _heap["kept"] = True
    try:
        mallopt = ctypes.CDLL(None).mallopt
    except (OSError, AttributeError):
        return
    mallopt.argtypes = (ctypes.c_int, ctypes.c_int)
    mallopt(_M_TRIM_THRESHOLD, 256 << 20)
    # The largest threshold glibc takes is 32 MB on 64-bit systems, 512 kB on 32-bit ones.
    if not mallopt(_M_MMAP_THRESHOLD, 32 << 20):
        mallopt(_M_MMAP_THRESHOLD, 512 << 10)


class Buffers:
    def __init__(self):
        self.raw = np.empty(0, dtype=np.uint8)
        self.columns = {}

    def raw_bytes(self, size):
        if self.raw.size < size:
            self.raw = np.empty(size + size // 4, dtype=np.uint8)
        return self.raw[:size]

    def column(self, name, count, dtype):
        have = self.columns.get(name)
        if have is None or have.size < count or have.dtype != dtype:
            have = np.empty(count + count // 4, dtype=dtype)
            self.columns[name] = have
        return have[:count]


def buffers():
    if not hasattr(_local, "buffers"):
        _local.buffers = Buffers()
    return _local.buffers


def _read_raw(path, first, end, into):
    """Records first..end of a data file into the byte buffer; returns the
    whole records read (a file cut short holds fewer)."""
    if path.endswith(records.PACKED):
        content = records.unpacked(path)
        whole = len(content) // records.RECORD_SIZE * records.RECORD_SIZE
        got = np.frombuffer(content, dtype=np.uint8)[first * records.RECORD_SIZE:min(end * records.RECORD_SIZE, whole)]
        into[:len(got)] = got
        return len(got) // records.RECORD_SIZE
    with open(path, "rb") as f:
        f.seek(first * records.RECORD_SIZE)
        got = f.readinto(memoryview(into))
    return got // records.RECORD_SIZE


def _field(raw, count, offset, stored):
    return np.ndarray((count,), dtype=np.dtype(stored), buffer=raw, offset=offset, strides=(records.RECORD_SIZE,))


def decode(raw, count, names, buf):
    """The records in raw, as records.decode_file gives them, in buffers."""
    out = {}
    time = buf.column("time", count, np.float64)
    np.multiply(_field(raw, count, 0, ">i4"), 1e-6, out=time)
    np.add(time, _field(raw, count, 4, ">i4"), out=time)
    out["time"] = time
    absent = None
    for name in names:
        offset, stored, scale, _, _ = records.FIELDS[name]
        values = _field(raw, count, offset, stored)
        if scale is None:
            column = buf.column(name, count, np.int64)
            np.copyto(column, values, casting="unsafe")
            out[name] = column
            continue
        column = buf.column(name, count, np.float64)
        np.multiply(values, scale, out=column)
        if records.PTO_BYTES[0] <= offset < records.PTO_BYTES[1]:
            if absent is None:
                # All of the PTO box's bytes zero: it did not answer.
                words = buf.column("pto_words", count, np.uint64)
                words[:] = 0
                for at in range(records.PTO_BYTES[0], records.PTO_BYTES[1], 8):
                    np.bitwise_or(words, _field(raw, count, at, "<u8"), out=words)
                absent = np.equal(words, 0, out=buf.column("pto_absent", count, np.bool_))
            np.copyto(column, np.nan, where=absent)
        out[name] = column
    return out


def read_pieces(pieces, names, read_other):
    """One block's records from its pieces (kind, path, first, end) in
    order: raw data files straight into the buffers, anything else through
    read_other(kind, path, first, end, names), copied in."""
    keep_heap()
    buf = buffers()
    if all(kind == "raw" for kind, _, _, _ in pieces):
        total = sum(end - first for _, _, first, end in pieces)
        raw = buf.raw_bytes(total * records.RECORD_SIZE)
        count = 0
        for _, path, first, end in pieces:
            part = raw[count * records.RECORD_SIZE:(count + end - first) * records.RECORD_SIZE]
            count += _read_raw(path, first, end, part)
        return decode(raw, count, names, buf)
    parts = [records.decode_file(path, names, first, end) if kind == "raw" else
             read_other(kind, path, first, end, names) for kind, path, first, end in pieces]
    count = sum(len(p["time"]) for p in parts)
    out = {}
    for name in ("time",) + tuple(names):
        dtype = parts[0][name].dtype if parts else np.float64
        column = buf.column(name, count, dtype)
        at = 0
        for p in parts:
            column[at:at + len(p[name])] = p[name]
            at += len(p[name])
        out[name] = column
    return out
