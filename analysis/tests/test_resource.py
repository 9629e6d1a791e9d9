"""The wave resource beside the device: the three formats read to values
worked out by hand, the simulated wave buoy against the model's truth, and
the power matrix binned by it."""

import os

import dask
import numpy as np
import pandas as pd
import pytest
import xarray as xr

from analysis import archive, blocks, cli, matrix, resource, waves
from conftest import START, generate

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")

# The samples hold two spectra of three bands 0.1 Hz wide at 0.1, 0.2 and
# 0.3 Hz: densities 1, 2, 1 m2/Hz, then twice that. By hand:
#   m0 = 0.1 (1 + 2 + 1) = 0.4 m2, Hm0 = 4 sqrt(0.4) = 2.5298 m (3.5777 m for the second)
#   m-1 = 0.1 (1/0.1 + 2/0.2 + 1/0.3) = 2.3333 m2 s, Te = m-1/m0 = 5.8333 s
#   Tp: the peak band, symmetric neighbours, 1/0.2 = 5 s
#   J in deep water = rho g^2 m-1 / (4 pi) = 1025 9.81^2 2.3333 / (4 pi) = 18316 W/m
#     (the same as rho g^2 Hm0^2 Te / (64 pi) from the bulk figures)
HAND = {"hm0": [2.5298, 3.5777], "te": [5.8333, 5.8333], "energy_flux": [18316.1, 36632.2]}
SAMPLES = ["wave-density.nc", "ndbc-density.txt", "bulk.csv", "bulk.nc"]


@pytest.mark.parametrize("name", SAMPLES)
def test_sample_files_read_to_hand_values(name):
    r = resource.read([os.path.join(DATA, name)])
    assert list(r["time"]) == [START, START + 1800]
    for key, values in HAND.items():
        np.testing.assert_allclose(r[key], values, rtol=2e-4, err_msg=f"{name} {key}")
    if name in ("wave-density.nc", "ndbc-density.txt"):
        np.testing.assert_allclose(r["tp"], 5.0, rtol=1e-6)
        assert set(r["basis"]) == {resource.SPECTRUM}
    else:
        assert r["tp"].isna().all() and set(r["basis"]) == {resource.BULK}


def test_depth_changes_the_flux_from_spectra_only():
    spectra = os.path.join(DATA, "wave-density.nc")
    deep, shallow = resource.read([spectra]), resource.read([spectra], depth=10.0)
    assert (abs(shallow["energy_flux"] / deep["energy_flux"] - 1) > 0.05).all()
    # Very shallow water: every band at sqrt(g h), J = rho g m0 sqrt(g h)
    # = 1025 9.81 0.4 sqrt(9.81 0.01) = 1259.8 W/m for the first spectrum.
    np.testing.assert_allclose(resource.read([spectra], depth=0.01)["energy_flux"][0], 1259.8, rtol=2e-3)
    np.testing.assert_allclose(resource.read([spectra], depth=5000.0)["energy_flux"], deep["energy_flux"], rtol=1e-9)
    bulk = resource.read([os.path.join(DATA, "bulk.csv")], depth=10.0)
    np.testing.assert_allclose(bulk["energy_flux"], HAND["energy_flux"], rtol=2e-4)
    assert resource.flux_basis(pd.concat([shallow, bulk]), 10.0) == (
        "from the spectrum, water 10 m deep; from bulk Hm0 and Te, deep water only (no spectrum to take a depth "
        "into account)")
    # The wavenumber solves omega^2 = g k tanh(k h).
    f = np.array([0.05, 0.1, 0.3])
    k = waves.wavenumber(f, 10.0)
    np.testing.assert_allclose((2 * np.pi * f) ** 2, waves.G * k * np.tanh(10.0 * k), rtol=1e-10)


def test_regular_sea_flux_worked_out_by_hand():
    # A 1.5 m, 6 s wave in deep water: J = rho g^2 H^2 T / (32 pi)
    # = 1025 9.81^2 1.5^2 6 / (32 pi) = 13246.3 W/m; all of its variance
    # H^2/8 in one band.
    width = 0.01
    hm0, te, tp, flux = waves.sea_state([1 / 6], [1.5**2 / 8 / width], [width])
    assert flux == pytest.approx(13246.3, rel=1e-5)
    assert te == pytest.approx(6.0) and tp == pytest.approx(6.0) and hm0 == pytest.approx(1.5 * np.sqrt(2))


@pytest.fixture(scope="module")
def heave_table(buoy):
    with dask.config.set(scheduler="synchronous"):
        return blocks.block_table(archive.Archive([buoy]))


@pytest.fixture(scope="module")
def sea_table(buoy, heave_table):
    records = resource.read([buoy / "wave-buoy" / "spectra.nc"])
    table = cli.with_resource(heave_table, records, None, "spectra.nc")
    truth = pd.read_csv(buoy / "truth.csv")
    assert list(table["block_start"].values) == list(truth["block_start"])
    return table.to_dataframe().reset_index(drop=True).join(truth.add_prefix("true_"))


def test_wave_buoy_against_the_truth(sea_table):
    assert len(sea_table) == 6 and (sea_table.resource_records == 1).all()
    for _, b in sea_table.iterrows():
        where = f"block {b.block_start:.0f} ({b.true_sea} {b.true_height} m {b.true_period} s)"
        assert b.hm0 == pytest.approx(b.true_elevation_hm0, rel=0.02), where
        assert b.te == pytest.approx(b.true_sea_te, rel=0.03), where
        assert b.energy_flux == pytest.approx(b.true_sea_energy_flux, rel=0.05), where
        if b.true_sea == "regular":
            assert b.tp == pytest.approx(b.true_period, rel=0.02), where
            # The hand value above, within the band centres' 1 % in Te.
            assert b.energy_flux == pytest.approx(13246.3, rel=0.02), where
        assert b.capture_width == pytest.approx(b.mean_power / b.energy_flux, rel=1e-12), where
    # The float's heave is not the sea: the regular 1.5 m sea reads 2.3 m on the float.
    regular = sea_table[sea_table.true_sea == "regular"]
    assert (regular.heave_hm0 > 1.05 * regular.hm0).all()


def test_two_seas_the_float_mixes_land_in_different_cells(buoy, sea_table, tmp_path):
    other = generate(tmp_path / "buoy-c", ["jonswap,2.5,9,resistive,1800"], "--seed", "3")
    with dask.config.set(scheduler="synchronous"):
        heave = blocks.block_table(archive.Archive([other]))
    table = cli.with_resource(heave, resource.read([other / "wave-buoy" / "spectra.nc"]), None, "")
    bins = matrix.Bins()
    wanted = sea_table[(sea_table.true_sea == "jonswap") & (sea_table.true_height == 2.0)]
    cells_2m = set(zip(bins.hm0_index(wanted.hm0), bins.te_index(wanted.te)))
    cell_25 = (int(bins.hm0_index(table["hm0"].values)[0]), int(bins.te_index(table["te"].values)[0]))
    assert cell_25 not in cells_2m
    pm = sea_table[sea_table.true_sea == "pm"]
    assert set(bins.hm0_index(pm.hm0)).isdisjoint(bins.hm0_index(wanted.hm0))


def _as_ndbc(records, path, freq, density):
    with open(path, "w") as f:
        f.write("#YY  MM DD hh mm Sep_Freq  < spec_1 (freq_1) spec_2 (freq_2) ... >\n")
        for t, row in zip(records, density):
            stamp = pd.Timestamp(t, unit="s")
            pairs = " ".join(f"{s:.6g} ({fr:.4f})" for s, fr in zip(row, freq))
            f.write(f"{stamp:%Y %m %d %H %M} 9.999 {pairs}\n")


def test_three_formats_give_the_same_power_matrix(buoy, heave_table, tmp_path):
    spectra = buoy / "wave-buoy" / "spectra.nc"
    layout_a = resource.read([spectra])
    with xr.open_dataset(spectra) as ds:
        freq = ds["waveFrequency"].values.astype(float)
        density = ds["waveEnergyDensity"].values.astype(float)
    _as_ndbc(layout_a["time"], tmp_path / "b.data_spec", freq, density)
    bulk = pd.DataFrame({"time": pd.to_datetime(layout_a["time"], unit="s").dt.strftime("%Y-%m-%dT%H:%M:%SZ"),
                         "hm0 (m)": layout_a["hm0"].map("{:.6f}".format),
                         "te (s)": layout_a["te"].map("{:.6f}".format)})
    bulk.to_csv(tmp_path / "c.csv", index=False)
    got = []
    for path in (spectra, tmp_path / "b.data_spec", tmp_path / "c.csv"):
        table = cli.with_resource(heave_table, resource.read([path]), None, "")
        got.append(matrix.power_matrix(table))
    for m in got[1:]:
        xr.testing.assert_equal(m["count"], got[0]["count"])
        xr.testing.assert_allclose(m["mean_power"], got[0]["mean_power"])
    # The NDBC text has the same spectra (printed to six digits): the same J;
    # bulk J is deep water's from Hm0 and Te, which is the spectrum's there.
    xr.testing.assert_allclose(got[1]["mean_energy_flux"], got[0]["mean_energy_flux"], rtol=1e-4)
    xr.testing.assert_allclose(got[2]["mean_energy_flux"], got[0]["mean_energy_flux"], rtol=1e-4)


def test_without_a_resource_every_output_says_float_heave(buoy, tmp_path):
    with dask.config.set(scheduler="synchronous"):
        _, table, m, _ = cli.analyse([buoy], blocks.Settings(), tmp_path)
    words = "float heave Hm0 / Te"
    assert m.attrs["axes"] == words
    for name in ("blocks.csv", "matrix.csv", "aep.csv"):
        assert (tmp_path / name).read_text().startswith(f"# {words}: the float's own motion, not the sea"), name
    for name in ("blocks.nc", "matrix.nc"):
        with xr.open_dataset(tmp_path / name, decode_times=False) as ds:
            assert ds.attrs["note"].startswith(words) and "not the sea" in ds.attrs["note"], name
    assert not (tmp_path / "capture-width.png").exists()


def test_resource_errors(buoy, heave_table, tmp_path):
    (tmp_path / "naive.csv").write_text("time,hm0,te\n2026-01-01T00:00:00,1,5\n")
    (tmp_path / "local.csv").write_text("time,hm0,te\n2026-01-01T00:00:00Z,1,5\n2026-01-01T02:00:00+02:00,1,5\n")
    (tmp_path / "notes.txt").write_text("a buoy was here\n")
    (tmp_path / "garbage.bin").write_bytes(bytes(range(256)))
    xr.Dataset({"x": ("t", [1.0])}).to_netcdf(tmp_path / "other.nc")
    xr.Dataset({"waveEnergyDensity": (("waveTime", "waveFrequency"), np.ones((1, 2)))},
               coords={"waveTime": [5], "waveFrequency": [0.1, 0.2]}).to_netcdf(tmp_path / "no-epoch.nc")
    cases = [
        ("naive.csv", "time '2026-01-01T00:00:00' does not say it is UTC"),
        ("local.csv", "time '2026-01-01T02:00:00+02:00' is not in UTC"),
        ("notes.txt", "in none of the resource formats"),
        ("garbage.bin", "in none of the resource formats"),
        ("other.nc", "netCDF with neither spectra (waveEnergyDensity) nor bulk Hm0 and Te"),
        ("no-epoch.nc", "waveTime has no CF time units"),
    ]
    for name, message in cases:
        with pytest.raises(resource.ResourceError) as e:
            resource.read([tmp_path / name])
        assert message in str(e.value), name
    (tmp_path / "last-year.csv").write_text("time,hm0,te\n2025-01-01T00:00:00Z,1,5\n")
    with pytest.raises(resource.ResourceError, match="does not cover the device's time: resource records "
                                                     "2025-01-01T00:00:00Z to 2025-01-01T00:00:00Z"):
        cli.with_resource(heave_table, resource.read([tmp_path / "last-year.csv"]), None, "")
    # Covering part of the device's time: the other blocks are counted and left out.
    part = cli.with_resource(heave_table, resource.read([os.path.join(DATA, "bulk.csv")]), None, "")
    assert part.attrs["blocks_without_resource"] == 4
    assert matrix.power_matrix(part).attrs["blocks_used"] == 2
