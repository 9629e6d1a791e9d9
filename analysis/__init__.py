"""Shore analysis of the logger's records: sea state per block from the
buoy's own motion, and the power matrix per controller, on xarray and Dask."""
