"""The power matrix: mean, standard deviation and count of the blocks' mean
power in bins of Hm0 and Te, one matrix per controller.

Hm0 bins are 0.5 m wide from 0 m (the first holds 0 to 0.5 m and is
labelled by its centre, 0.25 m); Te bins are 1 s wide and centred on whole
seconds (6 s holds 5.5 to 6.5 s), so a regular sea's Te, which falls close
to its period, never sits on an edge.
"""

import csv
import math

import numpy as np
import xarray as xr

CONTROLLER_NAMES = {1: "resistive", 2: "gain-scheduled", 3: "latching"}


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


def usable(blocks, min_coverage=0.9, min_share=0.9):
    """Blocks that count: records over most of the block, one controller
    over most of it, and a sea state found."""
    ok = (blocks["coverage"] >= min_coverage) & (blocks["controller_share"] >= min_share)
    ok &= np.isfinite(blocks["hm0"]) & np.isfinite(blocks["te"]) & np.isfinite(blocks["mean_power"])
    return blocks.isel(block=np.flatnonzero(ok.values))


def power_matrix(blocks, bins=None, power="mean_power", min_coverage=0.9, min_share=0.9):
    """A dataset over (controller, hm0, te) with `mean_power`, `std_power`
    and `count`, covering every bin from the smallest to the largest used."""
    bins = bins or Bins()
    chosen = usable(blocks, min_coverage, min_share)
    controllers = sorted({int(c) for c in chosen["controller"].values}) or [1]
    hi = bins.hm0_index(chosen["hm0"].values)
    ti = bins.te_index(chosen["te"].values)
    h0 = int(hi.min()) if hi.size else 0
    t0 = int(ti.min()) if ti.size else 0
    hi, ti = hi - h0, ti - t0
    n_hm0 = int(hi.max()) + 1 if hi.size else 1
    n_te = int(ti.max()) + 1 if ti.size else 1
    shape = (len(controllers), n_hm0, n_te)
    count = np.zeros(shape, dtype=np.int64)
    total = np.zeros(shape)
    square = np.zeros(shape)
    values = chosen[power].values
    for c, h, t, p in zip(chosen["controller"].values, hi, ti, values):
        k = controllers.index(int(c))
        count[k, h, t] += 1
        total[k, h, t] += p
        square[k, h, t] += p * p
    with np.errstate(invalid="ignore", divide="ignore"):
        mean = np.where(count > 0, total / count, np.nan)
        # Sample standard deviation of the blocks' means; none from one block.
        var = np.where(count > 1, (square - count * mean**2) / (count - 1), np.nan)
    std = np.sqrt(np.clip(var, 0, None))
    out = xr.Dataset(
        {"mean_power": (("controller", "hm0", "te"), mean),
         "std_power": (("controller", "hm0", "te"), std),
         "count": (("controller", "hm0", "te"), count)},
        coords={"controller": controllers, "hm0": bins.hm0_centre(h0 + np.arange(n_hm0)),
                "te": bins.te_centre(t0 + np.arange(n_te))})
    out["mean_power"].attrs.update(units="W", long_name=f"mean of the blocks' {power.replace('_', ' ')}")
    out["std_power"].attrs.update(units="W", long_name="standard deviation of the blocks' power")
    out["count"].attrs.update(units="1", long_name="blocks")
    out["hm0"].attrs.update(units="m", long_name="Hm0 bin centre", bin_width=bins.hm0_width)
    out["te"].attrs.update(units="s", long_name="Te bin centre", bin_width=bins.te_width)
    out["controller"].attrs.update(flag_values=[1, 2, 3], flag_meanings="resistive gain_scheduled latching")
    out.attrs.update(title="Power matrix", block_seconds=blocks.attrs.get("block_seconds", np.nan),
                     min_coverage=min_coverage, min_share=min_share, blocks_used=int(chosen.sizes["block"]),
                     blocks_total=int(blocks.sizes["block"]), buoy_names=blocks.attrs.get("buoy_names", ""))
    return out


def write_csv(matrix, path):
    """One line per occupied bin."""
    with open(path, "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(["controller", "hm0", "te", "count", "mean_power", "std_power"])
        for c in matrix["controller"].values:
            for h in matrix["hm0"].values:
                for t in matrix["te"].values:
                    cell = matrix.sel(controller=c, hm0=h, te=t)
                    n = int(cell["count"])
                    if n == 0:
                        continue
                    std = float(cell["std_power"])
                    out.writerow([int(c), f"{h:.2f}", f"{t:.1f}", n, f"{float(cell['mean_power']):.1f}",
                                  "" if math.isnan(std) else f"{std:.1f}"])


def text(matrix):
    """The matrices as text, mean kW with the block count in brackets."""
    lines = []
    for c in matrix["controller"].values:
        m = matrix.sel(controller=c)
        lines.append(f"controller {int(c)} ({CONTROLLER_NAMES.get(int(c), '?')}): mean power in kW [blocks]")
        lines.append("Hm0 \\ Te " + "".join(f"{t:>12.0f}" for t in m["te"].values))
        for h in m["hm0"].values[::-1]:
            row = m.sel(hm0=h)
            if int(row["count"].sum()) == 0:
                continue
            cells = []
            for t in m["te"].values:
                n = int(row["count"].sel(te=t))
                cells.append(f"{float(row['mean_power'].sel(te=t)) / 1000:>7.2f} [{n:>2d}]" if n else " " * 12)
            lines.append(f"{h:>8.2f} " + "".join(cells))
    return "\n".join(lines)


def heat_map(matrix, path):
    """One panel per controller: colour the mean power, write the count."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    controllers = matrix["controller"].values
    fig, axes = plt.subplots(1, len(controllers), figsize=(5.5 * len(controllers), 4.5), squeeze=False)
    hw = float(matrix["hm0"].attrs["bin_width"])
    tw = float(matrix["te"].attrs["bin_width"])
    finite = matrix["mean_power"].values[np.isfinite(matrix["mean_power"].values)]
    vmax = finite.max() / 1000 if finite.size else 1.0
    for ax, c in zip(axes[0], controllers):
        m = matrix.sel(controller=c)
        te, hm0 = m["te"].values, m["hm0"].values
        extent = (te[0] - tw / 2, te[-1] + tw / 2, hm0[0] - hw / 2, hm0[-1] + hw / 2)
        image = ax.imshow(m["mean_power"].values / 1000, origin="lower", extent=extent, aspect="auto",
                          cmap="viridis", vmin=0, vmax=vmax)
        for i, h in enumerate(hm0):
            for j, t in enumerate(te):
                n = int(m["count"].values[i, j])
                if n:
                    ax.text(t, h, f"{m['mean_power'].values[i, j] / 1000:.2f}\n({n})", ha="center", va="center",
                            fontsize=7, color="white")
        ax.set_title(f"controller {int(c)}: {CONTROLLER_NAMES.get(int(c), '?')}")
        ax.set_xlabel("Te (s)")
        ax.set_ylabel("Hm0 (m)")
        fig.colorbar(image, ax=ax, label="mean power (kW)")
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)
