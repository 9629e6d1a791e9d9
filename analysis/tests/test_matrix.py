"""The power matrix's bins, counts and statistics, from a hand-made table."""

import math

import numpy as np
import xarray as xr

from analysis import matrix

# hm0, te, power, controller, coverage, share, lands in (hm0 centre, te centre) or None
BLOCKS = [
    (0.50, 6.49, 100.0, 1, 1.00, 1.00, (0.75, 6.0)),   # an edge belongs to the bin above it
    (0.99, 5.50, 300.0, 1, 0.95, 0.90, (0.75, 6.0)),   # Te 5.5 opens the 6 s bin
    (0.49, 6.50, 50.0, 1, 1.00, 1.00, (0.25, 7.0)),
    (2.20, 9.10, 900.0, 3, 1.00, 1.00, (2.25, 9.0)),
    (2.20, 9.10, 999.0, 3, 0.89, 1.00, None),          # records cover too little of the block
    (2.20, 9.10, 999.0, 3, 1.00, 0.60, None),          # two controllers shared the block
    (math.nan, math.nan, 999.0, 1, 1.00, 1.00, None),  # no sea state found
]


def table():
    cols = list(zip(*BLOCKS))
    names = ["hm0", "te", "mean_power", "controller", "coverage", "controller_share"]
    return xr.Dataset({n: ("block", np.array(c)) for n, c in zip(names, cols)}, attrs={"block_seconds": 1800.0})


def test_bins_counts_mean_and_std():
    m = matrix.power_matrix(table())
    assert list(m["controller"].values) == [1, 3]
    expected = {}
    for hm0, te, p, c, _, _, cell in BLOCKS:
        if cell:
            expected.setdefault((c,) + cell, []).append(p)
    assert int(m["count"].sum()) == sum(len(v) for v in expected.values()) == 4
    assert m.attrs["blocks_used"] == 4 and m.attrs["blocks_total"] == len(BLOCKS)
    for (c, h, t), powers in expected.items():
        cell = m.sel(controller=c, hm0=h, te=t)
        assert int(cell["count"]) == len(powers)
        assert float(cell["mean_power"]) == np.mean(powers)
        if len(powers) > 1:
            assert float(cell["std_power"]) == np.std(powers, ddof=1)
        else:
            assert math.isnan(float(cell["std_power"]))
    # Every other cell is empty.
    assert int((m["count"] > 0).sum()) == len(expected)
    assert np.isnan(m["mean_power"].where(m["count"] == 0)).all()


def test_outputs(tmp_path):
    m = matrix.power_matrix(table())
    matrix.write_csv(m, tmp_path / "m.csv")
    lines = (tmp_path / "m.csv").read_text().splitlines()
    assert lines[0] == "controller,hm0,te,count,mean_power,std_power"
    assert sorted(lines[1:]) == sorted(["1,0.75,6.0,2,200.0,141.4", "1,0.25,7.0,1,50.0,", "3,2.25,9.0,1,900.0,"])
    matrix.heat_map(m, tmp_path / "m.png")
    assert (tmp_path / "m.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    m.to_netcdf(tmp_path / "m.nc")
    back = xr.open_dataset(tmp_path / "m.nc")
    xr.testing.assert_equal(back["count"], m["count"])
    text = matrix.text(m)
    assert "controller 3 (latching)" in text and "0.90 [ 1]" in text
