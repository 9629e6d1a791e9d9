"""The matrices' bins and statistics and the annual energy production,
from hand-made block tables."""

import math

import numpy as np
import pandas as pd
import pytest
import xarray as xr

from analysis import matrix

# hm0, te, power, J, controller, buoy, coverage, share, lands in (hm0 centre, te centre) or None
BLOCKS = [
    (0.50, 6.49, 100.0, 1000.0, 1, 0, 1.00, 1.00, (0.75, 6.0)),  # an edge belongs to the bin above it
    (0.99, 5.50, 300.0, 2000.0, 1, 0, 0.95, 0.90, (0.75, 6.0)),  # Te 5.5 opens the 6 s bin
    (0.75, 6.00, 200.0, 4000.0, 1, 0, 1.00, 1.00, (0.75, 6.0)),
    (0.49, 6.50, 50.0, 500.0, 1, 0, 1.00, 1.00, (0.25, 7.0)),
    (2.20, 9.10, 900.0, 9000.0, 3, 0, 1.00, 1.00, (2.25, 9.0)),
    (2.20, 9.10, 700.0, 7000.0, 3, 1, 1.00, 1.00, (2.25, 9.0)),  # the other buoy
    (2.20, 9.10, 999.0, 1.0, 3, 0, 0.89, 1.00, None),            # records cover too little of the block
    (2.20, 9.10, 999.0, 1.0, 3, 0, 1.00, 0.60, None),            # two controllers shared the block
    (math.nan, math.nan, 999.0, 1.0, 1, 0, 1.00, 1.00, None),    # no sea state found
]


def table(resource=True):
    cols = list(zip(*BLOCKS))
    names = ["hm0", "te", "mean_power", "energy_flux", "controller", "buoy", "coverage", "controller_share"]
    ds = xr.Dataset({n: ("block", np.array(c)) for n, c in zip(names, cols[:-1]) if n != "buoy"},
                    coords={"buoy": ("block", np.array(cols[5], dtype=np.int16))},
                    attrs={"block_seconds": 1800.0, "buoy_names": "alpha,beta"})
    if not resource:
        ds = ds.rename(hm0="heave_hm0", te="heave_te").drop_vars("energy_flux")
    return ds


def test_cells_hold_the_statistics_of_their_blocks():
    m = matrix.power_matrix(table())
    assert list(m["buoy"].values) == ["alpha", "beta"] and list(m["controller"].values) == [1, 3]
    expected = {}
    for hm0, te, p, j, c, b, _, _, cell in BLOCKS:
        if cell:
            expected.setdefault((["alpha", "beta"][b], c) + cell, []).append((p, j))
    assert int(m["count"].sum()) == 6 and m.attrs["blocks_used"] == 6 and m.attrs["blocks_total"] == len(BLOCKS)
    for (b, c, h, t), cell in expected.items():
        got = m.sel(buoy=b, controller=c, hm0=h, te=t)
        p = np.array([x[0] for x in cell])
        width = np.array([x[0] / x[1] for x in cell])
        assert int(got["count"]) == len(p)
        for name, values in (("power", p), ("capture_width", width), ("energy_flux", [x[1] for x in cell])):
            assert float(got[f"mean_{name}"]) == pytest.approx(np.mean(values))
            # Formula D.5 divides by n: 0 for one block.
            assert float(got[f"std_{name}"]) == pytest.approx(np.std(values, ddof=0), abs=1e-12)
            assert float(got[f"min_{name}"]) == min(values) and float(got[f"max_{name}"]) == max(values)
    # (100, 300, 200) W: mean 200, std sqrt(20000/3) = 81.65 W, not the n-1 form's 100 W.
    cell = m.sel(buoy="alpha", controller=1, hm0=0.75, te=6.0)
    assert float(cell["std_power"]) == pytest.approx(81.6497, abs=1e-4)
    # Frequency of occurrence: the cell's share of its buoy's and controller's blocks.
    assert float(cell["frequency"]) == 0.75
    assert float(m["frequency"].sel(buoy="alpha", controller=1, hm0=0.25, te=7.0)) == 0.25
    assert float(m["frequency"].sel(buoy="beta", controller=3, hm0=2.25, te=9.0)) == 1.0
    assert int((m["count"] > 0).sum()) == len(expected)
    assert np.isnan(m["mean_power"].where(m["count"] == 0)).all()


def test_pooling_only_when_asked():
    pooled = matrix.power_matrix(table(), pool=True)
    assert list(pooled["buoy"].values) == ["all"] and pooled.attrs["pooled"] == 1
    cell = pooled.sel(buoy="all", controller=3, hm0=2.25, te=9.0)
    assert int(cell["count"]) == 2 and float(cell["mean_power"]) == 800.0 and float(cell["std_power"]) == 100.0


def test_annual_energy_production():
    m = matrix.power_matrix(table())
    occurrence = pd.DataFrame({"hm0": [0.75, 0.25, 1.25, 2.25], "te": [6.0, 7.0, 6.0, 9.0],
                               "hours": [1000.0, 500.0, 300.0, 40.0]})
    aep, gaps = matrix.annual_energy(m, occurrence)
    row = aep.set_index(["buoy", "controller"]).loc[("alpha", 1)]
    # 200 W x 1000 h + 50 W x 500 h; the 1.25 m and 2.25 m cells have no power of this controller.
    assert row.energy_wh == 225000.0 and row.hours_with_power == 1500.0
    assert row.hours_without_power == 340.0 and row.cells_without_power == 2
    assert sorted(gaps[(gaps.buoy == "alpha") & (gaps.controller == 1)].hm0) == [1.25, 2.25]
    assert aep.set_index(["buoy", "controller"]).loc[("beta", 3)].energy_wh == 700.0 * 40
    # Without a table: the measured frequencies over a year of 8766 h.
    measured, none = matrix.annual_energy(m)
    assert measured.set_index(["buoy", "controller"]).loc[("alpha", 1)].energy_wh == pytest.approx(
        (200.0 * 0.75 + 50.0 * 0.25) * 8766)
    assert none.empty


def test_occurrence_table_in_hours_or_fractions(tmp_path):
    (tmp_path / "h.csv").write_text("hm0 (m),te (s),hours (h)\n0.75,6,1000\n0.25,7,500\n")
    (tmp_path / "f.csv").write_text("hm0,te,fraction\n0.75,6,0.5\n0.25,7,0.25\n")
    (tmp_path / "bad.csv").write_text("hm0,te,power\n0.75,6,1\n")
    assert list(matrix.read_occurrence(tmp_path / "h.csv")["hours"]) == [1000.0, 500.0]
    assert list(matrix.read_occurrence(tmp_path / "f.csv")["hours"]) == [4383.0, 2191.5]
    with pytest.raises(ValueError, match="hours"):
        matrix.read_occurrence(tmp_path / "bad.csv")


def test_outputs(tmp_path):
    from analysis.cli import write_netcdf
    m = matrix.power_matrix(table())
    matrix.write_csv(m, tmp_path / "m.csv")
    lines = (tmp_path / "m.csv").read_text().splitlines()
    assert lines[0].startswith("# bins: Hm0 bins [0.5 n, 0.5 (n + 1)) m")
    assert lines[1].startswith("buoy,controller,resource Hm0 bin centre (m),resource Te bin centre (s),"
                               "count (blocks),frequency (1),mean power (W),std power (W)")
    assert any(line.startswith("alpha,resistive,0.75,6.0,3,0.7500,200.0,81.6,100.0,300.0,") for line in lines)
    assert any(line.startswith("beta,latching,2.25,9.0,1,1.0000,700.0,0.0,") for line in lines)
    for draw in (matrix.heat_map, matrix.capture_width_map):
        draw(m, tmp_path / "m.png")
        assert (tmp_path / "m.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    write_netcdf(m, tmp_path / "m.nc")
    back = xr.open_dataset(tmp_path / "m.nc", decode_times=False)
    xr.testing.assert_equal(back["count"], m["count"])
    assert back.attrs["Conventions"].startswith("CF-") and "bin_convention" in back.attrs
    for name in back.coords:
        assert "_FillValue" not in back[name].encoding, name
    assert back["mean_power"].attrs["units"] == "W" and back["mean_capture_width"].attrs["units"] == "m"
    text = matrix.text(m)
    assert "buoy alpha, controller latching" in text and "0.90 [ 1]" in text


def test_float_heave_axes_say_so(tmp_path):
    m = matrix.power_matrix(table(resource=False))
    assert m.attrs["axes"] == "float heave Hm0 / Te" and "not the sea" in m.attrs["note"]
    assert m["hm0"].attrs["long_name"] == "float heave Hm0 bin centre"
    assert "mean_capture_width" not in m
    matrix.write_csv(m, tmp_path / "m.csv")
    head = (tmp_path / "m.csv").read_text().splitlines()
    assert head[0].startswith("# float heave Hm0 / Te: the float's own motion, not the sea")
    assert "float heave Hm0 bin centre (m)" in head[2]
    assert matrix.text(m).startswith("axes: float heave Hm0 / Te: the float's own motion, not the sea")
