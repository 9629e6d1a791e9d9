"""Statistics of each block of records (30 minutes by default): the sea
state from the buoy's heave, the PTO's power, the controller in use, and
how much of the block the records cover.

Each block is one Dask task that reads only its own records, so the work
spreads over as many workers as there are; the same function runs on a
LocalCluster, on a real cluster, or in this process.
"""

import dask
import dask.array as da
import numpy as np
import pandas as pd
import scipy.fft
import scipy.signal
import xarray as xr

from . import blockread, waves
from .archive import ANALYSIS_VARIABLES, Archive, read_range


class Settings:
    """How the blocks are cut and the spectra made."""

    def __init__(self, block=1800.0, segment=81.92, low_cut=0.04, high_cut=1.0, generator_resistance=2.0):
        self.block = float(block)            # s
        self.segment = float(segment)        # s of each Welch segment
        self.low_cut = float(low_cut)        # Hz: below, double integration only amplifies drift and noise
        self.high_cut = float(high_cut)      # Hz: above, no sea waves the buoy follows
        # Ohms of the generator's winding and rectifier: what the PTO takes
        # from the waves is the rectified power plus the loss in them.
        self.generator_resistance = float(generator_resistance)


# The sea state here is the float's heave, not the sea: the float's response
# shapes it. The power matrix bins by a wave measurement beside the device
# when there is one.
FIELDS = ("records", "coverage", "heave_hm0", "heave_te", "heave_tp", "frequency_resolution", "mean_power",
          "absorbed_power", "controller", "controller_share")


def _contiguous(time, rate):
    """Index ranges without a gap of more than 1.5 sample intervals."""
    breaks = np.flatnonzero(np.diff(time) > 1.5 / rate) + 1
    edges = np.concatenate(([0], breaks, [len(time)]))
    return list(zip(edges[:-1], edges[1:]))


def heave_from_acceleration(accel, rate, settings):
    """Heave displacement (m) of a stretch without gaps, from its vertical
    acceleration: integrated twice in the frequency domain over the whole
    stretch, so each line is divided by its own (2 pi f)^2, keeping only the
    band between the cut-offs. Ten-second cosine ramps at the ends keep the
    jump between end and start from spreading into the band."""
    n = len(accel)
    ramp = min(n // 4, int(round(10 * rate)))
    taper = np.ones(n)
    if ramp > 0:
        rise = 0.5 * (1 - np.cos(np.pi * (np.arange(ramp) + 0.5) / ramp))
        taper[:ramp] = rise
        taper[n - ramp:] = rise[::-1]
    # scipy's FFT keeps its plans; numpy's makes one per call, and that
    # many page faults under a heap that hands memory back at once.
    spectrum = scipy.fft.rfft(accel * taper)
    freq = scipy.fft.rfftfreq(n, 1.0 / rate)
    band = (freq >= settings.low_cut) & (freq <= settings.high_cut)
    out = np.zeros_like(spectrum)
    out[band] = -spectrum[band] / (2 * np.pi * freq[band]) ** 2
    return scipy.fft.irfft(out, n)


def heave_spectrum(time, z_accel, settings):
    """Heave displacement spectrum (m2 Hz-1) over frequency (Hz) from the
    body-frame z acceleration (down, specific force): each stretch without
    gaps integrated to heave, then Welch's average of all stretches, zero
    outside the cut-offs."""
    rate = 1.0 / np.median(np.diff(time))
    rate = round(rate) if abs(rate - round(rate)) < 0.01 * rate else rate
    stretches = [(s, e) for s, e in _contiguous(time, rate) if e - s >= 2]
    if not stretches:
        return None, None
    # Segments near the wanted length that tile the longest stretch with
    # half overlap, so none of its records is left out.
    longest = max(e - s for s, e in stretches)
    wanted = settings.segment * rate
    count = max(1, int(round(2 * longest / wanted - 1)))
    nperseg = min(longest, int(2 * longest // (count + 1)))
    total, weight, freq = None, 0, None
    for start, end in stretches:
        if end - start < nperseg:
            continue
        # Up positive, without gravity: the mean holds g and the sensor's offset.
        heave_accel = np.nan_to_num(-(z_accel[start:end] - np.nanmean(z_accel[start:end])))
        heave = heave_from_acceleration(heave_accel, rate, settings)
        freq, psd = scipy.signal.welch(heave, fs=rate, nperseg=nperseg, window="hann", detrend="constant")
        segments = 1 + (end - start - nperseg) // (nperseg // 2)
        total = psd * segments if total is None else total + psd * segments
        weight += segments
    if total is None:
        return None, None
    heave = total / weight
    heave[(freq < settings.low_cut) | (freq > settings.high_cut)] = 0
    return freq, heave


def sea_state(freq, heave):
    """Hm0 = 4 sqrt(m0), Te = m-1/m0 and Tp (from the peak between the
    lines) of a heave spectrum."""
    df = freq[1] - freq[0]
    inside = heave > 0
    m0 = heave.sum() * df
    if m0 <= 0:
        return np.nan, np.nan, np.nan
    m_1 = (heave[inside] / freq[inside]).sum() * df
    return 4 * np.sqrt(m0), m_1 / m0, 1.0 / waves.peak_frequency(freq, heave)


def block_statistics(time, z_accel, voltage, current, controller, settings):
    """One block's figures as a tuple in the order of FIELDS."""
    blockread.keep_heap()
    n = len(time)
    nan = np.nan
    if n < 2:
        return (n, 0.0) + (nan,) * 6 + (0, 0.0)
    if np.any(time[1:] < time[:-1]):
        order = np.argsort(time, kind="stable")
        time, z_accel, voltage, current, controller = (a[order] for a in (time, z_accel, voltage, current,
                                                                          controller))
    rate = 1.0 / np.median(np.diff(time))
    coverage = min(1.0, n / (settings.block * rate))
    freq, heave = heave_spectrum(time, z_accel, settings)
    hm0, te, tp = sea_state(freq, heave) if freq is not None else (nan, nan, nan)
    df = freq[1] - freq[0] if freq is not None else nan
    power = voltage * current
    valid = np.isfinite(power)
    mean_power = power[valid].mean() if valid.any() else nan
    absorbed = (power + current**2 * settings.generator_resistance)[valid].mean() if valid.any() else nan
    codes, counts = np.unique(controller, return_counts=True)
    main = int(codes[np.argmax(counts)])
    return (n, coverage, hm0, te, tp, df, mean_power, absorbed, main, counts.max() / n)


def _block_groups(time, buoy, block):
    """(buoy, block number) -> index ranges of its records, in order."""
    key = buoy.astype(np.int64) * (1 << 40) + np.floor(time / block).astype(np.int64)
    cuts = np.flatnonzero(np.diff(key)) + 1
    starts = np.concatenate(([0], cuts))
    ends = np.concatenate((cuts, [len(key)]))
    groups = {}
    for s, e in zip(starts, ends):
        groups.setdefault((int(buoy[s]), int(np.floor(time[s] / block))), []).append((s, e))
    return groups


def _take(array, ranges):
    pieces = [array[s:e] for s, e in ranges]
    return pieces[0] if len(pieces) == 1 else da.concatenate(pieces)


def _block_from_files(pieces, settings):
    """One block's statistics from its share of the files, read here into
    the buffers this thread keeps for the next block."""
    read = blockread.read_pieces(pieces, ANALYSIS_VARIABLES, read_range)
    return block_statistics(*[read[n] for n in ("time",) + ANALYSIS_VARIABLES], settings)


def block_table(source, settings=None):
    """The statistics of every block of every buoy, as a dataset along
    `block`. The source is an Archive (each block one task that reads its
    own records: the fast way) or any dataset as open_archive makes it.
    Computed with whatever Dask scheduler is in force (a distributed Client,
    once made, is the default)."""
    settings = settings or Settings()
    if isinstance(source, Archive):
        groups = source.block_pieces(settings.block)
        names = ",".join(source.buoy_names)
    else:
        groups = _block_groups(source["time"].values, source["buoy"].values, settings.block)
        names = source.attrs.get("buoy_names", "")
    keys = sorted(groups)
    if isinstance(source, Archive):
        tasks = [dask.delayed(_block_from_files, pure=True)(groups[k], settings) for k in keys]
    else:
        columns = [source["record_time"].data] + [source[v].data for v in ANALYSIS_VARIABLES]
        tasks = [dask.delayed(block_statistics, pure=True)(*[_take(c, groups[k]) for c in columns], settings)
                 for k in keys]
    rows = dask.compute(*tasks)
    table = pd.DataFrame(list(rows), columns=FIELDS)
    out = xr.Dataset({name: ("block", table[name].to_numpy()) for name in FIELDS})
    out = out.assign_coords(buoy=("block", np.array([k[0] for k in keys], dtype=np.int16)),
                            block_start=("block", np.array([k[1] * settings.block for k in keys])))
    out.attrs.update(buoy_names=names, block_seconds=settings.block,
                     generator_resistance=settings.generator_resistance)
    units = {"coverage": "1", "heave_hm0": "m", "heave_te": "s", "heave_tp": "s", "frequency_resolution": "Hz",
             "mean_power": "W",
             "absorbed_power": "W", "controller_share": "1"}
    for name, unit in units.items():
        out[name].attrs["units"] = unit
    out["block_start"].attrs["units"] = "seconds since 1970-01-01T00:00:00Z"
    out["heave_hm0"].attrs["long_name"] = "float heave Hm0, 4 sqrt(m0) of the float's heave (not the sea)"
    out["heave_te"].attrs["long_name"] = "float heave Te, m-1/m0 of the float's heave (not the sea)"
    out["heave_tp"].attrs["long_name"] = "peak period of the float's heave spectrum (not the sea)"
    out["mean_power"].attrs["long_name"] = "mean rectified power, rectified voltage times current"
    out["absorbed_power"].attrs["long_name"] = "mean rectified power plus the generator's resistive loss"
    out["controller"].attrs.update(long_name="controller in use for most of the block", flag_values=[1, 2, 3],
                                   flag_meanings="resistive gain_scheduled latching")
    return out
