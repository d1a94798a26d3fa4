#!/usr/bin/env python3
# Plays Lumavex in a real X window with real input events (xdotool) and the game's test sound
# card (paced by the monotonic clock, everything it plays written as it plays it), then checks what a player would notice: keyboard and mouse plays are
# judged on time, key sounds follow the presses, Escape and focus loss pause, and the first
# screens come up. Run it through scripts/window_check.sh, which provides the X server.
import argparse
import array
import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

RATE = 48000  # the mixer's rate; the device is opened as float stereo at it
KEYS = {1: 'd', 2: 'f', 3: 'space', 4: 'j', 5: 'k'}
CHART_START = 0.167  # chart bar 000 begins this long after the music's first sample
MOUSE_CHART = """#TITLE Mouse Check
#BPM 120
#PLAYER 1
#00111:01000000
#00112:00010000
#00113:00000100
#00114:00000001
#00215:01000000
#00213:00000100
#00313:04000600
#00411:04000000
#00413:00000006
"""


def xdo(*args):
    subprocess.run(['xdotool', *map(str, args)], check=False)


def shot(path):
    xwd = subprocess.run(['xwd', '-root', '-silent'], capture_output=True, check=True).stdout
    subprocess.run(['convert', 'xwd:-', path], input=xwd, check=True)


class Game:
    def __init__(self, args, raw, data, extra):
        # SDL's disk driver plays some per cent fast (it sleeps whole milliseconds a buffer): a
        # game that keeps to the music it plays would part from presses timed by the wall clock.
        env = dict(os.environ, LUMAVEX_TEST_AUDIO=raw, LUMAVEX_DATA_DIR=data)
        self.raw = raw
        if os.path.exists(raw):
            os.remove(raw)
        # A single play takes its data folder from the environment only.
        # The log lines the checks look for come on stderr only with --verbose.
        cmd = [args.bin, '--verbose', *extra] if '--play' in extra else [args.bin, '--verbose', '--data', data, *extra]
        self.proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)

    def audio_time(self):
        """Seconds of sound heard so far: what the card has written less the buffer still playing."""
        if not os.path.exists(self.raw):
            return 0.0
        buffer = 0
        try:
            with open(self.raw + '.json') as f:
                buffer = json.load(f).get('buffer', 0)
        except (OSError, ValueError):
            pass
        return max(0.0, (os.path.getsize(self.raw) / 8 - buffer) / RATE)

    def wait_click(self, after=2.0, timeout=30):
        """Audio time of the music's opening click, found in the device output as it is written."""
        pos, end = 0, time.monotonic() + timeout
        while time.monotonic() < end:
            time.sleep(0.003)
            if not os.path.exists(self.raw):
                continue
            with open(self.raw, 'rb') as f:
                f.seek(pos)
                data = f.read()
            n = len(data) // 8 * 8
            a = array.array('f')
            a.frombytes(data[:n])
            for i in range(0, len(a), 2):
                t = (pos // 4 + i) / 2 / RATE
                if t > after and abs(a[i]) > 0.1:
                    return t
            pos += n
        raise RuntimeError('the music never started')

    def finish(self, timeout=60):
        out, err = self.proc.communicate(timeout=timeout)
        return self.proc.returncode, out, err

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)


def notes_of(chart_text):
    notes = []
    for line in chart_text.splitlines():
        m = re.match(r'#(\d{3})1(\d):(\S+)', line)
        if not m:
            continue
        bar, lane, data = int(m[1]), int(m[2]), m[3]
        k = len(data) // 2
        for i in range(k):
            if data[2 * i:2 * i + 2] != '00':
                notes.append((bar * 2.0 + i * 2.0 / k, lane))  # 120 BPM
    return sorted(notes)


def onsets(raw, start=0.0, thr=0.02):
    a = array.array('f')
    with open(raw, 'rb') as f:
        a.frombytes(f.read())
    n, quiet, out = 240, True, []
    for b in range(int(start * RATE) // n, len(a) // 2 // n):
        pk = max(abs(a[j]) for j in range(2 * b * n, 2 * (b + 1) * n))
        if quiet and pk > thr:
            out.append(b * n / RATE)
            quiet = False
        elif pk < thr / 4:
            quiet = True
    return out


def play_by_keys(args, failures):
    chart = os.path.join(args.root, 'tests/data/charts/basic_taps.txt')
    g = Game(args, os.path.join(args.out, 'keys.raw'), os.path.join(args.out, 'data-keys'),
             ['--play', chart, '--music', args.click])
    try:
        click = g.wait_click()
        wall0 = time.monotonic() - (g.audio_time() - click)
        presses = []
        events = []
        for t, lane in notes_of(open(chart).read()):
            events += [(t + CHART_START, 'keydown', KEYS[lane]), (t + CHART_START + 0.05, 'keyup', KEYS[lane])]
        for t, what, key in sorted(events):
            while time.monotonic() < wall0 + t:
                time.sleep(0.0005)
            xdo(what, key)
            if what == 'keydown':
                presses.append(g.audio_time())
        rc, out, _ = g.finish()
    finally:
        g.stop()
    rec = json.loads(out.strip().splitlines()[-1]) if rc == 0 and out.strip() else {}
    perfect = rec.get('acc_perfect_best', 0) + rec.get('acc_perfect', 0)
    heard = onsets(g.raw, start=click + 1.0)
    near = sum(1 for p in presses if any(abs(o - p) < 0.04 for o in heard))
    print(f"keyboard: {perfect}/{rec.get('total_note_count', '?')} perfect, {rec.get('acc_miss', '?')} miss; "
          f"{near}/{len(presses)} presses answered by a key sound within 40 ms")
    if perfect < 0.9 * rec.get('total_note_count', 1):
        failures.append('keyboard play not judged on time')
    if near < 0.9 * len(presses):
        failures.append('key sounds do not follow the key presses')


def play_by_mouse(args, failures):
    chart = os.path.join(args.out, 'mouse.txt')
    with open(chart, 'w') as f:
        f.write(MOUSE_CHART)
    xs, y = [180, 410, 640, 870, 1100], 520  # lane centres at the hit line of a 1280 x 720 window
    plan = []
    for t, lane in [(2.0, 0), (2.5, 1), (3.0, 2), (3.5, 3), (4.0, 4), (5.0, 2)]:
        plan += [(t - 0.02, 'move', xs[lane]), (t, 'down', 0), (t + 0.06, 'up', 0)]
    plan += [(5.98, 'move', xs[2]), (6.0, 'down', 0), (7.0, 'up', 0)]  # a hold
    plan += [(7.98, 'move', xs[0]), (8.0, 'down', 0)]  # a slide, dragged from lane 1 to lane 3
    plan += [(8.0 + i * 0.03, 'move', xs[0] + (xs[2] - xs[0]) * i / 50) for i in range(1, 51)]
    plan += [(9.55, 'up', 0)]
    g = Game(args, os.path.join(args.out, 'mouse.raw'), os.path.join(args.out, 'data-mouse'),
             ['--play', chart, '--music', args.click])
    try:
        click = g.wait_click()
        wall0 = time.monotonic() - (g.audio_time() - click)
        for t, what, v in plan:
            while time.monotonic() < wall0 + t + CHART_START:
                time.sleep(0.0005)
            if what == 'move':
                xdo('mousemove', int(v), y)
            else:
                xdo('mousedown' if what == 'down' else 'mouseup', 1)
        rc, out, _ = g.finish()
    finally:
        g.stop()
    rec = json.loads(out.strip().splitlines()[-1]) if rc == 0 and out.strip() else {}
    good = sum(rec.get(k, 0) for k in ('acc_perfect_best', 'acc_perfect', 'acc_great'))
    print(f"mouse: {good}/{rec.get('total_note_count', '?')} perfect or great, {rec.get('acc_miss', '?')} miss")
    if not rec or rec.get('acc_miss', 1) != 0:
        failures.append('mouse taps, hold or slide missed')


def pause_and_focus(args, failures):
    chart = os.path.join(args.root, 'tests/data/charts/basic_taps.txt')
    g = Game(args, os.path.join(args.out, 'pause.raw'), os.path.join(args.out, 'data-pause'),
             ['--play', chart, '--music', args.music])
    clock = None
    try:
        time.sleep(6.5)  # into the play
        xdo('mousemove', 640, 360)
        xdo('key', 'Escape')
        time.sleep(0.7)
        shot(os.path.join(args.out, 'paused.png'))
        paused_at = g.audio_time()
        time.sleep(1.5)
        quiet = level(g.raw, paused_at, paused_at + 1.0)
        xdo('key', 'Escape')  # resume: a countdown, then the music again
        time.sleep(0.8)
        shot(os.path.join(args.out, 'countdown.png'))
        time.sleep(3.0)
        back = level(g.raw, g.audio_time() - 0.5, g.audio_time())
        # Another window takes the focus: the play pauses as for the background.
        clock = subprocess.Popen(['xclock', '-geometry', '100x100+1100+600'])
        time.sleep(1.0)
        win = subprocess.run(['xdotool', 'search', '--class', 'xclock'], capture_output=True, text=True).stdout.split()
        if win:
            xdo('windowfocus', win[0])
        time.sleep(1.0)
        shot(os.path.join(args.out, 'focus_lost.png'))
        g.stop()
        _, _, err = g.finish(timeout=10)
    finally:
        g.stop()
        if clock:
            clock.terminate()
    pauses = err.count('paused')
    print(f"pause: music {quiet:.1f} dB while paused, {back:.1f} dB after the countdown; {pauses} pauses logged")
    if quiet > -60 or back < -40:
        failures.append('Escape does not pause and resume the music')
    if pauses < 2:
        failures.append('losing the focus does not pause')


def level(raw, t0, t1):
    a = array.array('f')
    with open(raw, 'rb') as f:
        f.seek(int(t0 * RATE) * 8)
        a.frombytes(f.read(max(0, int((t1 - t0) * RATE)) * 8))
    if not a:
        return -200.0
    import math
    return 10 * math.log10(sum(v * v for v in a) / len(a) + 1e-20)


def guest_button_shown(png):
    """Whether the sign-in window's "Play as Guest" button (cyan) is at its place in a 1280x720 shot."""
    out = subprocess.run(['convert', png, '-format', '%[pixel:p{640,413}]', 'info:'], capture_output=True,
                         text=True).stdout
    m = re.search(r'\((\d+),(\d+),(\d+)', out)
    return bool(m) and int(m[3]) > 150 and int(m[2]) > 110 and int(m[1]) < 120


def first_screens(args, failures):
    data = os.path.join(args.out, 'data-menu')
    g = Game(args, os.path.join(args.out, 'menu.raw'), data, [])
    try:
        time.sleep(9)  # boot, then the first launch's tutorial play
        shot(os.path.join(args.out, 'tutorial.png'))
        xdo('mousemove', 640, 360)
        xdo('key', 'Escape')
        time.sleep(1)
        xdo('mousemove', 640, 480)  # the pause window's skip button
        xdo('click', 1)
        # The sign-in window comes once the boot has given up on the network: up to 30 s.
        sign_in = os.path.join(args.out, 'sign_in.png')
        end = time.monotonic() + 30
        while True:
            time.sleep(1)
            shot(sign_in)
            if guest_button_shown(sign_in) or time.monotonic() > end:
                break
        xdo('mousemove', 640, 413)  # play as guest
        xdo('click', 1)
        time.sleep(3)
        shot(os.path.join(args.out, 'title.png'))
        music = level(g.raw, g.audio_time() - 2, g.audio_time())
    finally:
        g.stop()
    _, _, err = g.finish(timeout=10)
    print(f"menus: title music {music:.1f} dB; " + ('signed in' if 'TOUCH TO START' in err else 'no sign-in'))
    if 'Activate Lx_TitleLogin' not in err or 'TOUCH TO START' not in err:
        failures.append('the road from boot to the signed-in title did not come')
    if music < -45:
        failures.append('no menu music')


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--root', required=True)
    p.add_argument('--out', required=True)
    p.add_argument('--before', help='an older build of the game, measured in the same run for the timing table')
    p.add_argument('--seconds', type=float, default=60, help='length of the plays on an off-rate sound card')
    p.add_argument('--timing-only', action='store_true', help='only the timing table')
    p.add_argument('--road-only', action='store_true', help='only the roads walked by mouse and by keys')
    a = p.parse_args()
    a.bin = os.path.join(a.root, 'build/bin/lumavex')
    a.shot = shot
    a.music = os.path.join(a.root, 'build/assets/music/neon_tide/neon_tide.ogg')
    os.makedirs(a.out, exist_ok=True)
    # Music with a click on its first sample and silence after: the click marks the play clock's start.
    a.click = os.path.join(a.out, 'click.wav')
    subprocess.run(['sox', '-n', '-r', str(RATE), '-c', '2', a.click, 'synth', '0.05', 'sine', '1000', 'vol', '0.5',
                    'pad', '0', '21.95'], check=True)
    failures = []
    import window_road
    roads = [window_road.by_mouse, window_road.by_keys]
    steps = [] if a.timing_only else roads if a.road_only else [play_by_keys, play_by_mouse, pause_and_focus,
                                                                  first_screens] + roads
    for step in steps:
        try:
            step(a, failures)
        except Exception as e:  # one broken step must not hide the others
            failures.append(f'{step.__name__}: {e}')
    import window_timing
    builds = [] if a.road_only else ([('before', a.before)] if a.before else []) + [('now', a.bin)]
    results = {}
    for tag, binary in builds:
        try:
            results[tag] = window_timing.measure(binary, os.path.join(a.out, 'timing'), tag, a.seconds)
        except Exception as e:
            failures.append(f'timing of {tag}: {e}')
    if results:
        print()
        window_timing.print_table(results)
        with open(os.path.join(a.out, 'timing.json'), 'w') as f:
            json.dump(results, f, indent=1)
    print(f"screenshots in {a.out}")
    for f in failures:
        print('FAILED: ' + f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
