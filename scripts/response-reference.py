#!/usr/bin/python3
"""Independent reference for the editor's filter responses.

Designs every PEQ, crossover and dynamic-EQ filter in double precision with the
exact constants (pi, sqrt(2), ln(10)/20) and evaluates the sections with
scipy.signal.freqz at 96 kHz. It shares no code with src/graph/ResponseMath.cpp;
tests/test_response_math.cpp compares the editor's curves with the file it writes.

Output: CSV with the columns
  kind,type,freq_hz,gain_db,q,threshold_db,ratio,level,eval_hz,expected
kind is peq (one PEQ band, peqCurve), xhp / xlp (one crossover half with gain 0,
crossoverCurve) or deq (one dynamic-EQ band, deqCurveBand1 at `level`).
`expected` is in display units: 20*log10 of the squared magnitude (twice the gain
in dB) for peq/xhp/xlp, 20*log10 of the level quantity for deq. Only rows above
-60 dB are written (-120 units for peq/xhp/xlp, -60 units for deq).

Usage: scripts/response-reference.py [OUTPUT]   (default tests/data/response_expected.csv)

It also writes crossover_sum_expected.csv beside OUTPUT: the acoustic sum of two
channels' crossovers (crossoverSumCurve), each channel's response taken as a
complex value with its gain, polarity and delay, then added. Columns:
  a_hp_type,a_hp_hz,a_lp_type,a_lp_hz,a_gain_db,a_pol,a_delay_ms,
  b_hp_type,b_hp_hz,b_lp_type,b_lp_hz,b_gain_db,b_pol,b_delay_ms,eval_hz,expected
with `expected` in display units; rows above -60 dB only.
"""
import csv
import math
import os
import sys

import numpy as np
from scipy.signal import freqz

FS = 96000.0
SQRT2 = math.sqrt(2.0)
EVAL_HZ = np.geomspace(20.0, 20000.0, 16)


def prewarp(f, pi_term=math.pi):
    return math.tan(pi_term * f / FS)


def amp(gain_db):
    return 10.0 ** (gain_db / 20.0)


# ---- PEQ sections -------------------------------------------------------------------
def peq_section(ptype, f, gain_db, q):
    K = prewarp(f)
    A = amp(gain_db)
    KK = K * K
    if ptype == 1:  # bell
        u = K / (math.sqrt(A) * q)
        v = 1.0 / (1.0 + u + KK)
        a1 = 2.0 * (KK - 1.0) * v
        a2 = (1.0 - u + KK) * v
        return [1.0 + (A - 1.0) * u * v, a1, a2 - (A - 1.0) * u * v], [1.0, a1, a2]
    if ptype == 2:  # first-order low shelf
        a = (K - 1.0) / (K + 1.0) if A > 1.0 else (K - A) / (K + A)
        h = (A - 1.0) * (a + 1.0) * 0.5
        return [1.0 + h, a + h], [1.0, a]
    if ptype == 4:  # first-order high shelf
        k = K if A > 1.0 else K * A
        a = (k - 1.0) / (k + 1.0)
        return [1.0 + (1.0 - a) * (A - 1.0) * 0.5, a + (a - 1.0) * (A - 1.0) * 0.5], [1.0, a]
    if ptype == 3:  # second-order low shelf
        if A > 1.0:
            r = math.sqrt(2.0 * A) * K
            b = [1.0 + r + A * KK, 2.0 * (A * KK - 1.0), 1.0 - r + A * KK]
            a = [1.0 + SQRT2 * K + KK, 2.0 * (KK - 1.0), 1.0 - SQRT2 * K + KK]
        else:
            V = 1.0 / A
            r = math.sqrt(2.0 * V) * K
            b = [1.0 + SQRT2 * K + KK, 2.0 * (KK - 1.0), 1.0 - SQRT2 * K + KK]
            a = [1.0 + r + V * KK, 2.0 * (V * KK - 1.0), 1.0 - r + V * KK]
        return b, a  # freqz normalises nothing: a[0] scales the whole response
    if ptype == 5:  # second-order high shelf
        if A > 1.0:
            r = math.sqrt(2.0 * A) * K
            b = [A + r + KK, 2.0 * (KK - A), A - r + KK]
            a = [1.0 + SQRT2 * K + KK, 2.0 * (KK - 1.0), 1.0 - SQRT2 * K + KK]
            return b, a
        V = 1.0 / A
        D1 = V + math.sqrt(2.0 * V) * K + KK
        r = math.sqrt(2.0 / V) * K
        D2 = 1.0 + r + KK / V
        b = [(1.0 + SQRT2 * K + KK) / D1, 2.0 * (KK - 1.0) / D1, (1.0 - SQRT2 * K + KK) / D1]
        a = [1.0, 2.0 * (KK / V - 1.0) / D2, (1.0 - r + KK / V) / D2]
        return b, a
    return [1.0], [1.0]


# ---- Crossover sections ---------------------------------------------------------------
def first_order(K, low_pass):
    if low_pass:
        c = 1.0 / K
        return [1.0 / (c + 1.0), 1.0 / (c + 1.0)], [1.0, (1.0 - c) / (c + 1.0)]
    b0 = 1.0 / (K + 1.0)
    return [b0, -b0], [1.0, (K - 1.0) / (K + 1.0)]


def second_order(K, low_pass, d):
    # Analogue prototype s^2 + d s + 1 (low-pass 1, high-pass s^2) through the bilinear
    # transform with s = (1 - z^-1) / (K (1 + z^-1)).
    den = [K * K + K * d + 1.0, 2.0 * (K * K - 1.0), K * K - K * d + 1.0]
    num = [K * K, 2.0 * K * K, K * K] if low_pass else [1.0, -2.0, 1.0]
    return num, den


def crossover_sections(xtype, f, low_pass):
    K = prewarp(f)
    bw = lambda n: [2.0 * math.cos((2 * k + 1) * math.pi / (4 * n)) for k in range(n)]
    table = {
        1: [None],
        2: [SQRT2],
        3: [math.sqrt(3.0)],
        4: [None, None],
        5: [None, 1.0],
        6: bw(2),
        8: [SQRT2, SQRT2],
        9: bw(4),
        10: bw(2) * 2,
    }
    if xtype == 7:  # Bessel 24: two second-order sections at their own frequencies
        dA, dB = 1.241405963897705, 1.9159488677978516
        K1 = prewarp(f, math.pi * 18.0 / 17.0)
        K2 = prewarp(f, math.pi * 17.0 / 18.0)
        return [second_order(K1, low_pass, dB if low_pass else dA),
                second_order(K2, low_pass, dA if low_pass else dB)]
    return [first_order(K, low_pass) if d is None else second_order(K, low_pass, d)
            for d in table.get(xtype, [])]


# ---- Dynamic-EQ band -----------------------------------------------------------------------
def deq_section(dtype, f, q, gain_db):
    K = prewarp(f)
    A = amp(gain_db)
    KK = K * K
    if dtype == 1:
        u = K / (math.sqrt(A) * q) if A > 1.0 else K / q
        return [u, 0.0, -u], [u + 1.0 + KK, 2.0 * (KK - 1.0), 1.0 - u + KK]
    if dtype in (2, 4):
        return first_order(K, dtype == 2)
    if dtype in (3, 5):
        return second_order(K, dtype == 3, SQRT2)
    return None


def knee_y(g, T, R, X):
    """Soft-knee static curve: 0 where the full gain applies."""
    r = 1.0 - 1.0 / R
    t = T - g / r
    if g > 0.0:
        U1, U2 = (t + 5.0) / -6.0, (t - 5.0) / -6.0
        o = -r - 0.5
        w = o / (2.0 * (U1 - U2))
        B = -2.0 * w * U2
        C = -(w * U2 + B) * U2
        E = (w * U1 + B - o) * U1 + C
        if X >= U2:
            return 0.0
        return 3.0 * (w * X * X + B * X + C) if X >= U1 else 3.0 * (o * X + E)
    U2, U1 = (t + 5.0) / 6.0, (t - 5.0) / 6.0
    o = 0.5 - 0.5 / R
    w = o / (2.0 * (U2 - U1))
    B = 2.0 * w * U2
    C = (B - w * U2) * U2
    E = C - (B - w * U1 - o) * U1
    if X >= -U1:
        return 3.0 * (o * X + E)
    return 3.0 * (w * X * X + B * X + C) if X >= -U2 else 0.0


def deq_units(dtype, f, q, g, T, R, level, hz):
    A = amp(g)
    L = -50.0 + 10.0 * level
    G = 1.0 - 10.0 ** (-knee_y(g, T, R, -L / 6.0) / 20.0) * (1.0 - A)
    sec = deq_section(dtype, f, q, g)
    p = np.zeros_like(hz) if sec is None else power(sec, hz)
    return 20.0 * np.log10((1.0 - p * (1.0 - G)) * 10.0 ** (L / 20.0))


def power(section, hz):
    _, h = freqz(section[0], section[1], worN=hz, fs=FS)
    return np.abs(h) ** 2


def units_of(sections, hz):
    total = np.ones_like(hz)
    for s in sections:
        total = total * power(s, hz)
    with np.errstate(divide="ignore"):
        return 20.0 * np.log10(total)


# ---- Acoustic sum of two channels' crossovers ---------------------------------------------
def channel_response(hp, lp, gain_db, pol, delay_ms, hz):
    """Complex response of one channel: its two crossover halves, gain, polarity, delay."""
    h = np.ones_like(hz, dtype=complex)
    for (xtype, f), low_pass in ((hp, False), (lp, True)):
        for b, a in crossover_sections(xtype, f, low_pass):
            h = h * freqz(b, a, worN=hz, fs=FS)[1]
    sign = -1.0 if pol >= 90 else 1.0
    return h * amp(gain_db) * sign * np.exp(-2j * np.pi * hz * delay_ms / 1000.0)


def crossover_sum_rows():
    rows = []
    off = (0, 1000.0)

    def emit(a, b):
        (a_hp, a_lp, a_gain, a_pol, a_delay), (b_hp, b_lp, b_gain, b_pol, b_delay) = a, b
        fc = [f for _, f in (a_hp, a_lp, b_hp, b_lp)]
        hz = np.unique(np.concatenate([EVAL_HZ, np.geomspace(200.0, 8000.0, 25), fc]))
        hz = hz.astype(np.float32).astype(np.float64)  # the frequencies the editor's curves take
        total = channel_response(a_hp, a_lp, a_gain, a_pol, a_delay, hz) \
            + channel_response(b_hp, b_lp, b_gain, b_pol, b_delay, hz)
        with np.errstate(divide="ignore"):
            units = 20.0 * np.log10(np.abs(total) ** 2)
        for x, v in zip(hz, units):
            if v > -120.0:
                rows.append([a_hp[0], a_hp[1], a_lp[0], a_lp[1], a_gain, a_pol, a_delay,
                             b_hp[0], b_hp[1], b_lp[0], b_lp[1], b_gain, b_pol, b_delay,
                             f"{x:.10g}", f"{v:.6f}"])

    # Every type as a two-way pair at one frequency: channel A the low way, B the high way,
    # in and out of polarity, aligned and with B delayed.
    for xtype in range(1, 11):
        for pol in (0, 180):
            for delay in (0.0, 0.25):
                emit(((0, 30.0), (xtype, 1200.0), 0.0, 0, 0.0),
                     ((xtype, 1200.0), (0, 20000.0), 0.0, pol, delay))
    # Ways apart or overlapping, with gains, and a band-pass way with a sub-sonic filter.
    emit(((6, 40.0), (8, 800.0), -3.0, 0, 0.0), ((8, 1600.0), (0, 20000.0), 2.5, 0, 0.0))
    emit(((0, 30.0), (4, 3000.0), 0.0, 180, 1.5), ((4, 2000.0), (9, 18000.0), -1.0, 0, 0.0))
    emit(((2, 25.0), (10, 150.0), 6.0, 0, 3.0), ((10, 150.0), (0, 20000.0), 0.0, 180, 0.0))
    emit(((7, 60.0), (5, 500.0), 0.0, 0, 0.0), ((3, 500.0), (6, 5000.0), -6.0, 180, 0.5))
    emit((off, off, 0.0, 0, 0.0), ((1, 20000.0), (0, 20000.0), 0.0, 0, 300.0))
    return rows


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "response_expected.csv")
    rows = []

    def emit(kind, params, hz, values, floor):
        for x, v in zip(hz, values):
            if v > floor:
                rows.append([kind] + params + [f"{x:.6g}", f"{v:.6f}"])

    freqs = [20.0, 63.0, 1000.0, 8000.0, 20000.0]
    for ptype in range(1, 6):
        for f in freqs:
            for g in (15.0, 6.0, -6.0, -15.0):
                for q in ((0.1, 0.71, 10.0) if ptype == 1 else (0.71,)):
                    hz = np.unique(np.append(EVAL_HZ, f))
                    vals = units_of([peq_section(ptype, f, g, q)], hz)
                    emit("peq", [ptype, f, g, q, "", "", ""], hz, vals, -120.0)

    for xtype in range(1, 11):
        for low_pass in (False, True):
            for f in (20.0, 100.0, 1000.0, 5000.0, 20000.0):
                hz = np.unique(np.append(EVAL_HZ, f))
                vals = units_of(crossover_sections(xtype, f, low_pass), hz)
                emit("xlp" if low_pass else "xhp", [xtype, f, "", "", "", "", ""], hz, vals, -120.0)

    compressors = [(g, T, R) for g in (12.0, 3.0, -12.0, -15.0)
                   for T, R in ((-20.0, 4.0), (-40.0, 2.0), (-5.0, 100.0), (-60.0, 10.0))]
    deq_freqs = [(100.0, 0.5), (2000.0, 2.0), (15000.0, 8.0)]
    n = 0
    for g, T, R in compressors:
        for dtype in range(1, 6):
            f, q = deq_freqs[n % len(deq_freqs)]
            n += 1
            hz = np.unique(np.append(EVAL_HZ[::2], f))
            for level in range(6):
                vals = deq_units(dtype, f, q, g, T, R, level, hz)
                emit("deq", [dtype, f, g, q, T, R, level], hz, vals, -60.0)

    with open(out, "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(["kind", "type", "freq_hz", "gain_db", "q", "threshold_db", "ratio", "level",
                    "eval_hz", "expected"])
        w.writerows(rows)
    print(f"{len(rows)} rows written to {os.path.normpath(out)}")

    sum_out = os.path.join(os.path.dirname(os.path.abspath(out)), "crossover_sum_expected.csv")
    sum_rows = crossover_sum_rows()
    with open(sum_out, "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(["a_hp_type", "a_hp_hz", "a_lp_type", "a_lp_hz", "a_gain_db", "a_pol", "a_delay_ms",
                    "b_hp_type", "b_hp_hz", "b_lp_type", "b_lp_hz", "b_gain_db", "b_pol", "b_delay_ms",
                    "eval_hz", "expected"])
        w.writerows(sum_rows)
    print(f"{len(sum_rows)} rows written to {os.path.normpath(sum_out)}")


if __name__ == "__main__":
    main()
