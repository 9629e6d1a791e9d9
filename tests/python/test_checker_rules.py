#!/usr/bin/python3
"""The export against the rules of the community's checkers (CF 1.11,
ACDD 1.3, IOOS metadata profile 1.2), transcribed here with a citation each,
since the checkers themselves are not Debian packages; and the
.Log_metadata error path."""

import os
import re
import shutil
import subprocess

import netCDF4
import numpy as np
import pytest

TOOLS = os.environ.get("LOGGER_TOOLS_DIR", "build/release/tools")
LOGDUMP = os.path.join(TOOLS, "logdump")
EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "logdump", "Log_metadata.example")

# Global attributes each text requires or highly recommends, and the
# recommended ones that have a sensible value here.
GLOBALS = [
    ("Conventions", "CF 1.11 §2.6.1; ACDD 1.3 highly recommended; IOOS 1.2 required"),
    ("title", "ACDD 1.3 highly recommended"), ("summary", "ACDD 1.3 highly recommended"),
    ("keywords", "ACDD 1.3 highly recommended"), ("keywords_vocabulary", "ACDD 1.3 recommended"),
    ("standard_name_vocabulary", "ACDD 1.3 recommended; IOOS 1.2 required"),
    ("id", "ACDD 1.3 recommended"), ("naming_authority", "ACDD 1.3 recommended; IOOS 1.2 required"),
    ("history", "ACDD 1.3 recommended"), ("source", "ACDD 1.3 recommended"),
    ("processing_level", "ACDD 1.3 recommended"), ("license", "ACDD 1.3 recommended; IOOS 1.2 required"),
    ("institution", "ACDD 1.3 recommended; IOOS 1.2 required"), ("project", "ACDD 1.3 recommended"),
    ("creator_name", "ACDD 1.3 recommended"), ("creator_email", "ACDD 1.3 recommended"),
    ("creator_url", "ACDD 1.3 recommended; IOOS 1.2 required"), ("creator_country", "IOOS 1.2 required"),
    ("creator_sector", "IOOS 1.2 required"), ("publisher_name", "ACDD 1.3 recommended"),
    ("publisher_email", "ACDD 1.3 recommended; IOOS 1.2 required"), ("publisher_url", "ACDD 1.3 recommended"),
    ("publisher_country", "IOOS 1.2 required"), ("infoUrl", "IOOS 1.2 required"),
    ("featureType", "CF 1.11 §9.4; IOOS 1.2 required"), ("cdm_data_type", "ACDD 1.3 recommended"),
    ("platform", "ACDD 1.3 suggested; IOOS 1.2 required"), ("platform_vocabulary", "IOOS 1.2 required"),
    ("date_created", "ACDD 1.3 recommended"), ("time_coverage_start", "ACDD 1.3 recommended"),
    ("time_coverage_end", "ACDD 1.3 recommended"), ("time_coverage_duration", "ACDD 1.3 recommended"),
    ("time_coverage_resolution", "ACDD 1.3 recommended"), ("geospatial_lat_min", "ACDD 1.3 recommended"),
    ("geospatial_lat_max", "ACDD 1.3 recommended"), ("geospatial_lon_min", "ACDD 1.3 recommended"),
    ("geospatial_lon_max", "ACDD 1.3 recommended"), ("geospatial_vertical_min", "ACDD 1.3 recommended"),
    ("geospatial_vertical_max", "ACDD 1.3 recommended"), ("geospatial_vertical_positive", "ACDD 1.3 recommended"),
    ("geospatial_bounds", "ACDD 1.3 recommended"), ("geospatial_bounds_crs", "ACDD 1.3 recommended"),
    ("platform_name", "IOOS 1.2 required"), ("contributor_role_vocabulary", "IOOS 1.2 recommended"),
]
# Types CF 1.11 §2.2 allows for data (64-bit integers since CF 1.9; netCDF-4's
# unsigned types are not used, so no reader has to know _Unsigned).
ALLOWED = {np.dtype(t) for t in ("int8", "int16", "int32", "int64", "float32", "float64")}


def run(*args, check=True):
    done = subprocess.run(list(args), capture_output=True, text=True, timeout=300)
    if check and done.returncode != 0:
        raise AssertionError(f"{args} ended with {done.returncode}: {done.stderr}")
    return done


@pytest.fixture(scope="module")
def export(tmp_path_factory):
    base = tmp_path_factory.mktemp("rules")
    data = base / "data"
    run(os.path.join(TOOLS, "sample_run"), "--records", "3000", "--no-reply-every", "30", str(data))
    shutil.copy(EXAMPLE, data / ".Log_metadata")
    nc = base / "run.nc"
    run(LOGDUMP, "--netcdf", str(nc), str(data))
    with netCDF4.Dataset(nc) as ds:
        ds.set_auto_maskandscale(False)
        yield ds


@pytest.mark.parametrize("name,citation", GLOBALS)
def test_global_attribute(export, name, citation):
    assert name in export.ncattrs() and str(export.getncattr(name)).strip(), f"{name} ({citation})"


def test_declared_versions(export):
    conventions = export.Conventions.replace(",", " ").split()
    # CF 1.11 §2.6.1, ACDD 1.3 and IOOS 1.2: each named with its version.
    assert {"CF-1.11", "ACDD-1.3", "IOOS-1.2"} <= set(conventions)
    # ACDD 1.3: the vocabulary with its version.
    assert re.fullmatch(r"CF Standard Name Table v\d+", export.standard_name_vocabulary)
    assert export.geospatial_vertical_positive in ("up", "down")  # ACDD 1.3
    # ACDD 1.3: the vertical extent is that of the data's vertical
    # coordinate (the GPS altitude, up), the bounds a WKT shape in lat lon.
    altitude = export["altitude"][:] * export["altitude"].scale_factor
    assert export.geospatial_vertical_min == pytest.approx(float(altitude.min()))
    assert export.geospatial_vertical_max == pytest.approx(float(altitude.max()))
    assert re.fullmatch(r"(POINT \(-?[\d.]+ -?[\d.]+\)|POLYGON \(\((-?[\d.]+ -?[\d.]+, ){4}-?[\d.]+ -?[\d.]+\)\))",
                        export.geospatial_bounds), export.geospatial_bounds
    assert export.geospatial_bounds_crs == "EPSG:4326"
    # IOOS 1.2: platform_id letters and digits only.
    assert re.fullmatch(r"[A-Za-z0-9]+", str(export["platform_id"][0]))


def test_variables(export):
    names = set(export.variables)
    for name, v in export.variables.items():
        if name == "platform_id":
            continue
        # CF 1.11 §2.2: data types; ACDD 1.3: long_name highly recommended.
        assert v.dtype in ALLOWED, (name, v.dtype)
        assert getattr(v, "long_name", "").strip(), name
        attrs = v.ncattrs()
        # CF 1.11 §8.1: packed data: both attributes of one type, a float
        # type, on an integer variable.
        if "scale_factor" in attrs:
            assert "add_offset" in attrs, name
            assert np.asarray(v.scale_factor).dtype == np.asarray(v.add_offset).dtype == np.float64, name
            assert v.dtype.kind == "i", name
        # CF 1.11 §3.5: as many meanings as values, values of the variable's type.
        if "flag_values" in attrs:
            assert len(v.flag_meanings.split()) == len(np.atleast_1d(v.flag_values)), name
            assert np.asarray(v.flag_values).dtype == v.dtype, name
        # CF 1.11 §3.4: ancillary variables exist.
        for other in getattr(v, "ancillary_variables", "").split():
            assert other in names, (name, other)
        # CF 1.11 §5 and §9.2: the coordinates a data variable names exist.
        for other in getattr(v, "coordinates", "").split():
            assert other in names, (name, other)
        # IOOS 1.2: a data variable names its platform variable.
        if v.dimensions == ("time",) and name not in ("time",):
            assert getattr(v, "platform", None) == "platform", name
    # CF 1.11 §4.3: a vertical quantity says which way is up.
    assert export["altitude"].positive == "up"
    # CF 1.11 §4.4: time units; §4.4.1 calendar; §4.4.3 the leap seconds
    # of a POSIX clock, which counts none.
    assert export["time"].units == "microseconds since 1970-01-01T00:00:00Z"
    assert export["time"].calendar == "standard"
    assert export["time"].units_metadata == export["recorded_time"].units_metadata == "leap_seconds: none"
    # CF 1.11 §3.1.2: every temperature says it is one on the scale, not a difference.
    for name, v in export.variables.items():
        if getattr(v, "units", "") == "degree_Celsius":
            assert v.units_metadata == "temperature: on_scale", name
    # IOOS 1.2: the platform variable and its code.
    assert export["platform"].ioos_code == "urn:ioos:station:org.example.velmora:buoy7"


def test_station_layout(export):
    # CF 1.11 §9.3, H.2.3 (a single time series): one station id (cf_role),
    # the position as scalar coordinates; the GPS track is data. IOOS 1.2:
    # the id along a station dimension of one.
    roles = [n for n, v in export.variables.items() if getattr(v, "cf_role", None) == "timeseries_id"]
    assert roles == ["platform_id"]
    assert export["platform_id"].dimensions == ("station",) and len(export.dimensions["station"]) == 1
    assert export.featureType == "timeSeries"
    for axis, name, value in (("Y", "nominal_latitude", 44.6), ("X", "nominal_longitude", -124.1)):
        v = export[name]
        assert v.dimensions == () and v.axis == axis and v[...] == value
    assert "standard_name" not in export["latitude"].ncattrs()
    assert "standard_name" not in export["longitude"].ncattrs()


def test_a_malformed_metadata_line_is_an_error_naming_it(tmp_path):
    data = tmp_path / "data"
    run(os.path.join(TOOLS, "sample_run"), "--records", "10", str(data))
    (data / ".Log_metadata").write_text("# site\ninstitution = Velmora\nlicense CC-BY-4.0\n")
    done = run(LOGDUMP, "--netcdf", str(tmp_path / "x.nc"), str(data), check=False)
    assert done.returncode == 2
    assert ".Log_metadata line 3 is not 'name = value': license CC-BY-4.0" in done.stderr
