"""The estimates from the logged records against the model's truth."""

import dask
import numpy as np
import pandas as pd
import pytest

from analysis import archive, blocks, records
from conftest import START


@pytest.fixture(scope="module")
def table(buoy):
    with dask.config.set(scheduler="synchronous"):
        t = blocks.block_table(archive.open_archive([buoy])).to_dataframe()
    truth = pd.read_csv(buoy / "truth.csv")
    assert list(t["block_start"]) == list(truth["block_start"]), "blocks and truth blocks differ"
    return t.reset_index(drop=True).join(truth.add_prefix("true_"))


def test_records_decode_as_the_model_wrote_them(buoy):
    files = records.data_files(str(buoy))
    assert len(files) > 1 and all("/R0000" in f for f in files)
    first = records.decode_file(files[0], ("sequence_number", "z_accel", "heading", "latitude", "longitude",
                                           "controller", "piston"))
    n = len(first["time"])
    np.testing.assert_array_equal(first["sequence_number"], np.arange(n))
    np.testing.assert_allclose(first["time"], START + np.arange(n) / 100.0, atol=1e-6)
    assert np.all(first["controller"] == 1)
    np.testing.assert_allclose(first["heading"], 35.0, atol=0.01)
    np.testing.assert_allclose(first["latitude"], 44.6, atol=1e-6)
    np.testing.assert_allclose(first["longitude"], -124.1, atol=1e-6)
    # The unit's z axis points down and reads specific force: -1 g at rest,
    # and minus the heave's acceleration on top, the heave being the piston's
    # extension (differentiated over 0.1 s steps, above its resolution).
    assert abs(first["z_accel"].mean() + 9.80665) < 0.05
    heave = first["piston_m"][::10]
    from_piston = np.gradient(np.gradient(heave, 0.1), 0.1)[2:-2]
    from_accel = -(first["z_accel"] - first["z_accel"].mean())[::10][2:-2]
    assert np.corrcoef(from_piston, from_accel)[0, 1] > 0.9
    np.testing.assert_allclose(first["piston_m"], first["piston"] * 0.0254)


def test_estimates_within_their_bounds_of_the_truth(table):
    assert len(table) == 6
    for _, b in table.iterrows():
        where = f"block {b.block_start:.0f} ({b.true_sea} {b.true_height} m {b.true_period} s)"
        assert b.coverage == pytest.approx(1.0, abs=1e-4), where
        assert b.heave_hm0 == pytest.approx(b.true_heave_hm0, rel=0.05), where
        assert abs(1 / b.heave_tp - 1 / b.true_period) <= b.frequency_resolution, where
        if b.true_sea == "regular":
            # The peak between the lines, not the nearest line (7 % away at 6 s).
            assert b.heave_tp == pytest.approx(b.true_period, rel=0.01), where
        assert b.absorbed_power == pytest.approx(b.true_absorbed_power, rel=0.05), where
        assert b.mean_power == pytest.approx(b.true_rectified_power, rel=0.02), where
        assert b.controller == b.true_controller and b.controller_share == 1.0, where


def test_regular_sea_gives_one_te_bin(table):
    from analysis.matrix import Bins
    regular = table[table.true_sea == "regular"]
    assert len(regular) == 2
    assert set(Bins().te_index(regular.heave_te)) == {6}
    assert set(Bins().hm0_index(regular.heave_hm0)) == {4}  # Hm0 of a 1.5 m wave on this float: 2.0 to 2.5 m


def test_gaps_lower_the_coverage_and_a_cut_file_still_reads(tmp_path):
    from conftest import generate
    d = generate(tmp_path / "gappy", ["jonswap,1.5,7,resistive,900", "jonswap,1.5,7,resistive,600"],
                 "--pause", "300", "--block", "1800")
    # A power cut leaves a partial record at the end of the last file.
    last = records.data_files(str(d))[-1]
    with open(last, "r+b") as f:
        f.truncate(f.seek(0, 2) - 100)
    ds = archive.open_archive([d])
    assert ds.sizes["time"] == 1500 * 100 - 1
    with dask.config.set(scheduler="synchronous"):
        t = blocks.block_table(ds)
    assert t.sizes["block"] == 1
    assert float(t["coverage"]) == pytest.approx(1499.99 / 1800, abs=1e-4)
    truth = pd.read_csv(d / "truth.csv")
    assert float(t["heave_hm0"]) == pytest.approx(truth.heave_hm0[0], rel=0.05)
