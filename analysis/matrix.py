"""The matrices of a power performance assessment: per device and per
controller (devices pooled only when asked), over bins of Hm0 and Te, the
blocks' power (mean, standard deviation, count, minimum, maximum and
frequency of occurrence), their capture width P/J and the wave energy flux
J; and the annual energy production from the power matrix and a site's
frequency of occurrence.

Bins: Hm0 bins are 0.5 m wide from 0 m, [0.5 n, 0.5 (n + 1)) m, labelled by
their centre (0.25 m holds 0 to 0.5 m); Te bins are 1 s wide and centred on
whole seconds, [t - 0.5, t + 0.5) s labelled t, so a regular sea's Te,
which falls close to its period, never sits on an edge. A value on an edge
belongs to the bin above it.

The standard deviation of a cell divides by the number of blocks n, not
n - 1 (the population form the power performance practice uses); a cell
of one block has 0.
"""

import csv
import math

import numpy as np
import pandas as pd
import xarray as xr

CONTROLLER_NAMES = {1: "resistive", 2: "gain-scheduled", 3: "latching"}
HOURS_PER_YEAR = 8766.0  # 365.25 days

BIN_CONVENTION = ("Hm0 bins [0.5 n, 0.5 (n + 1)) m labelled by their centre; Te bins [t - 0.5, t + 0.5) s "
                  "labelled by t; a value on an edge belongs to the bin above it")
FLOAT_HEAVE = "float heave Hm0 / Te"
NOT_THE_SEA = ("float heave Hm0 / Te: the float's own motion, not the sea; give the wave measurements beside the "
               "device with --resource to bin by the sea")

# name in the matrix: (block table's name, units, long name)
QUANTITIES = {
    "power": ("mean_power", "W", "blocks' mean power"),
    "capture_width": ("capture_width", "m", "blocks' capture width, mean power over wave energy flux"),
    "energy_flux": ("energy_flux", "W m-1", "wave energy flux J"),
}
STATISTICS = ("mean", "std", "min", "max")


class Bins:
    def __init__(self, hm0_width=0.5, te_width=1.0):
        self.hm0_width = float(hm0_width)
        self.te_width = float(te_width)

    def hm0_index(self, hm0):
        return np.floor(np.asarray(hm0) / self.hm0_width).astype(np.int64)

    def te_index(self, te):
        return np.floor(np.asarray(te) / self.te_width + 0.5).astype(np.int64)

    def hm0_centre(self, index):
        return (np.asarray(index) + 0.5) * self.hm0_width

    def te_centre(self, index):
        return np.asarray(index) * self.te_width


def axes_of(blocks):
    """(Hm0 variable, Te variable, words for them): the resource's where the
    block table has it, else the float's heave."""
    if "hm0" in blocks.variables and "te" in blocks.variables:
        return "hm0", "te", "resource Hm0 / Te"
    return "heave_hm0", "heave_te", FLOAT_HEAVE


def usable(blocks, min_coverage=0.9, min_share=0.9):
    """Blocks that count: records over most of the block, one controller
    over most of it, and a sea state found."""
    hm0, te, _ = axes_of(blocks)
    ok = (blocks["coverage"] >= min_coverage) & (blocks["controller_share"] >= min_share)
    ok &= np.isfinite(blocks[hm0]) & np.isfinite(blocks[te]) & np.isfinite(blocks["mean_power"])
    return blocks.isel(block=np.flatnonzero(ok.values))


def _names(blocks):
    names = blocks.attrs.get("buoy_names", "")
    return names.split(",") if names else []


def power_matrix(blocks, bins=None, power="mean_power", min_coverage=0.9, min_share=0.9, pool=False):
    """A dataset over (buoy, controller, hm0, te): for power, capture width
    (with a resource) and energy flux (with a resource) the mean, std, min
    and max of the blocks in each cell, with the count and frequency of
    occurrence. Covers every bin from the smallest to the largest used.
    With pool, all buoys make one matrix, buoy "all"."""
    bins = bins or Bins()
    hm0_name, te_name, words = axes_of(blocks)
    chosen = usable(blocks, min_coverage, min_share)
    names = _names(blocks)
    frame = pd.DataFrame({
        "buoy": chosen["buoy"].values.astype(np.int64) if "buoy" in chosen.variables else np.zeros(
            chosen.sizes["block"], dtype=np.int64),
        "controller": chosen["controller"].values.astype(np.int64),
        "h": bins.hm0_index(chosen[hm0_name].values), "t": bins.te_index(chosen[te_name].values),
        "power": chosen[power].values.astype(np.float64)})
    quantities = ["power"]
    if "energy_flux" in chosen.variables:
        flux = chosen["energy_flux"].values.astype(np.float64)
        frame["energy_flux"] = flux
        with np.errstate(invalid="ignore", divide="ignore"):
            frame["capture_width"] = np.where(flux > 0, frame["power"] / flux, np.nan)
        quantities += ["capture_width", "energy_flux"]
    if pool:
        frame["buoy"] = 0
        buoys = ["all"]
    else:
        present = sorted(set(frame["buoy"])) or [0]
        buoys = [names[b] if b < len(names) else str(b) for b in present]
        frame["buoy"] = frame["buoy"].map({b: k for k, b in enumerate(present)})
    controllers = sorted(set(frame["controller"])) or [1]
    frame["controller"] = frame["controller"].map({c: k for k, c in enumerate(controllers)})
    h0 = int(frame["h"].min()) if len(frame) else 0
    t0 = int(frame["t"].min()) if len(frame) else 0
    n_hm0 = int(frame["h"].max()) - h0 + 1 if len(frame) else 1
    n_te = int(frame["t"].max()) - t0 + 1 if len(frame) else 1
    shape = (len(buoys), len(controllers), n_hm0, n_te)
    dims = ("buoy", "controller", "hm0", "te")

    keys = ["buoy", "controller", "h", "t"]
    groups = frame.groupby(keys)
    index = tuple(np.array(v) for v in zip(*groups.size().index)) if len(frame) else ()

    def scatter(values, fill):
        out = np.full(shape, fill, dtype=np.float64)
        if len(frame):
            out[index[0], index[1], index[2] - h0, index[3] - t0] = values
        return out

    count = scatter(groups.size().to_numpy(), 0).astype(np.int64)
    data = {"count": (dims, count)}
    total = count.sum(axis=(2, 3), keepdims=True)
    with np.errstate(invalid="ignore", divide="ignore"):
        data["frequency"] = (dims, np.where(total > 0, count / total, 0.0))
    for q in quantities:
        # Blocks without the quantity (no flux) stay out of its statistics.
        g = frame.dropna(subset=[q]).groupby(keys)[q] if len(frame) else None
        stats = {"mean": g.mean(), "std": g.std(ddof=0), "min": g.min(), "max": g.max()} if g is not None else {}
        n = g.size() if g is not None else None
        for stat in STATISTICS:
            values = np.full(shape, np.nan)
            if g is not None and len(n):
                where = tuple(np.array(v) for v in zip(*n.index))
                values[where[0], where[1], where[2] - h0, where[3] - t0] = stats[stat].to_numpy()
            data[f"{stat}_{q}"] = (dims, values)
    coords = {"buoy": np.array(buoys, dtype=object), "controller": np.array(controllers, dtype=np.int32),
              "hm0": bins.hm0_centre(h0 + np.arange(n_hm0)), "te": bins.te_centre(t0 + np.arange(n_te))}
    out = xr.Dataset(data, coords=coords)
    for q in quantities:
        _, units, long_name = QUANTITIES[q]
        if q == "power":
            long_name = f"blocks' {power.replace('_', ' ')}"
        for stat in STATISTICS:
            word = {"mean": "mean", "std": "standard deviation (divided by n)", "min": "minimum",
                    "max": "maximum"}[stat]
            out[f"{stat}_{q}"].attrs.update(units=units, long_name=f"{word} of the {long_name}")
    out["count"].attrs.update(units="1", long_name="blocks in the bin")
    out["frequency"].attrs.update(units="1", long_name="frequency of occurrence: the bin's share of the blocks "
                                                       "of its buoy and controller")
    axis = "float heave" if words == FLOAT_HEAVE else "resource"
    out["hm0"].attrs.update(units="m", long_name=f"{axis} Hm0 bin centre", bin_width=bins.hm0_width)
    out["te"].attrs.update(units="s", long_name=f"{axis} Te bin centre", bin_width=bins.te_width)
    out["controller"].attrs.update(long_name="controller", flag_values=np.array(controllers, dtype=np.int32),
                                   flag_meanings=" ".join(CONTROLLER_NAMES.get(c, str(c)).replace("-", "_")
                                                          for c in controllers))
    out["buoy"].attrs.update(long_name="buoy (data directory)" + (", all pooled" if pool else ""))
    out.attrs.update(title="Power matrix", Conventions="CF-1.8", axes=words, bin_convention=BIN_CONVENTION,
                     block_seconds=blocks.attrs.get("block_seconds", np.nan), min_coverage=min_coverage,
                     min_share=min_share, blocks_used=int(chosen.sizes["block"]),
                     blocks_total=int(blocks.sizes["block"]), buoy_names=blocks.attrs.get("buoy_names", ""),
                     pooled=int(bool(pool)))
    if words == FLOAT_HEAVE:
        out.attrs["note"] = NOT_THE_SEA
    for key in ("energy_flux_basis", "resource_files", "blocks_without_resource"):
        if key in blocks.attrs:
            out.attrs[key] = blocks.attrs[key]
    return out


def read_occurrence(path, bins=None):
    """A site's frequency-of-occurrence table: CSV of Hm0 bin centre, Te bin
    centre and hours per year (a column `hours`) or fractions of the year
    (a column `fraction`, times 8766 h). Returns a DataFrame of hm0, te,
    hours."""
    frame = pd.read_csv(path, comment="#")
    plain = {str(c): str(c).split("(")[0].split("[")[0].strip().lower() for c in frame.columns}
    frame = frame.rename(columns=plain)
    if "hm0" not in frame or "te" not in frame or not ({"hours", "fraction"} & set(frame.columns)):
        raise ValueError(f"{path}: an occurrence table needs columns hm0, te and hours (or fraction)")
    hours = frame["hours"] if "hours" in frame else frame["fraction"] * HOURS_PER_YEAR
    out = pd.DataFrame({"hm0": frame["hm0"].astype(float), "te": frame["te"].astype(float),
                        "hours": hours.astype(float)})
    if (out["hours"] < 0).any() or not np.isfinite(out.to_numpy()).all():
        raise ValueError(f"{path}: hours and fractions must be numbers of at least 0")
    return out


def annual_energy(matrix, occurrence=None, bins=None):
    """AEP per buoy and controller: the sum over the occurrence table's
    cells of mean power times hours. Without a table, the measured
    frequencies of occurrence times 8766 h. Returns (table of aep with the
    hours used and left out, table of the cells left out for want of power
    data)."""
    bins = bins or Bins()
    rows, missing = [], []
    for b in matrix["buoy"].values:
        for c in matrix["controller"].values:
            m = matrix.sel(buoy=b, controller=c)
            power = m["mean_power"].values
            if occurrence is None:
                hours = m["frequency"].values * HOURS_PER_YEAR
                used = m["count"].values > 0
                energy = float((power[used] * hours[used]).sum())
                rows.append((b, int(c), energy, float(hours[used].sum()), 0.0, 0))
                continue
            h_index = bins.hm0_index(m["hm0"].values)
            t_index = bins.te_index(m["te"].values)
            energy = held = lost = 0.0
            cells = 0
            for hm0, te, hours in occurrence[["hm0", "te", "hours"]].itertuples(index=False):
                i = np.flatnonzero(h_index == bins.hm0_index(hm0))
                j = np.flatnonzero(t_index == bins.te_index(te))
                p = power[i[0], j[0]] if i.size and j.size else np.nan
                if np.isfinite(p):
                    energy += p * hours
                    held += hours
                elif hours > 0:
                    lost += hours
                    cells += 1
                    missing.append((b, int(c), hm0, te, hours))
            rows.append((b, int(c), energy, held, lost, cells))
    table = pd.DataFrame(rows, columns=["buoy", "controller", "energy_wh", "hours_with_power",
                                        "hours_without_power", "cells_without_power"])
    gaps = pd.DataFrame(missing, columns=["buoy", "controller", "hm0", "te", "hours"])
    return table, gaps


def _controller(c):
    return CONTROLLER_NAMES.get(int(c), str(int(c)))


def _axis(matrix):
    return "float heave" if matrix.attrs.get("axes") == FLOAT_HEAVE else "resource"


def write_csv(matrix, path):
    """One line per occupied cell, names for buoy and controller, units in
    the headers; a comment line first when the axes are the float's."""
    axis = _axis(matrix)
    quantities = [q for q in QUANTITIES if f"mean_{q}" in matrix]
    header = ["buoy", "controller", f"{axis} Hm0 bin centre (m)", f"{axis} Te bin centre (s)", "count (blocks)",
              "frequency (1)"]
    for q in quantities:
        unit = QUANTITIES[q][1].replace("W m-1", "W/m")
        header += [f"{stat} {q.replace('_', ' ')} ({unit})" for stat in STATISTICS]
    with open(path, "w", newline="") as f:
        if "note" in matrix.attrs:
            f.write(f"# {matrix.attrs['note']}\n")
        f.write(f"# bins: {matrix.attrs['bin_convention']}\n")
        out = csv.writer(f)
        out.writerow(header)
        for b in matrix["buoy"].values:
            for c in matrix["controller"].values:
                m = matrix.sel(buoy=b, controller=c)
                for i, h in enumerate(m["hm0"].values):
                    for j, t in enumerate(m["te"].values):
                        n = int(m["count"].values[i, j])
                        if n == 0:
                            continue
                        row = [b, _controller(c), f"{h:.2f}", f"{t:.1f}", n, f"{float(m['frequency'][i, j]):.4f}"]
                        for q in quantities:
                            for stat in STATISTICS:
                                v = float(m[f"{stat}_{q}"].values[i, j])
                                row.append("" if math.isnan(v) else f"{v:.4g}" if q == "capture_width" else
                                           f"{v:.1f}")
                        out.writerow(row)


def write_annual_energy(matrix, table, gaps, path, occurrence_name):
    with open(path, "w", newline="") as f:
        if "note" in matrix.attrs:
            f.write(f"# {matrix.attrs['note']}\n")
        f.write(f"# frequency of occurrence: {occurrence_name}\n")
        out = csv.writer(f)
        out.writerow(["buoy", "controller", "annual energy production (MWh)", "hours with power data (h)",
                      "hours without power data (h)", "occurrence cells without power data"])
        for r in table.itertuples(index=False):
            out.writerow([r.buoy, _controller(r.controller), f"{r.energy_wh / 1e6:.3f}", f"{r.hours_with_power:.1f}",
                          f"{r.hours_without_power:.1f}", r.cells_without_power])
        if len(gaps):
            f.write("# occurrence cells without power data, left out of the sum: buoy, controller, "
                    "Hm0 (m), Te (s), hours\n")
            for g in gaps.itertuples(index=False):
                f.write(f"# {g.buoy},{_controller(g.controller)},{g.hm0:g},{g.te:g},{g.hours:g}\n")


def text(matrix, variable="mean_power"):
    """The power matrices (or the capture width matrices) as text, mean kW
    (or m) with the block count in brackets."""
    scale, what = (1e-3, "mean power in kW") if variable == "mean_power" else (1.0, "mean capture width in m")
    lines = []
    if "note" in matrix.attrs:
        lines.append(f"axes: {matrix.attrs['note']}")
    else:
        lines.append(f"axes: {matrix.attrs['axes']} (J {matrix.attrs.get('energy_flux_basis', '')})")
    for b in matrix["buoy"].values:
        for c in matrix["controller"].values:
            m = matrix.sel(buoy=b, controller=c)
            if int(m["count"].sum()) == 0:
                continue
            lines.append(f"buoy {b}, controller {_controller(c)}: {what} [blocks]")
            lines.append("Hm0 \\ Te " + "".join(f"{t:>12.0f}" for t in m["te"].values))
            for h in m["hm0"].values[::-1]:
                row = m.sel(hm0=h)
                if int(row["count"].sum()) == 0:
                    continue
                cells = []
                for t in m["te"].values:
                    n = int(row["count"].sel(te=t))
                    cells.append(f"{float(row[variable].sel(te=t)) * scale:>7.2f} [{n:>2d}]" if n else " " * 12)
                lines.append(f"{h:>8.2f} " + "".join(cells))
    return "\n".join(lines)


def _panels(matrix, variable, scale, label, path, counts):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    pairs = [(b, c) for b in matrix["buoy"].values for c in matrix["controller"].values
             if int(matrix["count"].sel(buoy=b, controller=c).sum())] or \
            [(matrix["buoy"].values[0], matrix["controller"].values[0])]
    fig, axes = plt.subplots(1, len(pairs), figsize=(5.5 * len(pairs), 4.8), squeeze=False)
    hw = float(matrix["hm0"].attrs["bin_width"])
    tw = float(matrix["te"].attrs["bin_width"])
    values = matrix[variable].values * scale
    finite = values[np.isfinite(values)]
    vmax = finite.max() if finite.size else 1.0
    axis = _axis(matrix)
    for ax, (b, c) in zip(axes[0], pairs):
        m = matrix.sel(buoy=b, controller=c)
        te, hm0 = m["te"].values, m["hm0"].values
        extent = (te[0] - tw / 2, te[-1] + tw / 2, hm0[0] - hw / 2, hm0[-1] + hw / 2)
        image = ax.imshow(m[variable].values * scale, origin="lower", extent=extent, aspect="auto",
                          cmap="viridis", vmin=0, vmax=vmax)
        for i, h in enumerate(hm0):
            for j, t in enumerate(te):
                n = int(m["count"].values[i, j])
                v = float(m[variable].values[i, j]) * scale
                if n and np.isfinite(v):
                    ax.text(t, h, f"{v:.2f}\n({n})" if counts else f"{v:.2f}", ha="center", va="center",
                            fontsize=7, color="white")
        ax.set_title(f"{b}: {_controller(c)}")
        ax.set_xlabel(f"{axis} Te (s)")
        ax.set_ylabel(f"{axis} Hm0 (m)")
        fig.colorbar(image, ax=ax, label=label)
    if "note" in matrix.attrs:
        fig.suptitle("float heave Hm0 / Te: the float's motion, not the sea", color="darkred")
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def heat_map(matrix, path):
    """One panel per buoy and controller: colour the mean power, write it
    with the count of blocks."""
    _panels(matrix, "mean_power", 1e-3, "mean power (kW) [blocks]", path, True)


def capture_width_map(matrix, path):
    _panels(matrix, "mean_capture_width", 1.0, "mean capture width (m)", path, True)


def power_against_flux(blocks, path, power="mean_power"):
    """Each block's power against the wave energy flux, coloured by
    controller."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(6.5, 4.8))
    for c in sorted({int(c) for c in blocks["controller"].values}):
        b = blocks.isel(block=np.flatnonzero(blocks["controller"].values == c))
        ax.scatter(b["energy_flux"].values / 1000, b[power].values / 1000, s=12, label=_controller(c))
    ax.set_xlabel("wave energy flux J (kW/m)")
    ax.set_ylabel(f"block {power.replace('_', ' ')} (kW)")
    ax.legend(title="controller")
    ax.grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)
