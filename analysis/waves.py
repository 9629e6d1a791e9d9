"""Sea-state figures of a variance density spectrum, whoever measured it:
Hm0 = 4 sqrt(m0), Te = m-1/m0, the peak period, and the wave energy flux
J = rho g sum(S cg df), in deep water or at a given depth."""

import numpy as np

RHO = 1025.0  # kg m-3, sea water
G = 9.81      # m s-2


def band_widths(freq):
    """Widths of bands given only by their centres: from the midpoints
    between neighbours, the end bands as wide as their one neighbour gap."""
    freq = np.asarray(freq, dtype=np.float64)
    if freq.size < 2:
        return np.ones_like(freq)
    edges = np.concatenate(([freq[0] - (freq[1] - freq[0]) / 2], (freq[1:] + freq[:-1]) / 2,
                            [freq[-1] + (freq[-1] - freq[-2]) / 2]))
    return np.diff(edges)


def peak_frequency(freq, density):
    """The peak of a spectrum between its lines: the vertex of a parabola
    through the logarithms of the highest line and its two neighbours (on
    the log a windowed line's lobe is close to a parabola), or the line
    itself at an end of the spectrum."""
    density = np.asarray(density, dtype=np.float64)
    k = int(np.argmax(density))
    if k == 0 or k == len(density) - 1:
        return float(freq[k])
    y = density[k - 1:k + 2]
    x = np.asarray(freq[k - 1:k + 2], dtype=np.float64)
    if np.all(y > 0):
        y = np.log(y)
    # Vertex of the parabola through three points, spacing not assumed equal.
    d1, d2 = x[1] - x[0], x[2] - x[1]
    s1, s2 = (y[1] - y[0]) / d1, (y[2] - y[1]) / d2
    curvature = (s2 - s1) / (x[2] - x[0])
    if not curvature < 0:
        return float(x[1])
    vertex = (x[0] + x[1]) / 2 - s1 / (2 * curvature)
    return float(min(max(vertex, (x[0] + x[1]) / 2), (x[1] + x[2]) / 2))


def wavenumber(freq, depth=None):
    """Wavenumber (rad m-1) of linear waves of frequency freq (Hz): deep
    water, or the root of omega^2 = g k tanh(k h) by Newton's method."""
    omega = 2 * np.pi * np.asarray(freq, dtype=np.float64)
    deep = omega**2 / G
    if depth is None:
        return deep
    y = deep * depth
    # Start from an explicit approximation good to a few percent everywhere.
    x = np.where(y < 1, np.sqrt(y) * (1 + y / 6), y / np.tanh(np.maximum(y, 1e-12)))
    for _ in range(30):
        t = np.tanh(x)
        step = (x * t - y) / (t + x * (1 - t**2))
        x = x - step
        if np.all(np.abs(step) <= 1e-12 * np.maximum(x, 1e-12)):
            break
    return x / depth


def group_speed(freq, depth=None):
    """m s-1 of linear waves: g / (4 pi f) in deep water."""
    freq = np.asarray(freq, dtype=np.float64)
    if depth is None:
        return G / (4 * np.pi * freq)
    k = wavenumber(freq, depth)
    kh = k * depth
    # Beyond kh of about 20 the depth no longer matters (and sinh overflows).
    factor = np.where(kh < 20, 1 + 2 * kh / np.sinh(np.minimum(2 * kh, 40)), 1.0)
    return np.pi * freq / k * factor


def sea_state(freq, density, bandwidth=None, depth=None):
    """(Hm0, Te, Tp, J) of one spectrum over band centres freq (Hz) with
    densities in m2 Hz-1; bands of zero or negative frequency carry no
    waves. NaN when there is no energy."""
    freq = np.asarray(freq, dtype=np.float64)
    density = np.nan_to_num(np.asarray(density, dtype=np.float64))
    width = band_widths(freq) if bandwidth is None else np.asarray(bandwidth, dtype=np.float64)
    inside = (freq > 0) & (density > 0)
    m0 = float((density[inside] * width[inside]).sum())
    if m0 <= 0:
        return (np.nan,) * 4
    m_1 = float((density[inside] * width[inside] / freq[inside]).sum())
    flux = RHO * G * float((density[inside] * width[inside] * group_speed(freq[inside], depth)).sum())
    return 4 * np.sqrt(m0), m_1 / m0, 1.0 / peak_frequency(freq, density), flux


def deep_water_flux(hm0, te):
    """J (W m-1) of a sea known only by Hm0 and Te, deep water:
    rho g^2 Hm0^2 Te / (64 pi)."""
    return RHO * G**2 * np.asarray(hm0) ** 2 * np.asarray(te) / (64 * np.pi)
