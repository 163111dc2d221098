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

And crossover_phase_expected.csv beside it: the same pairs at the graph's columns
(20*1000^(px/660), every fourth px), each way's phase (degrees, wrapped) and group delay (ms, from
scipy.signal.group_delay per section with the channel's delay added) and the sum's phase and
group delay (the sum's group delay by a central difference of its unwrapped phase over
+/-1e-3 Hz). Columns: the 14 parameters above, then
  eval_hz,a_phase_deg,a_group_delay_ms,b_phase_deg,b_group_delay_ms,sum_phase_deg,sum_group_delay_ms
Only columns where each way and the sum lie above -60 dB and no phase is within 1 degree
of the wrap are written.

And channel_phase_expected.csv: whole channels (three PEQ bands, both crossover halves,
polarity and delay) at the same columns, their phase and group delay (scipy.signal.group_delay
per section plus the delay). Columns:
  type1,f1,g1,q1,type2,f2,g2,q2,type3,f3,g3,q3,hp_type,hp_hz,lp_type,lp_hz,pol,delay_ms,
  eval_hz,phase_deg,group_delay_ms
with the same limits (above -60 dB, away from the wrap).

It also writes, into tests/data/eq/, a measured room response in REW's text export form
(room-measurement.txt, made up here: a roll-off, room modes, a tilt and a fine ripple,
4000 points) and the curves the PEQ graph draws (660 pixels) for it on channel B after
rew-filter-settings.txt has been imported onto base-crossover.krp: curves_expected.csv with
px,freq_hz,measured_db,eq_db,predicted_db in dB (tests/test_cli_eq.cpp compares them with
kredit-cli eq curves). It reads the filter file, snaps the values to the parameters' steps,
reads the measurement back from its text and resamples it to the columns on its own.
"""
import csv
import math
import os
import re
import sys

import numpy as np
from scipy.signal import freqz, group_delay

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


# ---- Imported filters, a measurement and the PEQ graph's curves ------------------------------
EQ_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "eq")
GRAPH_WIDTH = 660
PEQ_TYPES = ["OFF", "PEQ", "LS6", "LS12", "HS6", "HS12"]
XOVER_TYPES = ["OFF", "BUT6", "BUT12", "BES12", "LR12", "BUT18", "BUT24", "BES24", "LR24", "BUT48", "LR48"]


def snap_log(v, low, high, steps):
    """The value of the step nearest v of a logarithmic parameter (index rounded, clamped)."""
    step = math.log(high / low) / steps
    index = 0 if v <= 0 else min(max(math.floor(math.log(v / low) / step + 0.5), 0), steps)
    return min(low * math.exp(index * step), high)


def snap_freq(v):
    return snap_log(v, 20.0, 20000.0, 600000)


def snap_q(v):
    return snap_log(v, 0.1, 10.0, 100000)


def snap_linear(v, low, high, steps):
    index = min(max(math.floor((v - low) * steps / (high - low) + 0.5), 0), steps)
    return low + (high - low) * index / steps


def preset_number(text):
    """A preset value: "40.0", "16k00" (k stands for the decimal point of kilohertz)."""
    if "k" in text:
        whole, frac = text.split("k")
        return float(whole) * 1000.0 + (float("0." + frac) * 1000.0 if frac else 0.0)
    return float(text)


def read_rew_filters(path):
    """Bands (number -> (type code, freq, gain, q)) of a REW filter file with PK, "LS 12dB",
    "HS 6dB", LS with Q (a centre shelf of 12 dB per octave) and empty slots."""
    bands = {}
    for line in open(path, encoding="utf-8"):
        m = re.match(r"Filter\s+(\d+):\s+(ON|OFF)\s+(.*)$", line.strip())
        if not m or m.group(2) == "OFF" or m.group(3).startswith("None"):
            continue
        n, rest = int(m.group(1)), m.group(3)
        fc = float(re.search(r"Fc\s+([\d.]+)\s+Hz", rest).group(1))
        gain = float(re.search(r"Gain\s+(-?[\d.]+)\s+dB", rest).group(1))
        q = re.search(r"Q\s+([\d.]+)", rest)
        if rest.startswith("PK"):
            bands[n] = (1, fc, gain, float(q.group(1)))
        elif rest.startswith("LS 12dB"):
            bands[n] = (3, fc, gain, None)
        elif rest.startswith("HS 6dB"):
            bands[n] = (4, fc, gain, None)
        elif rest.startswith("LS "):
            # Centre frequency: the middle of a second-order shelf lies 10^(|gain|/80) above its corner.
            bands[n] = (3, fc / 10.0 ** (abs(gain) / 80.0), gain, None)
        else:
            raise ValueError("filter type not handled here: " + rest)
    assert all(1 <= n <= 8 for n in bands), "the file's numbers must name bands 1-8"
    return bands


def read_crossover(path, channel):
    halves, gain = {}, 0.0
    for line in open(path, encoding="utf-8"):
        f = line.split()
        if len(f) >= 3 and f[0] in (f"/channel/{channel}/xover/hp", f"/channel/{channel}/xover/lp"):
            halves[f[0].endswith("lp")] = (XOVER_TYPES.index(f[2]), snap_freq(preset_number(f[3])))
        elif len(f) >= 3 and f[0] == f"/channel/{channel}/xover/gain":
            gain = snap_linear(float(f[2]), -12.0, 12.0, 240)
    return halves, gain


def write_room_measurement(path):
    """A made-up room: 80 dB, a second-order roll-off at 35 Hz, modes at 48, 71 and 140 Hz, a
    -1 dB per octave tilt above 1 kHz and a ripple finer than a pixel column."""
    hz = np.geomspace(5.0, 24000.0, 4000)
    s = 1j * hz / 35.0
    db = 80.0 + 20.0 * np.log10(np.abs(s * s / (s * s + math.sqrt(2.0) * s + 1.0)))
    for f0, g, q in ((48.0, 9.0, 6.0), (71.0, -12.0, 8.0), (140.0, 5.0, 4.0)):
        x = np.log2(hz / f0)
        db += g / (1.0 + (2.0 * q * x) ** 2)
    db -= np.maximum(0.0, np.log2(hz / 1000.0))
    db += 0.8 * np.sin(2.0 * math.pi * np.log2(hz) * 150.0)
    phase = (np.degrees(-2.0 * math.pi * hz * 0.0021) + 180.0) % 360.0 - 180.0
    with open(path, "w", newline="\n") as fh:
        fh.write("* Measurement data measured by REW V5.20.13\n")
        fh.write("* Source: made up for the tests of KR Edit by scripts/response-reference.py\n")
        fh.write("* Format: 4000 points, logarithmic\n")
        fh.write("* Freq(Hz), SPL(dB), Phase(degrees)\n")
        for f, d, p in zip(hz, db, phase):
            fh.write(f"{f:.6f}, {d:.3f}, {p:.4f}\n")


def read_measurement(path):
    rows = [line.split(",") for line in open(path, encoding="utf-8") if line.strip() and line[0] != "*"]
    return np.array([float(r[0]) for r in rows]), np.array([float(r[1]) for r in rows])


def columns_of(hz, db, width):
    """Column px at 20*1000^(px/width): the mean of the points within half a column either side
    when there are two or more, else the level interpolated over log frequency; NaN outside."""
    out = []
    half = 1000.0 ** (0.5 / width)
    for px in range(width + 1):
        f = 20.0 * 1000.0 ** (px / width)
        inside = (hz >= f / half) & (hz < f * half)
        if inside.sum() >= 2:
            out.append(db[inside].mean())
        elif hz[0] <= f <= hz[-1]:
            out.append(np.interp(math.log(f), np.log(hz), db))
        else:
            out.append(float("nan"))
    return np.array(out)


def write_eq_curves():
    room = os.path.join(EQ_DIR, "room-measurement.txt")
    write_room_measurement(room)
    channel = 2
    bands = read_rew_filters(os.path.join(EQ_DIR, "rew-filter-settings.txt"))
    sections = []
    for n, (ptype, fc, gain, q) in sorted(bands.items()):
        q = snap_q(q) if q is not None else 1.0
        sections.append(peq_section(ptype, snap_freq(fc), snap_linear(gain, -15.0, 15.0, 60), q))
    halves, xover_gain = read_crossover(os.path.join(EQ_DIR, "base-crossover.krp"), channel)
    for low_pass, (xtype, f) in halves.items():
        sections += crossover_sections(xtype, f, low_pass)

    hz, db = read_measurement(room)
    measured = columns_of(hz, db, GRAPH_WIDTH)
    reference = np.interp(math.log(1000.0), np.log(hz), db)
    cols = 20.0 * 1000.0 ** (np.arange(GRAPH_WIDTH + 1) / GRAPH_WIDTH)
    eq = units_of(sections, cols) / 2.0 + xover_gain
    out = os.path.join(EQ_DIR, "curves_expected.csv")
    with open(out, "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(["px", "freq_hz", "measured_db", "eq_db", "predicted_db"])
        cell = lambda v: "" if math.isnan(v) else f"{v:.6f}"
        for px in range(GRAPH_WIDTH + 1):
            m = measured[px] - reference
            w.writerow([px, f"{cols[px]:.6f}", cell(m), cell(eq[px]), cell(m + eq[px])])
    print(f"{GRAPH_WIDTH + 1} columns written to {os.path.normpath(out)}, "
          f"{len(hz)} measured points to {os.path.normpath(room)}")


# ---- Acoustic sum of two channels' crossovers ---------------------------------------------
def channel_response(hp, lp, gain_db, pol, delay_ms, hz):
    """Complex response of one channel: its two crossover halves, gain, polarity, delay."""
    h = np.ones_like(hz, dtype=complex)
    for (xtype, f), low_pass in ((hp, False), (lp, True)):
        for b, a in crossover_sections(xtype, f, low_pass):
            h = h * freqz(b, a, worN=hz, fs=FS)[1]
    sign = -1.0 if pol >= 90 else 1.0
    return h * amp(gain_db) * sign * np.exp(-2j * np.pi * hz * delay_ms / 1000.0)


def channel_group_delay_ms(hp, lp, delay_ms, hz):
    gd = np.full_like(hz, delay_ms)
    for (xtype, f), low_pass in ((hp, False), (lp, True)):
        for b, a in crossover_sections(xtype, f, low_pass):
            gd = gd + group_delay((b, a), w=hz, fs=FS)[1] * 1000.0 / FS
    return gd


def phase_rows_of(a, b):
    """Rows of crossover_phase_expected.csv for the pair a, b at the graph's columns."""
    (a_hp, a_lp, a_gain, a_pol, a_delay), (b_hp, b_lp, b_gain, b_pol, b_delay) = a, b
    px = np.arange(0, GRAPH_WIDTH + 1, 4)  # every fourth column keeps the fixture small
    hz = (20.0 * 1000.0 ** (px / GRAPH_WIDTH)).astype(np.float32).astype(np.float64)
    ha = channel_response(a_hp, a_lp, a_gain, a_pol, a_delay, hz)
    hb = channel_response(b_hp, b_lp, b_gain, b_pol, b_delay, hz)
    step = 1e-3
    up = channel_response(a_hp, a_lp, a_gain, a_pol, a_delay, hz + step) \
        + channel_response(b_hp, b_lp, b_gain, b_pol, b_delay, hz + step)
    down = channel_response(a_hp, a_lp, a_gain, a_pol, a_delay, hz - step) \
        + channel_response(b_hp, b_lp, b_gain, b_pol, b_delay, hz - step)
    total = ha + hb
    turn = np.angle(up / down)  # the phase change over 2*step Hz, free of wraps
    sum_gd = -turn / (2.0 * np.pi * 2.0 * step) * 1000.0
    gda = channel_group_delay_ms(a_hp, a_lp, a_delay, hz)
    gdb = channel_group_delay_ms(b_hp, b_lp, b_delay, hz)
    rows = []
    floor = 10.0 ** (-60.0 / 20.0)
    for i, x in enumerate(hz):
        if min(abs(ha[i]), abs(hb[i]), abs(total[i])) <= floor:
            continue
        phases = [math.degrees(np.angle(v[i])) for v in (ha, hb, total)]
        if any(abs(p) > 179.0 for p in phases):
            continue
        rows.append([a_hp[0], a_hp[1], a_lp[0], a_lp[1], a_gain, a_pol, a_delay,
                     b_hp[0], b_hp[1], b_lp[0], b_lp[1], b_gain, b_pol, b_delay, f"{x:.10g}",
                     f"{phases[0]:.6f}", f"{gda[i]:.8f}", f"{phases[1]:.6f}", f"{gdb[i]:.8f}",
                     f"{phases[2]:.6f}", f"{sum_gd[i]:.8f}"])
    return rows


def channel_phase_rows():
    rows = []
    px = np.arange(0, GRAPH_WIDTH + 1, 4)
    hz = (20.0 * 1000.0 ** (px / GRAPH_WIDTH)).astype(np.float32).astype(np.float64)
    channels = [
        ([(1, 100.0, 6.0, 2.0), (3, 60.0, -4.0, 0.71), (5, 8000.0, 3.0, 0.71)], (6, 40.0), (8, 3000.0), 0, 0.0),
        ([(1, 1000.0, -12.0, 8.0), (2, 300.0, 5.0, 0.71), (4, 5000.0, -6.0, 0.71)], (0, 30.0), (10, 12000.0), 180, 1.25),
        ([(1, 63.0, 15.0, 0.5), (1, 2500.0, -3.0, 1.4), (1, 12000.0, 9.0, 4.0)], (3, 80.0), (0, 20000.0), 0, 0.37),
    ]
    for bands, hp, lp, pol, delay in channels:
        sections = [peq_section(t, f, g, q) for t, f, g, q in bands]
        sections += crossover_sections(hp[0], hp[1], False) + crossover_sections(lp[0], lp[1], True)
        h = np.ones_like(hz, dtype=complex)
        gd = np.full_like(hz, delay)
        for b, a in sections:
            h = h * freqz(b, a, worN=hz, fs=FS)[1]
            gd = gd + group_delay((b, a), w=hz, fs=FS)[1] * 1000.0 / FS
        h = h * (-1.0 if pol >= 90 else 1.0) * np.exp(-2j * np.pi * hz * delay / 1000.0)
        params = [x for band in bands for x in band] + [hp[0], hp[1], lp[0], lp[1], pol, delay]
        for i, x in enumerate(hz):
            phase = math.degrees(np.angle(h[i]))
            if abs(h[i]) > 1e-3 and abs(phase) <= 179.0:
                rows.append(params + [f"{x:.10g}", f"{phase:.6f}", f"{gd[i]:.8f}"])
    return rows


def crossover_sum_rows(phase_rows=None):
    rows = []
    off = (0, 1000.0)

    def emit(a, b):
        if phase_rows is not None:
            phase_rows.extend(phase_rows_of(a, b))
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
    write_eq_curves()

    sum_out = os.path.join(os.path.dirname(os.path.abspath(out)), "crossover_sum_expected.csv")
    phase_rows = []
    sum_rows = crossover_sum_rows(phase_rows)
    with open(sum_out, "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(["a_hp_type", "a_hp_hz", "a_lp_type", "a_lp_hz", "a_gain_db", "a_pol", "a_delay_ms",
                    "b_hp_type", "b_hp_hz", "b_lp_type", "b_lp_hz", "b_gain_db", "b_pol", "b_delay_ms",
                    "eval_hz", "expected"])
        w.writerows(sum_rows)
    print(f"{len(sum_rows)} rows written to {os.path.normpath(sum_out)}")

    phase_out = os.path.join(os.path.dirname(os.path.abspath(out)), "crossover_phase_expected.csv")
    with open(phase_out, "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(["a_hp_type", "a_hp_hz", "a_lp_type", "a_lp_hz", "a_gain_db", "a_pol", "a_delay_ms",
                    "b_hp_type", "b_hp_hz", "b_lp_type", "b_lp_hz", "b_gain_db", "b_pol", "b_delay_ms",
                    "eval_hz", "a_phase_deg", "a_group_delay_ms", "b_phase_deg", "b_group_delay_ms",
                    "sum_phase_deg", "sum_group_delay_ms"])
        w.writerows(phase_rows)
    print(f"{len(phase_rows)} rows written to {os.path.normpath(phase_out)}")

    channel_out = os.path.join(os.path.dirname(os.path.abspath(out)), "channel_phase_expected.csv")
    channel_rows = channel_phase_rows()
    with open(channel_out, "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(["type1", "f1", "g1", "q1", "type2", "f2", "g2", "q2", "type3", "f3", "g3", "q3",
                    "hp_type", "hp_hz", "lp_type", "lp_hz", "pol", "delay_ms",
                    "eval_hz", "phase_deg", "group_delay_ms"])
        w.writerows(channel_rows)
    print(f"{len(channel_rows)} rows written to {os.path.normpath(channel_out)}")


if __name__ == "__main__":
    main()
