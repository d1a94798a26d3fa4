#!/usr/bin/env python3
# Timing of a play measured against the sound the player hears. The game runs in a real X
# window with the test sound card (LUMAVEX_TEST_AUDIO: paced by CLOCK_MONOTONIC, optionally
# off by some ppm, everything it plays kept in a file whose side file says when each frame
# was heard) and writes a trace (LUMAVEX_PLAY_TRACE: each frame's time and play clock, each
# judgment with the clock it was judged at). Keys are pressed through XTEST at known
# monotonic times. Used by window_check.py, which prints one table for one or two builds.
import array
import json
import math
import os
import statistics
import subprocess
import time

from Xlib import X, XK, display
from Xlib.ext import xtest

RATE = 48000            # the mixer's rate
CLOCK_START = 1.833     # the play clock as the music's first sample is heard (note_sync 0)
BAR0 = 2.0              # chart bar 000 begins at this clock
KEYS = ['d', 'f', 'space', 'j', 'k']
SIZE = '640x360'


# ---------------------------------------------------------------- material

def write_clicks(path, seconds, every=None):
    """Music that is a click on its first sample (and every `every` seconds), silence else."""
    n = int(seconds * RATE)
    a = array.array('f', bytes(8 * n))
    starts = [0] if every is None else [int(round(k * every * RATE)) for k in range(int(seconds / every))]
    for s in starts:
        for i in range(min(240, n - s)):  # 5 ms at 1 kHz
            v = 0.8 * math.sin(2 * math.pi * 1000 * i / RATE)
            a[2 * (s + i)] = a[2 * (s + i) + 1] = v
    raw = path + '.raw'
    with open(raw, 'wb') as f:
        a.tofile(f)
    subprocess.run(['sox', '-t', 'raw', '-r', str(RATE), '-e', 'floating-point', '-b', '32', '-c', '2', raw,
                    '-b', '16', path], check=True)
    os.remove(raw)


def music_for(out, bars, every=None):
    """Click music that ends soon after a chart of `bars` bars (the play waits for the music)."""
    seconds = 2.0 * bars + 4.0
    path = os.path.join(out, f"click{int(seconds)}{'m' if every else ''}.wav")
    if not os.path.exists(path):
        write_clicks(path, seconds, every)
    return path


def write_chart(path, bars, per_bar, lanes=True, first_bar=1):
    """Taps at 120 BPM (a bar lasts 2 s), `per_bar` evenly in each bar, lanes in turn."""
    notes, lines = [], ['#TITLE Timing', '#BPM 120', '#PLAYER 1']
    k = 0
    for bar in range(first_bar, first_bar + bars):
        cells = [['00'] * per_bar for _ in range(5)]
        for i in range(per_bar):
            lane = k % 5 if lanes else 2
            cells[lane][i] = '01'
            notes.append((BAR0 + bar * 2.0 + i * 2.0 / per_bar, lane))
            k += 1
        for lane in range(5):
            if any(c != '00' for c in cells[lane]):
                lines.append('#%03d1%d:%s' % (bar, lane + 1, ''.join(cells[lane])))
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    return notes


def write_options(data, fps=60, vsync=None, keysounds=True):
    os.makedirs(data, exist_ok=True)
    prefs = {'SystemOptions_TargetFrameRate': fps}
    if vsync is not None:
        prefs['SystemOptions_VSyncInPlay'] = 1 if vsync else 0
    with open(os.path.join(data, 'prefs.json'), 'w') as f:
        json.dump(prefs, f)
    if not keysounds:
        with open(os.path.join(data, 'GamePlayOptions.dat'), 'w') as f:
            f.write('{"keysound_vol":0.0}')


# ---------------------------------------------------------------- one run of the game

class Run:
    def __init__(self, binary, out, name, chart, music, auto=False, ppm=0, fps=60, vsync=None, keysounds=True,
                 gauge_none=False):
        self.dir = os.path.join(out, name)
        os.makedirs(self.dir, exist_ok=True)
        self.raw = os.path.join(self.dir, 'heard.raw')
        self.trace_path = os.path.join(self.dir, 'trace.jsonl')
        data = os.path.join(self.dir, 'data')
        for p in (self.raw, self.raw + '.json', self.trace_path):
            if os.path.exists(p):
                os.remove(p)
        write_options(data, fps, vsync, keysounds)
        env = dict(os.environ, LUMAVEX_DATA_DIR=data, LUMAVEX_TEST_AUDIO=self.raw,
                   LUMAVEX_TEST_AUDIO_PPM=str(ppm), LUMAVEX_PLAY_TRACE=self.trace_path)
        if vsync is False:
            env['SDL_RENDER_VSYNC'] = '0'  # a build without the play's own option starts without it too
        cmd = [binary, '--size', SIZE, '--play', chart, '--music', music]
        if auto:
            cmd.append('--auto')
        if gauge_none:
            cmd += ['--gauge', 'none']
        self.proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.presses = []  # (monotonic time, lane)

    def side(self):
        with open(self.raw + '.json') as f:
            return json.load(f)

    def trace(self):
        if not os.path.exists(self.trace_path):
            return []
        out = []
        with open(self.trace_path) as f:
            for line in f:
                try:
                    out.append(json.loads(line))
                except ValueError:
                    pass  # a line being written
        return out

    def wait_start(self, timeout=40):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for e in self.trace():
                if 'start' in e and 'track_hw' in e:
                    return e
            time.sleep(0.01)
        raise RuntimeError('the music was never scheduled')

    def finish(self, timeout=400):
        out, err = self.proc.communicate(timeout=timeout)
        self.rc, self.stdout, self.stderr = self.proc.returncode, out, err
        lines = out.strip().splitlines()
        self.record = json.loads(lines[-1]) if self.rc == 0 and lines else {}
        return self

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()


class Heard:
    """What the test sound card played: frame <-> monotonic time, and the music in it."""

    def __init__(self, run):
        s = run.side()
        self.start, self.dr, self.buf = s['start'], s['device_rate'], s['buffer']
        a = array.array('f')
        with open(run.raw, 'rb') as f:
            a.frombytes(f.read())
        self.left = a[0::2]

    def frame_at(self, t):
        return (t - self.start) * self.dr - self.buf

    def time_of(self, frame):
        return self.start + (frame + self.buf) / self.dr

    def onsets(self, first=0, thr=0.05, quiet_frames=2400):
        """Frames where the sound rises above `thr` after at least `quiet_frames` below it."""
        out, last_loud = [], -10 ** 9
        x = self.left
        for i in range(first, len(x)):
            if abs(x[i]) > thr:
                if i - last_loud > quiet_frames:
                    out.append(i)
                last_loud = i
        return out


def press_at(d, keycode, t):
    """Presses a key through XTEST at monotonic time t. The server took it between the two
    times returned (the request sent, its round trip answered)."""
    while True:
        left = t - time.monotonic()
        if left <= 0:
            break
        time.sleep(left - 0.002 if left > 0.003 else 0)
    t0 = time.monotonic()
    xtest.fake_input(d, X.KeyPress, keycode)
    d.sync()
    t1 = time.monotonic()
    return t0, t1


def release(d, keycode):
    xtest.fake_input(d, X.KeyRelease, keycode)
    d.sync()


# ---------------------------------------------------------------- the measurements

def music_start_frame(run, heard, start):
    """The frame the music's first sample was heard at: the scheduled one, checked by its click."""
    want = int(round(start['track_hw'] * RATE))
    near = [o for o in heard.onsets(max(0, want - 4800)) if abs(o - want) < 4800]
    return near[0] if near else want


def presses_on_the_notes(binary, out, tag, fps):
    chart = os.path.join(out, 'presses.txt')
    notes = write_chart(chart, bars=20, per_bar=8)
    music = music_for(out, 20)
    run = Run(binary, out, f'{tag}-presses-{fps}', chart, music, fps=fps, vsync=False, keysounds=False)
    d = display.Display()
    try:
        time.sleep(1.0)
        subprocess.run(['xdotool', 'mousemove', '320', '180'], check=False)  # focus follows the pointer
        start = run.wait_start()
        side = run.side()
        f0 = int(round(start['track_hw'] * RATE))  # checked against the click afterwards
        codes = {k: d.keysym_to_keycode(XK.string_to_keysym(k)) for k in KEYS}
        for note_time, lane in notes:
            heard = side['start'] + (f0 + (note_time - CLOCK_START) * RATE + side['buffer']) / side['device_rate']
            kc = codes[KEYS[lane]]
            run.presses.append((*press_at(d, kc, heard), lane, note_time))
            time.sleep(0.04)
            release(d, kc)
        run.finish()
    finally:
        run.stop()
        d.close()
    heard = Heard(run)
    trace = run.trace()
    start = next(e for e in trace if 'track_hw' in e)
    f0 = music_start_frame(run, heard, start)
    judged = {round(e['j'], 4): e for e in trace if 'j' in e and e.get('kind') == 0}
    late, deltas, best, loose = [], [], 0, 0
    for t0, t1, lane, note_time in run.presses:
        j = judged.get(round(note_time, 4))
        if not j:
            continue
        deltas.append(note_time - j['c'])
        if j['code'] & 7 == 1:
            best += 1
        # Only presses the server took within a millisecond say how late the judgment was.
        if t1 - t0 > 0.001:
            loose += 1
            continue
        true_clock = CLOCK_START + (heard.frame_at((t0 + t1) / 2) - f0) / RATE
        late.append(j['c'] - true_clock)
    rec = run.record
    return {
        'notes': len(notes), 'best': best, 'early': sum(1 for x in deltas if x > 0),
        'late_judged': sum(1 for x in deltas if x < 0), 'fast': rec.get('fast'), 'slow': rec.get('slow'),
        'late_mean': statistics.mean(late) if late else float('nan'),
        'late_sd': statistics.pstdev(late) if late else float('nan'),
        'late_max': max(late, key=abs) if late else float('nan'), 'late_n': len(late),
        'frames': frame_stats(trace), 'clock_offset': clock_offsets(trace, heard, f0),
    }


def frame_stats(trace):
    ts = [e['f'] for e in trace if 'f' in e and e.get('run')]
    if len(ts) < 10:
        return {'fps': float('nan'), 'sd_ms': float('nan')}
    dt = [b - a for a, b in zip(ts, ts[1:])]
    return {'fps': 1 / statistics.mean(dt), 'sd_ms': statistics.pstdev(dt) * 1000}


def clock_offsets(trace, heard, f0, t_from=None, t_to=None):
    """Play clock - heard music clock, for every running frame (no pause in between)."""
    out = []
    for e in trace:
        if 'f' not in e or not e.get('run'):
            continue
        if t_from is not None and e['f'] < t_from:
            continue
        if t_to is not None and e['f'] > t_to:
            break
        music = (heard.frame_at(e['f']) - f0) / RATE
        if music < 0:
            continue  # the music's first sample is not heard yet: the clock stands at its start
        out.append((e['f'], e['c'] - (CLOCK_START + music)))
    return out


def start_offsets(binary, out, tag, plays=4):
    chart = os.path.join(out, 'short.txt')
    write_chart(chart, bars=2, per_bar=4)
    music = music_for(out, 2)
    result = []
    for i in range(plays):
        run = Run(binary, out, f'{tag}-start-{i}', chart, music, auto=True, keysounds=False)
        try:
            run.finish(timeout=60)
        finally:
            run.stop()
        heard = Heard(run)
        trace = run.trace()
        start = next(e for e in trace if 'track_hw' in e)
        offs = clock_offsets(trace, heard, music_start_frame(run, heard, start))
        first = [o for t, o in offs[:120]]
        result.append(statistics.mean(first) if first else float('nan'))
    return result


def pauses(binary, out, tag, count=4):
    """Offsets before the first pause and after each resume, against a click every 0.5 s."""
    chart = os.path.join(out, 'pause.txt')
    write_chart(chart, bars=40, per_bar=2)
    music = music_for(out, 40, every=0.5)
    run = Run(binary, out, f'{tag}-pauses', chart, music, keysounds=False, gauge_none=True)
    d = display.Display()
    esc = d.keysym_to_keycode(XK.string_to_keysym('Escape'))
    try:
        time.sleep(1.0)
        subprocess.run(['xdotool', 'mousemove', '320', '180'], check=False)
        run.wait_start()
        time.sleep(4.5)
        for _ in range(count):
            press_at(d, esc, time.monotonic())
            release(d, esc)
            time.sleep(1.2)
            press_at(d, esc, time.monotonic())  # resume: a 3 s countdown
            release(d, esc)
            time.sleep(5.0)
    finally:
        run.stop()
        d.close()
    heard = Heard(run)
    trace = run.trace()
    clicks = heard.onsets(0, thr=0.3)
    # Each click is a known music position; the clock at a frame is compared with the music
    # position of the last click heard before it, carried on at the device's rate.
    start = next(e for e in trace if 'track_hw' in e)
    f0 = music_start_frame(run, heard, start)
    # The music's clicks are 0.5 s apart in the music; a pause only lengthens the wait between two.
    clicks = [c for c in clicks if c >= f0 - 10]
    music_pos = {c: 0.5 * i for i, c in enumerate(clicks)}
    events = [e for e in trace if 'e' in e]
    resumes = [e['t'] for e in events if e['e'] == 'resume']
    pause_times = [e['t'] for e in events if e['e'] == 'pause']

    def offset_between(t0, t1):
        vals = []
        for e in trace:
            if 'f' not in e or not e.get('run') or not (t0 <= e['f'] <= t1):
                continue
            fr = heard.frame_at(e['f'])
            before = [c for c in clicks if c <= fr]
            if not before:
                continue
            c = before[-1]
            if (fr - c) / RATE > 0.5:
                continue  # a pause lies between
            vals.append(e['c'] - (CLOCK_START + music_pos[c] + (fr - c) / RATE))
        return statistics.mean(vals) if vals else float('nan')

    base = offset_between(pause_times[0] - 3.0, pause_times[0] - 0.2) if pause_times else float('nan')
    after = [offset_between(r + 1.0, r + 3.5) - base for r in resumes]
    return {'base': base, 'slips': after}


def drift(binary, out, tag, ppm, seconds):
    bars = max(2, int(seconds / 2))
    chart = os.path.join(out, f'drift{bars}.txt')
    write_chart(chart, bars=bars, per_bar=2)
    music = music_for(out, bars)
    run = Run(binary, out, f'{tag}-drift{ppm}', chart, music, auto=True, ppm=ppm, keysounds=False)
    try:
        run.finish(timeout=seconds + 120)
    finally:
        run.stop()
    heard = Heard(run)
    trace = run.trace()
    start = next(e for e in trace if 'track_hw' in e)
    offs = clock_offsets(trace, heard, music_start_frame(run, heard, start))
    if not offs:
        return {'first': float('nan'), 'worst': float('nan'), 'end': float('nan'), 'ok': run.rc == 0}
    first = statistics.mean(o for _, o in offs[:60])
    return {'first': first, 'worst': max(abs(o - first) for _, o in offs),
            'end': statistics.mean(o for _, o in offs[-60:]) - first, 'ok': run.rc == 0,
            'seconds': offs[-1][0] - offs[0][0]}


def key_sound_onsets(binary, out, tag):
    chart = os.path.join(out, 'keysounds.txt')
    notes = write_chart(chart, bars=16, per_bar=4)
    music = music_for(out, 16)
    run = Run(binary, out, f'{tag}-keysounds', chart, music, auto=True)
    try:
        run.finish(timeout=120)
    finally:
        run.stop()
    heard = Heard(run)
    trace = run.trace()
    start = next(e for e in trace if 'track_hw' in e)
    f0 = music_start_frame(run, heard, start)
    onsets = heard.onsets(f0 + 2400, thr=1e-4, quiet_frames=2400)
    diffs = []
    for note_time, _ in notes:
        want = f0 + (note_time - CLOCK_START) * RATE
        near = [o for o in onsets if -0.02 * RATE < o - want < 0.06 * RATE]
        if near:
            diffs.append((near[0] - want) / RATE)
    if not diffs:
        return {'n': 0, 'mean': float('nan'), 'sd': float('nan'), 'worst': float('nan')}
    return {'n': len(diffs), 'of': len(notes), 'mean': statistics.mean(diffs), 'sd': statistics.pstdev(diffs),
            'worst': max(diffs, key=abs)}


def pacing(binary, out, tag, vsync):
    chart = os.path.join(out, 'short.txt')
    write_chart(chart, bars=3, per_bar=4)
    music = music_for(out, 3)
    run = Run(binary, out, f'{tag}-pacing-{"vsync" if vsync else "free"}', chart, music, auto=True, fps=60,
              vsync=vsync, keysounds=False)
    try:
        run.finish(timeout=60)
    finally:
        run.stop()
    return frame_stats(run.trace())


def measure(binary, out, tag, seconds):
    os.makedirs(out, exist_ok=True)
    m = {}
    m['presses60'] = presses_on_the_notes(binary, out, tag, 60)
    m['presses120'] = presses_on_the_notes(binary, out, tag, 120)
    m['starts'] = start_offsets(binary, out, tag)
    m['pauses'] = pauses(binary, out, tag)
    m['drift100'] = drift(binary, out, tag, 100, seconds)
    m['drift+1%'] = drift(binary, out, tag, 10000, seconds)
    m['drift-1%'] = drift(binary, out, tag, -10000, seconds)
    m['keysounds'] = key_sound_onsets(binary, out, tag)
    m['pace_free'] = pacing(binary, out, tag, False)
    m['pace_vsync'] = pacing(binary, out, tag, True)
    return m


# ---------------------------------------------------------------- the table

def ms(x):
    return 'n/a' if x is None or (isinstance(x, float) and math.isnan(x)) else f'{x * 1000:+.1f} ms'


def rows(m):
    p60, p120 = m['presses60'], m['presses120']
    starts = m['starts']
    slips = m['pauses']['slips']
    k = m['keysounds']
    return [
        ('Presses exactly on the notes as heard (60 fps)',
         f"{p60['best']} of {p60['notes']} best Perfect; judged early {p60['early']}, late {p60['late_judged']};"
         f" FAST {p60['fast']}, SLOW {p60['slow']}"),
        ('Press judged later than it happened, 60 fps',
         f"mean {ms(p60['late_mean'])}, sd {p60['late_sd'] * 1000:.1f} ms, worst {ms(p60['late_max'])}"
         f" ({p60['frames']['fps']:.0f} fps; {p60['late_n']} presses taken within 1 ms)"),
        ('Press judged later than it happened, 120 fps',
         f"mean {ms(p120['late_mean'])}, sd {p120['late_sd'] * 1000:.1f} ms, worst {ms(p120['late_max'])}"
         f" ({p120['frames']['fps']:.0f} fps; {p120['late_n']} presses taken within 1 ms)"),
        ('Start offset (play clock - music), 4 plays',
         ', '.join(ms(s) for s in starts) + f"; spread {(max(starts) - min(starts)) * 1000:.1f} ms"),
        ('Slip after each pause and resume', ', '.join(ms(s) for s in slips)),
        ('Device 100 ppm off: clock - music change',
         f"{ms(m['drift100']['end'])} over {m['drift100'].get('seconds', 0):.0f} s (worst {ms(m['drift100']['worst'])})"),
        ('Device +1 % off', f"{ms(m['drift+1%']['end'])} over {m['drift+1%'].get('seconds', 0):.0f} s"
                            f" (worst {ms(m['drift+1%']['worst'])})"),
        ('Device -1 % off', f"{ms(m['drift-1%']['end'])} over {m['drift-1%'].get('seconds', 0):.0f} s"
                            f" (worst {ms(m['drift-1%']['worst'])})"),
        ('Key sound onset vs the note (auto-play)',
         f"mean {ms(k['mean'])}, sd {k['sd'] * 1000:.1f} ms, worst {ms(k['worst'])} ({k['n']} of {k.get('of', '?')})"),
        ('Frame pacing for a "60" target, no vsync',
         f"{m['pace_free']['fps']:.1f} fps, sd {m['pace_free']['sd_ms']:.2f} ms"),
        ('Frame pacing for a "60" target, vsync in play',
         f"{m['pace_vsync']['fps']:.1f} fps, sd {m['pace_vsync']['sd_ms']:.2f} ms"),
    ]


def print_table(results):
    tags = list(results)
    table = {tag: rows(results[tag]) for tag in tags}
    print('| What | ' + ' | '.join(tags) + ' |')
    print('|---|' + '---|' * len(tags))
    for i, (what, _) in enumerate(table[tags[0]]):
        print(f'| {what} | ' + ' | '.join(table[t][i][1] for t in tags) + ' |')
