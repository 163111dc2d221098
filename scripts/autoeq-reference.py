#!/usr/bin/python3
"""Reference losses of the automatic EQ's benchmark set.

Writes, into tests/data/autoeq/, made-up measurements (rooms with modes and a tilt, a speaker
with a baffle step, a headphone-like curve and its target, a flat input, a deep narrow null, a
broad tilt) and cases.csv: one row per benchmark case with its settings, the loss before EQ
and the reference loss, the best loss that a continuous optimiser reaches with the case's band
count, band types and ranges but without the parameters' steps.

The loss is the editor's (src/graph/EqFit.h): over the match range on a log grid of ratio
1.02, the measurement smoothed to 1/12 octave (the mean of its level, interpolated over log
frequency and held at the ends, at f * 2^(k/96) for k = -4..4) + the bands (+ the crossover
when the case adds it) - the target, less a constant level (the mean, but never less than the
error's level before EQ: the lower of its mean and median), as RMS in dB. The bands are the
amplifier's sections at 96 kHz as scripts/response-reference.py designs them; this script
shares no code with the editor's fit.

Ranges: frequency within the match range (and 20 Hz - 20 kHz), gain -15 dB up to the case's
largest boost, Q 0.1 - 10 and at most 3 for a boosting PEQ band; the summed EQ at most the
total limit on a 1/48-octave grid over 20 Hz - 20 kHz.

The optimiser: scipy's L-BFGS-B within the bounds (the total limit as a penalty, the result
checked against it), from several deterministic starts (greedy seeds with and without shelves,
bands spread evenly, and starts drawn from fixed seeds), each polished again.

AutoEq's losses (the columns autoeq_loss_db and autoeq_limits): AutoEq's own PEQ optimiser
(autoeq/peq.py of AutoEq, the MIT-licensed headphone EQ project, github.com/jaakkopasanen/AutoEq)
run on each case by autoeq_fit below, its filters judged by the same loss. It needs a checkout of
AutoEq (only autoeq/peq.py and autoeq/constants.py are used) and Debian's python3-numpy,
python3-scipy, python3-matplotlib and python3-tabulate (scripts/lib.sh: reference_tools); none of
AutoEq's code is kept here. The stored figures were made with autoeq/peq.py at commit 08a41d0.

Usage: scripts/autoeq-reference.py [--autoeq DIR [--autoeq-only]] [CASE...]   (every case, or
only those named, the others keeping their rows; --autoeq DIR: AutoEq's losses too, from the
AutoEq checkout in DIR; --autoeq-only: only those, the reference losses kept. Takes a few
minutes a case on a busy machine; tests/test_eq_fit.cpp and kredit_fit_bench read the files it
writes)
"""
import csv
import importlib.util
import math
import os
import sys

import numpy as np
from scipy.optimize import minimize

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "data", "autoeq")

spec = importlib.util.spec_from_file_location("response_reference", os.path.join(HERE, "response-reference.py"))
ref = importlib.util.module_from_spec(spec)
spec.loader.exec_module(ref)

FS = 96000.0
BOOST_Q = 3.0
PEQ, LS6, LS12, HS6, HS12 = 1, 2, 3, 4, 5


# ---- Made-up measurements ---------------------------------------------------------------------
def bell(hz, f0, gain, q):
    """A smooth resonance or dip in dB (not a filter of the amplifier)."""
    x = np.log2(hz / f0)
    return gain / (1.0 + (2.0 * q * x) ** 2)


def highpass_db(hz, fc, order):
    """A Butterworth high-pass of order 2 or 4 in dB."""
    s = 1j * hz / fc
    dampings = [math.sqrt(2.0)] if order == 2 else [1.8477590650225735, 0.7653668647301796]
    h = np.ones_like(s)
    for d in dampings:
        h = h * s * s / (s * s + d * s + 1.0)
    return 20.0 * np.log10(np.abs(h))


def ripple(hz, depth, seed):
    rng = np.random.default_rng(seed)
    phases = rng.uniform(0.0, 2.0 * math.pi, 3)
    lf = np.log2(hz)
    return depth * (np.sin(2 * math.pi * lf * 37.0 + phases[0]) + 0.5 * np.sin(2 * math.pi * lf * 91.0 + phases[1])
                    + 0.3 * np.sin(2 * math.pi * lf * 11.0 + phases[2])) / 1.8


HZ = np.geomspace(10.0, 24000.0, 3000)


def room_a():
    db = 75.0 + highpass_db(HZ, 28.0, 2)
    for f0, g, q in ((45, 8, 5), (63, -10, 7), (90, 6, 4), (125, 5, 6), (180, -6, 5), (250, 4, 3), (700, -3, 2)):
        db += bell(HZ, f0, g, q)
    db -= 0.8 * np.maximum(0.0, np.log2(HZ / 500.0))
    return db + ripple(HZ, 0.6, 1)


def room_b():
    db = 82.0 + highpass_db(HZ, 22.0, 2)
    for f0, g, q in ((38, 10, 6), (55, 7, 8), (80, -8, 6), (110, 9, 5), (160, 4, 4), (300, -5, 2), (1800, 2, 1.5)):
        db += bell(HZ, f0, g, q)
    db -= 1.2 * np.maximum(0.0, np.log2(HZ / 200.0))
    return db + ripple(HZ, 0.8, 2)


def speaker():
    f0 = 450.0  # the baffle step: +6 dB from the lows to the highs around f0
    s = 1j * HZ / f0
    db = 86.0 + 20.0 * np.log10(np.abs((1.0 + 2.0 * s) / (1.0 + s))) - 6.0
    db += highpass_db(HZ, 55.0, 4)
    db += bell(HZ, 3500.0, 5.0, 4.0) + bell(HZ, 2200.0, -3.0, 3.0) + bell(HZ, 9000.0, 2.5, 2.0)
    db -= 12.0 * np.maximum(0.0, np.log2(HZ / 18000.0))
    return db + ripple(HZ, 0.4, 3)


def headphone():
    db = 95.0 + 5.0 / (1.0 + (HZ / 90.0) ** 2)
    db += bell(HZ, 2800.0, 9.0, 0.9) + bell(HZ, 6000.0, -6.0, 4.0) + bell(HZ, 9500.0, 5.0, 5.0)
    db -= 10.0 * np.maximum(0.0, np.log2(HZ / 12000.0))
    return db + ripple(HZ, 0.3, 4)


def headphone_target():
    return 4.0 / (1.0 + (HZ / 120.0) ** 2) + bell(HZ, 3000.0, 8.0, 0.8) - 1.0 * np.maximum(0.0, np.log2(HZ / 5000.0))


def room_c():
    """Strong resonances over the bass range: most of the error can be cut away."""
    db = 80.0 + highpass_db(HZ, 20.0, 2)
    for f0, g, q in ((42, 16, 8), (68, 14, 8), (95, 13, 10), (150, 12, 8), (230, 10, 8), (330, 8, 6), (520, 7, 6)):
        db += bell(HZ, f0, g, q)
    return db + ripple(HZ, 0.3, 7)


def headphone_a():
    """An over-ear headphone on a coupler: a bass lift, the ear's gain around 3 kHz, a notch and
    a resonance in the treble and a roll-off above 12 kHz."""
    db = 92.0 + 3.0 / (1.0 + (HZ / 150.0) ** 2) - 6.0 * np.maximum(0.0, np.log2(30.0 / HZ))
    db += bell(HZ, 2900.0, 8.0, 0.7) + bell(HZ, 650.0, -2.0, 1.5) + bell(HZ, 5800.0, -7.0, 5.0)
    db += bell(HZ, 8300.0, 6.0, 4.0) + bell(HZ, 1500.0, 1.5, 2.0)
    db -= 9.0 * np.maximum(0.0, np.log2(HZ / 12000.0))
    return db + ripple(HZ, 0.25, 8)


def headphone_b():
    """An in-ear headphone: a bass shelf, a dip before a strong 2.7 kHz peak, narrow treble
    resonances."""
    db = 100.0 + 7.0 / (1.0 + (HZ / 180.0) ** 2) + bell(HZ, 1100.0, -3.0, 1.2) + bell(HZ, 2700.0, 10.0, 1.3)
    db += bell(HZ, 5400.0, -4.0, 6.0) + bell(HZ, 7800.0, 7.0, 4.0) + bell(HZ, 11000.0, -6.0, 3.0)
    db -= 6.0 * np.maximum(0.0, np.log2(HZ / 14000.0))
    return db + ripple(HZ, 0.3, 9)


def flat():
    return np.full_like(HZ, 85.0)


def null():
    # 20 dB deep, 1/6 octave wide (at half its depth) at 120 Hz, on a room with two mild modes.
    q = 1.0 / (2.0 * (1.0 / 12.0))  # half depth at +-1/12 octave
    db = 80.0 + bell(HZ, 120.0, -20.0, q) + bell(HZ, 60.0, 5.0, 5.0) + bell(HZ, 400.0, 3.0, 3.0)
    return db + ripple(HZ, 0.3, 5)


def tilt():
    return 80.0 - 1.5 * np.log2(HZ / 1000.0) + bell(HZ, 200.0, 3.0, 4.0) + ripple(HZ, 0.3, 6)


MEASUREMENTS = {
    "room-a.txt": room_a,
    "room-b.csv": room_b,
    "room-c.csv": room_c,
    "speaker.csv": speaker,
    "headphone.csv": headphone,
    "headphone-target.csv": headphone_target,
    "headphone-a.csv": headphone_a,
    "headphone-b.csv": headphone_b,
    "flat.csv": flat,
    "null.csv": null,
    "tilt.csv": tilt,
}


def write_measurement(name, db):
    path = os.path.join(OUT, name)
    with open(path, "w", newline="\n") as fh:
        if name.endswith(".txt"):
            fh.write("* Measurement data measured by REW V5.20.13\n")
            fh.write("* Source: made up for the tests of KR Edit by scripts/autoeq-reference.py\n")
            fh.write("* Freq(Hz), SPL(dB), Phase(degrees)\n")
            for f, d in zip(HZ, db):
                fh.write(f"{f:.6f}, {d:.4f}, 0.0000\n")
        else:
            fh.write("Frequency,SPL\n")
            for f, d in zip(HZ, db):
                fh.write(f"{f:.6f},{d:.4f}\n")


def read_measurement(name):
    hz, db = [], []
    for line in open(os.path.join(OUT, name), encoding="utf-8"):
        line = line.strip()
        if not line or line[0] in "*#" or line[0].isalpha():
            continue
        f = line.split(",")
        hz.append(float(f[0]))
        db.append(float(f[1]))
    return np.array(hz), np.array(db)


# ---- The cases ----------------------------------------------------------------------------------
# name, measurement, target file, bass rise dB, bass corner Hz, tilt dB/oct, low Hz, high Hz,
# bands, types, largest band boost, largest total boost, crossover added (hp type, hp Hz,
# lp type, lp Hz, gain dB) or None
CASES = [
    ("room-a-flat", "room-a.txt", "", 0, 100, 0, 40, 8000, 8, "peq", 0, 0, None),
    ("room-a-house", "room-a.txt", "", 6, 120, -0.5, 40, 8000, 8, "peq,shelf", 0, 0, None),
    ("room-a-boost", "room-a.txt", "", 0, 100, 0, 40, 8000, 8, "peq,shelf", 6, 3, None),
    ("room-a-4-bands", "room-a.txt", "", 0, 100, 0, 40, 8000, 4, "peq", 0, 0, None),
    ("room-b-flat", "room-b.csv", "", 0, 100, 0, 30, 8000, 8, "peq", 0, 0, None),
    ("room-b-house-boost", "room-b.csv", "", 4, 100, -1, 30, 8000, 8, "peq,shelf", 6, 6, None),
    ("room-c-bass", "room-c.csv", "", 0, 100, 0, 30, 600, 8, "peq", 6, 6, None),
    ("speaker-baffle", "speaker.csv", "", 0, 100, 0, 100, 16000, 8, "peq,shelf", 3, 3, None),
    ("speaker-crossover", "speaker.csv", "", 0, 100, 0, 60, 3000, 6, "peq", 0, 0, (2, 45.0, 8, 2500.0, 0.0)),
    ("headphone-target", "headphone.csv", "headphone-target.csv", 0, 100, 0, 20, 10000, 8, "peq,shelf", 6, 6, None),
    ("flat", "flat.csv", "", 0, 100, 0, 40, 8000, 8, "peq,shelf", 6, 6, None),
    ("null-cuts", "null.csv", "", 0, 100, 0, 40, 8000, 8, "peq", 0, 0, None),
    ("null-boost", "null.csv", "", 0, 100, 0, 40, 8000, 8, "peq", 6, 3, None),
    ("tilt", "tilt.csv", "", 0, 100, 0, 40, 16000, 8, "peq,shelf", 0, 0, None),
    # Headphone-like curves against a flat target tilted down from 1 kHz, with boost limits.
    ("hp-a-tilt-6", "headphone-a.csv", "", 0, 100, -1, 100, 12000, 6, "peq", 3, 3, None),
    ("hp-a-tilt-cuts", "headphone-a.csv", "", 0, 100, -1, 100, 12000, 6, "peq", 0, 0, None),
    ("hp-a-shelves", "headphone-a.csv", "", 0, 100, -0.8, 20, 16000, 8, "peq,shelf", 6, 6, None),
    ("hp-b-tilt-6", "headphone-b.csv", "", 0, 100, -1, 100, 12000, 6, "peq", 3, 3, None),
    ("hp-b-house", "headphone-b.csv", "", 6, 105, -0.5, 20, 10000, 8, "peq,shelf", 4, 4, None),
    ("headphone-tilt", "headphone.csv", "", 0, 100, -1, 100, 12000, 6, "peq", 3, 3, None),
]


# ---- The loss ------------------------------------------------------------------------------------
def grid(lo, hi):
    n = 0
    out = []
    while True:
        f = lo * 1.02 ** n
        if f > hi * (1.0 + 1e-9):
            return np.array(out)
        out.append(f)
        n += 1


def held(hz, db, f):
    return np.interp(np.log(f), np.log(hz), db)


def smoothed(hz, db, f):
    return np.mean([held(hz, db, f * 2.0 ** (k / 96.0)) for k in range(-4, 5)], axis=0)


def bass_shelf_db(rise, fc, f):
    if rise == 0:
        return np.zeros_like(f)
    A = 10.0 ** (rise / 40.0)
    s = 1j * f / fc
    h = A * (s * s + math.sqrt(A) / 0.71 * s + A) / (A * s * s + math.sqrt(A) / 0.71 * s + 1.0)
    return 20.0 * np.log10(np.abs(h))


def section_db(b, a, zinv):
    num = np.polyval(list(reversed(b)), zinv)
    den = np.polyval(list(reversed(a)), zinv)
    return 20.0 * np.log10(np.abs(num / den))


class Case:
    def __init__(self, row):
        (self.name, self.measurement, self.target_file, self.bass_rise, self.bass_corner, self.tilt, lo, hi,
         self.bands, self.types, self.max_boost, self.max_total, self.xover) = row
        hz, db = read_measurement(self.measurement)
        self.lo, self.hi = max(lo, hz[0], 20.0), min(hi, hz[-1], 20000.0)
        self.f = grid(self.lo, self.hi)
        self.zinv = np.exp(-2j * math.pi * self.f / FS)
        target = bass_shelf_db(self.bass_rise, self.bass_corner, self.f)
        target += np.where(self.f > 1000.0, self.tilt * np.log2(np.maximum(self.f, 1.0) / 1000.0), 0.0)
        if self.target_file:
            th, tdb = read_measurement(self.target_file)
            target += held(th, tdb, self.f)
        base = smoothed(hz, db, self.f) - target
        if self.xover:
            hp_type, hp_hz, lp_type, lp_hz, gain = self.xover
            for low_pass, xtype, xf in ((False, hp_type, hp_hz), (True, lp_type, lp_hz)):
                for b, a in ref.crossover_sections(xtype, xf, low_pass):
                    base += section_db(b, a, self.zinv)
            base += gain
        self.base = base
        self.level0 = min(np.mean(base), np.median(base))
        dense = 20.0 * 2.0 ** (np.arange(0, 480) / 48.0)
        self.dense_zinv = np.exp(-2j * math.pi * dense[dense <= 20000.0 * (1 + 1e-9)] / FS)
        self.shelves = self.types == "peq,shelf"
        self.boost_hi = min(15.0, self.max_boost)

    @staticmethod
    def band_db(bands, zinv):
        """Each band's response in dB (one row per band)."""
        b = np.zeros((len(bands), 3))
        a = np.zeros((len(bands), 3))
        for i, (t, f, g, q) in enumerate(bands):
            bb, aa = ref.peq_section(t, f, g, q)
            b[i, :len(bb)] = bb
            a[i, :len(aa)] = aa
        z = zinv[None, :]
        num = b[:, 0:1] + z * (b[:, 1:2] + z * b[:, 2:3])
        den = a[:, 0:1] + z * (a[:, 1:2] + z * a[:, 2:3])
        return 10.0 * np.log10(np.abs(num) ** 2 / np.abs(den) ** 2)

    def eq_db(self, bands, zinv):
        if not bands:
            return np.zeros(len(zinv))
        return np.sum(self.band_db(bands, zinv), axis=0)

    def losses(self, e):
        """The loss of each row of errors."""
        c = np.maximum(np.mean(e, axis=1), self.level0)
        return np.sqrt(np.mean((e - c[:, None]) ** 2, axis=1))

    def loss(self, bands):
        e = self.base + self.eq_db(bands, self.zinv)
        c = max(np.mean(e), self.level0)
        return math.sqrt(np.mean((e - c) ** 2))

    def excess(self, bands):
        if self.max_total >= sum(max(0.0, g) for _, _, g, _ in bands):
            return 0.0
        return max(0.0, float(np.max(self.eq_db(bands, self.dense_zinv))) - self.max_total)


# ---- The optimiser ---------------------------------------------------------------------------------
class Layout:
    """Types and boost/cut roles of the bands: a start's fixed choice; the values move."""

    def __init__(self, case, kinds):
        self.case, self.kinds = case, kinds  # kinds: list of (type, boost)
        self.held = []  # bands that do not move

    def bounds(self):
        c, out = self.case, []
        for t, boost in self.kinds:
            out.append((math.log2(c.lo), math.log2(c.hi)))
            if t == PEQ:
                out.append((0.0, max(c.boost_hi, 1e-6)) if boost else (-15.0, 0.0))
                out.append((math.log2(0.1), math.log2(BOOST_Q if boost else 10.0)))
            else:
                out.append((-15.0, max(0.0, c.boost_hi)))
        return out

    def bands(self, x):
        out, k = [], 0
        for t, _ in self.kinds:
            f, g = 2.0 ** x[k], x[k + 1]
            k += 2
            q = 1.0
            if t == PEQ:
                q = 2.0 ** x[k]
                k += 1
            out.append((t, f, g, q))
        return out

    def variables(self, x):
        """(band position, value position) of each variable."""
        out, k = [], 0
        for i, (t, _) in enumerate(self.kinds):
            for j in range(3 if t == PEQ else 2):
                out.append((i, j))
                k += 1
        return out

    def objective(self, x):
        """The loss plus a penalty above the total limit, and its gradient by central differences,
        all perturbed bands evaluated in one go."""
        c = self.case
        moving = self.bands(x)
        bands = self.held + moving
        h = len(self.held)
        rows = c.band_db(bands, c.zinv) if bands else np.zeros((0, len(c.f)))
        total = c.base + rows.sum(axis=0)
        check_total = c.max_total < sum(max(0.0, g) for _, _, g, _ in bands) + 1.0
        dense_rows = c.band_db(bands, c.dense_zinv) if check_total and bands else None

        def penalty(dense_total):
            return 100.0 * np.maximum(0.0, np.max(dense_total, axis=-1) - c.max_total) ** 2

        value = c.losses(total[None, :])[0]
        if dense_rows is not None:
            value += penalty(dense_rows.sum(axis=0))
        variables = self.variables(x)
        step = 1e-6
        perturbed, owner = [], []
        for k, (i, j) in enumerate(variables):
            for sign in (1.0, -1.0):
                xx = np.array(x, dtype=float)
                xx[k] += sign * step
                perturbed.append(self.bands(xx)[i])
                owner.append(i)
        owner = np.array(owner)
        p_rows = c.band_db(perturbed, c.zinv)
        e = total[None, :] - rows[h + owner] + p_rows
        vals = c.losses(e)
        if dense_rows is not None:
            pd = c.band_db(perturbed, c.dense_zinv)
            vals = vals + penalty(dense_rows.sum(axis=0)[None, :] - dense_rows[h + owner] + pd)
        grad = (vals[0::2] - vals[1::2]) / (2.0 * step)
        return value, grad

    def fit(self, x0):
        bnds = self.bounds()
        x0 = np.clip(np.array(x0, dtype=float), [b[0] for b in bnds], [b[1] for b in bnds])
        best = None
        for _ in range(3):  # polish again from where it stopped: L-BFGS-B stalls on the kinks
            r = minimize(self.objective, x0, jac=True, method="L-BFGS-B", bounds=bnds,
                         options={"maxiter": 3000, "ftol": 1e-10, "gtol": 1e-8})
            if best is not None and r.fun >= best.fun - 1e-7:
                break
            best, x0 = r, r.x
        bands = self.bands(best.x)
        every = self.held + bands
        if self.case.excess(every) > 0.0005:
            return math.inf, bands
        return self.case.loss(every), bands


def residual(case, bands):
    e = case.base + case.eq_db(bands, case.zinv)
    return e - max(np.mean(e), case.level0)


def greedy_start(case, shelves):
    """Bands one by one where the residual is largest (cuts above zero, boosts below when allowed),
    a low and a high shelf first when allowed; each fitted alone after placing."""
    kinds, x = [], []
    n = case.bands
    if shelves:
        for t in (LS12, HS12):
            if len(kinds) < n:
                kinds.append((t, False))
                x += [math.log2(150.0 if t == LS12 else 3000.0), 0.0]
    while len(kinds) < n:
        bands = Layout(case, kinds).bands(x) if kinds else []
        r = residual(case, bands)
        allowed = r if case.boost_hi > 0 else np.maximum(r, 0.0)
        i = int(np.argmax(np.abs(allowed)))
        boost = r[i] < 0 and case.boost_hi > 0
        kinds.append((PEQ, boost))
        x += [math.log2(case.f[i]), float(np.clip(-r[i], 0.0 if boost else -15.0, case.boost_hi if boost else 0.0)),
              math.log2(2.0)]
        held_bands = Layout(case, kinds[:-1]).bands(x[:-3]) if len(kinds) > 1 else []
        single = Layout(case, kinds[-1:])
        single.held = held_bands
        _, fitted = single.fit(x[-3:])
        x = x[:-3] + [math.log2(fitted[0][1]), fitted[0][2], math.log2(fitted[0][3])]
    return kinds, x


def spread_start(case, rng=None):
    kinds, x = [], []
    lo, hi = math.log2(case.lo), math.log2(case.hi)
    for k in range(case.bands):
        if rng is None:
            lf = lo + (hi - lo) * (k + 0.5) / case.bands
            boost = False
            g, lq = -1.0, 1.0
        else:
            lf = rng.uniform(lo, hi)
            boost = case.boost_hi > 0 and rng.uniform() < 0.3
            g = rng.uniform(0.0, case.boost_hi) if boost else rng.uniform(-8.0, 0.0)
            lq = rng.uniform(math.log2(0.3), math.log2(BOOST_Q if boost else 6.0))
        t = PEQ
        if case.shelves and rng is not None and k < 2 and rng.uniform() < 0.5:
            t = LS12 if k == 0 else HS12
        kinds.append((t, boost))
        x += [lf, g] + ([lq] if t == PEQ else [])
    return kinds, x


def reference(case):
    starts = [greedy_start(case, False), spread_start(case)]
    if case.shelves:
        starts.append(greedy_start(case, True))
    for seed in range(8):
        starts.append(spread_start(case, np.random.default_rng(1000 + seed)))
    best = (math.inf, None)
    for kinds, x in starts:
        loss, bands = Layout(case, kinds).fit(x)
        # A shelf of the other slope is tried once the start has found its place.
        if case.shelves:
            for i, (t, boost) in enumerate(kinds):
                if t in (LS12, HS12, LS6, HS6):
                    other = {LS12: LS6, LS6: LS12, HS12: HS6, HS6: HS12}[t]
                    k2 = list(kinds)
                    k2[i] = (other, boost)
                    x2 = []
                    for tt, f, g, q in bands:
                        x2 += [math.log2(f), g] + ([math.log2(q)] if tt == PEQ else [])
                    l2, b2 = Layout(case, k2).fit(x2)
                    if l2 < loss:
                        loss, bands, kinds = l2, b2, k2
        if loss < best[0]:
            best = (loss, bands)
    return best


# ---- AutoEq's optimiser ---------------------------------------------------------------------------
def autoeq_fit(case, autoeq_dir):
    """AutoEq's own PEQ optimiser (autoeq/peq.py of an AutoEq checkout in `autoeq_dir`) on the
    case, as AutoEq runs it: its filters (cookbook biquads at 96 kHz) fitted to the EQ the case
    asks for, on the case's grid over the match range. That EQ is the smoothed error brought to
    the lowest level the loss allows (level0) and clipped at the total boost limit, as AutoEq
    clips its equalisation at its largest gain. Filters: the case's band count, with a low and a
    high shelf (AutoEq's Q of 0.7) among them where shelves are allowed; frequencies within the
    match range, gains from -15 dB to the band boost limit, peaking Q 0.1 - 10 (a peak that
    boosts above Q 3 is run again as a boost of Q 3 at most, the editor's limit). Returns the loss
    of AutoEq's filters by this script's loss (the editor's), the limits its result breaks ("ok"
    when none) and its filters."""
    if autoeq_dir not in sys.path:
        sys.path.insert(0, autoeq_dir)
    from autoeq.peq import PEQ

    c = case
    eq_target = np.minimum(c.level0 - c.base, c.max_total)
    top = max(0.0, c.boost_hi)
    kinds = ["LOW_SHELF", "HIGH_SHELF"] if c.shelves and c.bands >= 3 else []
    kinds += ["PEAKING"] * (c.bands - len(kinds))
    boosts = set()  # peaking filters held to boosts of Q 3 at most

    def run():
        filters = []
        for i, t in enumerate(kinds):
            f = {"type": t, "min_fc": c.lo, "max_fc": c.hi, "min_gain": -15.0, "max_gain": top}
            if t == "PEAKING":
                f.update({"min_q": 0.1, "max_q": BOOST_Q if i in boosts else 10.0})
                if i in boosts:
                    f["min_gain"] = 0.0
            else:
                f["q"] = 0.7
            filters.append(f)
        peq = PEQ.from_dict({"optimizer": {"min_f": c.lo, "max_f": c.hi}, "filters": filters}, c.f, FS, target=eq_target)
        peq.optimize()
        return peq

    # A boosting peak narrower than the editor allows (Q above 3) is held to a boost of Q 3 at
    # most in a new run, until none is left (AutoEq's bounds cannot make Q depend on the gain).
    for _ in range(4):
        peq = run()
        wide = {i for i, f in enumerate(peq.filters)
                if kinds[i] == "PEAKING" and f.gain > 0 and f.q > BOOST_Q + 1e-6} - boosts
        if not wide:
            break
        boosts |= wide

    eq = np.sum([f.fr for f in peq.filters], axis=0)
    e = c.base + eq
    loss = math.sqrt(np.mean((e - max(np.mean(e), c.level0)) ** 2))
    broken = []
    for f in peq.filters:
        if f.__class__.__name__ == "Peaking" and f.gain > 0 and f.q > BOOST_Q + 1e-6:
            broken.append(f"boost Q {f.q:.2f}")
    dense = 20.0 * 2.0 ** (np.arange(0, 480) / 48.0)
    dense_peq = PEQ.from_dict({"filters": [{"type": kinds[i], "fc": f.fc, "q": f.q, "gain": f.gain}
                                           for i, f in enumerate(peq.filters)]},
                              dense[dense <= 20000.0 * (1 + 1e-9)], FS)
    top_db = float(np.max(np.sum([f.fr for f in dense_peq.filters], axis=0)))
    if top_db > c.max_total + 0.0005:
        broken.append(f"summed EQ {top_db:.2f} dB")
    bands = [(f.__class__.__name__, f.fc, f.gain, f.q) for f in peq.filters]
    return loss, ("ok" if not broken else "; ".join(broken)), bands


HEADER = ["name", "measurement", "target_file", "bass_rise_db", "bass_corner_hz", "tilt_db_per_oct", "low_hz", "high_hz",
          "bands", "types", "max_boost_db", "max_total_boost_db", "add_crossover", "hp_type", "hp_hz", "lp_type", "lp_hz",
          "xover_gain_db", "loss_before_db", "reference_loss_db", "reference_bands", "autoeq_loss_db", "autoeq_limits"]


def main():
    """Every case, or only the cases named on the command line (the others keep their rows).
    --autoeq DIR: also AutoEq's loss of each case computed, with the AutoEq checkout in DIR
    (otherwise the stored AutoEq figures stay); --autoeq-only: AutoEq's figures only, the
    reference losses kept."""
    args = sys.argv[1:]
    autoeq_dir, autoeq_only = None, False
    if "--autoeq-only" in args:
        args.remove("--autoeq-only")
        autoeq_only = True
    if "--autoeq" in args:
        i = args.index("--autoeq")
        if i + 1 >= len(args):
            sys.exit("--autoeq needs the folder of an AutoEq checkout")
        autoeq_dir = os.path.abspath(args[i + 1])
        del args[i:i + 2]
        if not os.path.exists(os.path.join(autoeq_dir, "autoeq", "peq.py")):
            sys.exit(f"{autoeq_dir} has no autoeq/peq.py")
    if autoeq_only and not autoeq_dir:
        sys.exit("--autoeq-only needs --autoeq DIR")
    only = set(args)
    unknown = only - {row[0] for row in CASES}
    if unknown:
        sys.exit("unknown cases: " + ", ".join(sorted(unknown)))
    os.makedirs(OUT, exist_ok=True)
    for name, fn in MEASUREMENTS.items():
        write_measurement(name, fn())
    path = os.path.join(OUT, "cases.csv")
    kept = {}
    if os.path.exists(path):
        with open(path, newline="") as fh:
            for r in csv.DictReader(fh):
                kept[r["name"]] = [r.get(h) or "" for h in HEADER]
    rows = []
    for row in CASES:
        chosen = not only or row[0] in only
        if row[0] in kept and (not chosen or autoeq_only):
            out = kept[row[0]]
            if chosen and autoeq_dir:
                loss, limits, _ = autoeq_fit(Case(row), autoeq_dir)
                out[-2:] = [f"{loss:.4f}", limits]
                print(f"{row[0]}: AutoEq {loss:.3f} dB ({limits})", file=sys.stderr, flush=True)
            rows.append(out)
            continue
        case = Case(row)
        before = case.loss([])
        loss, bands = reference(case)
        autoeq = ["", ""]
        if autoeq_dir:
            a_loss, limits, _ = autoeq_fit(case, autoeq_dir)
            autoeq = [f"{a_loss:.4f}", limits]
        elif row[0] in kept:
            autoeq = kept[row[0]][-2:]
        print(f"{case.name}: before {before:.3f} dB, reference {loss:.3f} dB, AutoEq {autoeq[0] or '-'}",
              file=sys.stderr, flush=True)
        xo = case.xover or (0, 20.0, 0, 20000.0, 0.0)
        rows.append([case.name, case.measurement, case.target_file, case.bass_rise, case.bass_corner, case.tilt,
                     row[6], row[7], case.bands, case.types, case.max_boost, case.max_total,
                     1 if case.xover else 0, *xo, f"{before:.4f}", f"{loss:.4f}",
                     " ".join(f"{t}/{f:.1f}/{g:.2f}/{q:.2f}" for t, f, g, q in bands), *autoeq])
    with open(path, "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(HEADER)
        w.writerows(rows)
    print(f"{len(rows)} cases written to {os.path.normpath(path)}")


if __name__ == "__main__":
    main()
