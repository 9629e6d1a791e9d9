"""The logger's record fields as the shore analysis reads them.

Generated from the logger's field table by tools/recordfields; do not
edit. After a change of the table: build/release/tools/recordfields >
analysis/record_fields.py (a test fails while this file is not current).
"""

RECORD_SIZE = 280

# The bytes the PTO box fills; all zero means it did not answer (the
# shunt relay after them is the logger's own piston direction).
PTO_BYTES = (140, 180)

# variable: (offset, stored type, physical value per stored count or None
# for counts and codes, units, long name). Columns derived from another
# field (the piston in metres) are the reader's.
FIELDS = {
    "sequence_number": (8, ">u8", None, "1", "sample counter of the logger, from 0 at its start"),
    "roll": (16, ">i2", 0.0054931640625, "degree", "roll angle, starboard down positive"),
    "pitch": (18, ">i2", 0.0054931640625, "degree", "pitch angle, bow up positive"),
    "heading": (20, ">i2", 0.0054931640625, "degree", "heading from true north, clockwise"),
    "x_rate_corrected": (22, ">i2", 0.01922607421875, "degree s-1", "roll rate, bias corrected"),
    "y_rate_corrected": (24, ">i2", 0.01922607421875, "degree s-1", "pitch rate, bias corrected"),
    "z_rate_corrected": (26, ">i2", 0.01922607421875, "degree s-1", "yaw rate, bias corrected"),
    "x_accel": (28, ">i2", 0.0029927520751953122, "m s-2", "specific force along the unit's x axis (forward)"),
    "y_accel": (30, ">i2", 0.0029927520751953122, "m s-2", "specific force along the unit's y axis (starboard)"),
    "z_accel": (32, ">i2", 0.0029927520751953122, "m s-2", "specific force along the unit's z axis (down)"),
    "north_velocity": (34, ">i2", 0.0078125, "m s-1", "northward velocity of the unit"),
    "east_velocity": (36, ">i2", 0.0078125, "m s-1", "eastward velocity of the unit"),
    "down_velocity": (38, ">i2", 0.0078125, "m s-1", "downward velocity of the unit"),
    "longitude": (40, ">i4", 8.3819031715393066e-08, "degrees_east", "GPS longitude"),
    "latitude": (44, ">i4", 8.3819031715393066e-08, "degrees_north", "GPS latitude"),
    "altitude": (48, ">i2", 0.25, "m", "GPS altitude of the antenna"),
    "x_rate_temperature": (50, ">i2", 0.0030517578125, "degree_Celsius", "temperature of the x rate sensor"),
    "time_itow": (52, ">u4", 1, "ms", "GPS time of week"),
    "status_bits": (56, ">i2", None, "1", "status word of the NAV440 unit"),
    "raw_battery_voltage": (60, ">f8", 1, "V", "LabJack input of the battery voltage"),
    "raw_battery_current": (68, ">f8", 1, "V", "LabJack input of the battery current"),
    "raw_rectified_voltage": (76, ">f8", 1, "V", "LabJack input of the rectified voltage"),
    "raw_rectified_current": (84, ">f8", 1, "V", "LabJack input of the rectified current"),
    "raw_converted_current": (92, ">f8", 1, "V", "LabJack input of the converted current"),
    "battery_voltage": (100, ">f8", 1, "V", "battery voltage"),
    "battery_current": (108, ">f8", 1, "A", "battery current, charging positive"),
    "rectified_voltage": (116, ">f8", 1, "V", "rectified PTO generator voltage"),
    "rectified_current": (124, ">f8", 1, "A", "rectified PTO generator current"),
    "converted_current": (132, ">f8", 1, "A", "current from the converter into the battery"),
    "upper_spring_temperature": (140, ">i4", 0.0009765625, "degree_Celsius", "gas temperature of the upper spring"),
    "lower_spring_temperature": (144, ">i4", 0.0009765625, "degree_Celsius", "gas temperature of the lower spring"),
    "seawater_temperature": (148, ">i4", 0.0009765625, "degree_Celsius", "sea water temperature at the PTO"),
    "isothermal_temperature": (152, ">i4", 0.0009765625, "degree_Celsius", "temperature of the isothermal chamber"),
    "upper_spring_pressure": (156, ">i4", 0.0009765625, "psi", "gas pressure of the upper spring"),
    "lower_spring_pressure": (160, ">i4", 0.0009765625, "psi", "gas pressure of the lower spring"),
    "load_cell_force": (164, ">i4", 0.0009765625, "lbf", "force on the piston rod"),
    "piston": (168, ">i4", 0.0009765625, "in", "piston position from mid-stroke, extending positive"),
    "load_dump_voltage": (172, ">u2", 1, "V", "load dump voltage"),
    "load_dump_current": (174, ">u2", 1, "A", "load dump current"),
    "load_dump_temperature": (176, ">u2", 1, "degree_Celsius", "load dump temperature"),
    "load_dump_relays": (178, ">u2", None, "1", "load dump relays"),
    "shunt_relay": (180, ">u2", None, "1", "direction of the piston"),
    "scale_factor": (184, ">f8", 1, "1", "scale factor of the active controller"),
    "fudge_factor": (192, ">f8", 1, "1", "fudge factor of the active controller"),
    "target_current": (200, ">f8", 1, "A", "target current of the active controller"),
    "target_stdv": (208, ">f8", 1, "in", "target standard deviation of the piston position"),
    "integral_interval": (216, ">f8", 1, "s", "integration interval of gain scheduling"),
    "integral_gain": (224, ">f8", 1, "1", "integral gain of gain scheduling"),
    "computed_stdv": (232, ">f8", 1, "in", "standard deviation of the piston position in the current interval"),
    "latching_speed": (240, ">f8", 1, "in s-1", "piston speed below which the controller latches"),
    "latching_duration": (248, ">f8", 1, "s", "latched time"),
    "loiter_duration": (256, ">f8", 1, "s", "loiter time"),
    "computed_piston_speed": (264, ">f8", 1, "in s-1", "computed piston speed"),
    "controller": (272, ">u4", None, "1", "active PTO load controller"),
    "latching_state": (276, ">u4", None, "1", "state of the active controller"),
}
