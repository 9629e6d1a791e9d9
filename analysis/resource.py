"""Wave measurements near the device: the sea the power matrix is binned by.

Three formats are read, told apart by their content:

(a) CF netCDF of spectra as the US coastal wave-buoy network publishes
    them: `waveTime`, `waveFrequency`, `waveEnergyDensity` (m2 Hz-1) and,
    when present, `waveBandwidth`;
(b) NDBC's realtime spectral wave density text (`.data_spec`): per line
    YYYY MM DD hh mm, the separation frequency, then density (frequency)
    pairs;
(c) bulk Hm0 and Te per time, as CF netCDF (variables `hm0` and `te`, or
    the CF standard names) or CSV (columns time, hm0, te; units may follow
    a name in brackets).

Times are UTC and taken as the start of each record's sampling window. A
CSV time must say it is UTC (Z, +00:00 or UTC); one without a designator,
or with another offset, is refused. Hm0, Te, Tp and the wave energy flux J
come from the spectrum where there is one (deep water unless a depth is
given); from bulk Hm0 and Te, J is that of deep water whatever the depth.
"""

import os
import re

import numpy as np
import pandas as pd
import xarray as xr

from . import waves

SPECTRUM_UNITS = {"m2 hz-1", "m2/hz", "m^2/hz", "m2 s", "m^2 s", "meter^2 second", "meter2 second",
                  "m**2/hz", "m**2 s", "meter^2/hertz"}
HM0_NAMES = ("hm0", "Hm0", "HM0", "waveHs")
TE_NAMES = ("te", "Te", "TE")
HM0_STANDARD = "sea_surface_wave_significant_height"
TE_STANDARD = "sea_surface_wave_mean_period_from_variance_spectral_density_inverse_frequency_moment"

SPECTRUM = "spectrum"
BULK = "bulk Hm0 and Te"


class ResourceError(ValueError):
    """A resource file that cannot be used, with the reason."""


def _frame(time, hm0, te, tp, flux, basis, path):
    return pd.DataFrame({"time": np.asarray(time, dtype=np.float64), "hm0": hm0, "te": te, "tp": tp,
                         "energy_flux": flux, "basis": basis, "source": os.path.basename(path)})


def _seconds(datetimes):
    """Seconds since 1970 of naive UTC datetime64 values."""
    return np.asarray(datetimes, dtype="datetime64[ns]").astype(np.int64) / 1e9


def _spectra(path, ds, depth):
    units = str(ds["waveEnergyDensity"].attrs.get("units", "")).strip().lower()
    if units and units not in SPECTRUM_UNITS:
        raise ResourceError(f"{path}: waveEnergyDensity is in '{units}', not m2 Hz-1")
    if not np.issubdtype(ds["waveTime"].dtype, np.datetime64):
        raise ResourceError(f"{path}: waveTime has no CF time units (seconds since 1970-01-01 UTC, say)")
    freq = ds["waveFrequency"].values.astype(np.float64)
    width = ds["waveBandwidth"].values.astype(np.float64) if "waveBandwidth" in ds.variables else None
    density = ds["waveEnergyDensity"].transpose("waveTime", "waveFrequency").values.astype(np.float64)
    rows = [waves.sea_state(freq, d, width, depth) for d in density]
    hm0, te, tp, flux = (np.array(c, dtype=np.float64) for c in zip(*rows)) if rows else ([],) * 4
    return _frame(_seconds(ds["waveTime"].values), hm0, te, tp, flux, SPECTRUM, path)


def _named(ds, names, standard):
    for name in names:
        if name in ds.variables:
            return ds[name]
    for var in ds.data_vars.values():
        if var.attrs.get("standard_name") == standard:
            return var
    return None


def _netcdf(path, depth):
    try:
        ds = xr.open_dataset(path)
    except Exception as e:  # noqa: BLE001 - the library's own reason is the message
        raise ResourceError(f"{path}: not readable netCDF: {e}") from None
    with ds:
        if "waveEnergyDensity" in ds.variables:
            return _spectra(path, ds, depth)
        hm0, te = _named(ds, HM0_NAMES, HM0_STANDARD), _named(ds, TE_NAMES, TE_STANDARD)
        if hm0 is None or te is None:
            raise ResourceError(f"{path}: netCDF with neither spectra (waveEnergyDensity) nor bulk Hm0 and Te")
        time = hm0[hm0.dims[0]]
        if not np.issubdtype(time.dtype, np.datetime64):
            raise ResourceError(f"{path}: the time of Hm0 has no CF time units")
        h, t = hm0.values.astype(np.float64), te.values.astype(np.float64)
        return _frame(_seconds(time.values), h, t, np.full(len(h), np.nan), waves.deep_water_flux(h, t), BULK,
                      path)


_NDBC_LINE = re.compile(r"^\s*(\d{4})\s+(\d\d)\s+(\d\d)\s+(\d\d)\s+(\d\d)\s+(\S+)\s+(.*)$")
_NDBC_PAIR = re.compile(r"(-?[\d.]+)\s*\(\s*([\d.]+)\s*\)")


def _ndbc(path, lines, depth):
    times, rows = [], []
    for number, line in enumerate(lines, 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        m = _NDBC_LINE.match(line)
        pairs = _NDBC_PAIR.findall(m.group(7)) if m else []
        if not pairs:
            raise ResourceError(f"{path}:{number}: not a line of spectral wave density")
        y, mo, d, h, mi = (int(m.group(k)) for k in range(1, 6))
        times.append(pd.Timestamp(year=y, month=mo, day=d, hour=h, minute=mi).value / 1e9)
        density = np.array([float(v) for v, _ in pairs])
        freq = np.array([float(f) for _, f in pairs])
        # NDBC marks a missing band with 999.0.
        density[density >= 999] = np.nan
        rows.append(waves.sea_state(freq, density, None, depth))
    hm0, te, tp, flux = (np.array(c, dtype=np.float64) for c in zip(*rows)) if rows else ([],) * 4
    return _frame(times, hm0, te, tp, flux, SPECTRUM, path)


_UTC = re.compile(r"(?:Z|z|UTC|GMT|[+-]\d\d:?\d\d)$")
_OFFSET = re.compile(r"([+-])(\d\d):?(\d\d)$")


def _utc_seconds(path, texts):
    out = []
    for text in texts:
        text = str(text).strip()
        if not _UTC.search(text):
            raise ResourceError(f"{path}: time '{text}' does not say it is UTC (end it in Z or +00:00)")
        m = _OFFSET.search(text)
        if m and (int(m.group(2)) or int(m.group(3))):
            raise ResourceError(f"{path}: time '{text}' is not in UTC (offset {m.group(0)}); "
                                f"resource times must be UTC")
        bare = re.sub(r"\s*(?:Z|z|UTC|GMT|[+-]\d\d:?\d\d)$", "", text)
        try:
            out.append(pd.Timestamp(bare).value / 1e9)
        except ValueError:
            raise ResourceError(f"{path}: '{text}' is not a time") from None
    return np.array(out)


def _column(frame, path, *names):
    """The column whose name, units in brackets aside, is one of names."""
    for column in frame.columns:
        if re.sub(r"\s*[\[(].*$", "", str(column)).strip().lower() in names:
            return frame[column]
    raise ResourceError(f"{path}: CSV without a column {' or '.join(names)}")


def _csv(path):
    try:
        frame = pd.read_csv(path, dtype=str, comment="#")
    except (ValueError, pd.errors.ParserError) as e:
        raise ResourceError(f"{path}: not CSV: {e}") from None
    time = _column(frame, path, "time")
    hm0 = pd.to_numeric(_column(frame, path, "hm0"), errors="coerce").to_numpy(np.float64)
    te = pd.to_numeric(_column(frame, path, "te"), errors="coerce").to_numpy(np.float64)
    return _frame(_utc_seconds(path, time), hm0, te, np.full(len(hm0), np.nan), waves.deep_water_flux(hm0, te),
                  BULK, path)


def read_file(path, depth=None):
    """One resource file as a DataFrame: time (s since 1970, UTC), hm0, te,
    tp, energy_flux, basis, source."""
    path = str(path)
    with open(path, "rb") as f:
        head = f.read(8)
    if head.startswith(b"CDF") or head.startswith(b"\x89HDF"):
        return _netcdf(path, depth)
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except UnicodeDecodeError:
        raise ResourceError(f"{path}: in none of the resource formats (netCDF, NDBC spectral text, CSV)") from None
    first = next((line for line in lines if line.strip()), "")
    if first.startswith("#YY") or _NDBC_LINE.match(first) and _NDBC_PAIR.search(first):
        return _ndbc(path, lines, depth)
    if "," in first and re.search(r"\btime\b", first, re.IGNORECASE):
        return _csv(path)
    raise ResourceError(f"{path}: in none of the resource formats (netCDF spectra or bulk Hm0/Te, NDBC "
                        f"spectral wave density text, CSV of time, hm0, te)")


def read(paths, depth=None):
    """Every record of the files given, in time order."""
    frames = [read_file(p, depth) for p in paths]
    out = pd.concat(frames, ignore_index=True) if frames else _frame([], [], [], [], [], SPECTRUM, "")
    return out.sort_values("time", kind="stable").reset_index(drop=True)


def flux_basis(records, depth):
    """How the wave energy flux was found, in words for the outputs."""
    bases = set(records["basis"])
    where = "deep water" if depth is None else f"water {depth:g} m deep"
    parts = []
    if SPECTRUM in bases:
        parts.append(f"from the spectrum, {where}")
    if BULK in bases:
        parts.append("from bulk Hm0 and Te, deep water only (no spectrum to take a depth into account)")
    return "; ".join(parts)


# What each block gains from the resource, by the block table's names.
BLOCK_FIELDS = ("hm0", "te", "tp", "energy_flux", "resource_records")


def per_block(records, block_start, block_seconds):
    """The mean of the resource records whose time falls inside each block
    [start, start + length); NaN (and 0 records) where none does. Raises
    ResourceError when no block has a record: the resource does not cover
    the device's time."""
    time = records["time"].to_numpy(np.float64)
    order = np.argsort(time, kind="stable")
    time = time[order]
    values = {n: records[n].to_numpy(np.float64)[order] for n in ("hm0", "te", "tp", "energy_flux")}
    first = np.searchsorted(time, block_start, side="left")
    last = np.searchsorted(time, block_start + block_seconds, side="left")
    count = last - first
    out = {}
    for name, v in values.items():
        total = np.concatenate(([0.0], np.cumsum(np.nan_to_num(v))))
        finite = np.concatenate(([0], np.cumsum(np.isfinite(v))))
        n = finite[last] - finite[first]
        with np.errstate(invalid="ignore", divide="ignore"):
            out[name] = np.where(n > 0, (total[last] - total[first]) / n, np.nan)
    out["resource_records"] = count.astype(np.int64)
    if len(block_start) and not count.any():
        span = (f"{_iso(time[0])} to {_iso(time[-1])}" if len(time) else "no records")
        raise ResourceError(f"the resource does not cover the device's time: resource records {span}, device "
                            f"blocks {_iso(np.min(block_start))} to {_iso(np.max(block_start) + block_seconds)}")
    return out


def _iso(seconds):
    return pd.Timestamp(float(seconds), unit="s").strftime("%Y-%m-%dT%H:%M:%SZ")
