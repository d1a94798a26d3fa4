#!/usr/bin/env python3
# The settings screens played by hand in a real X window: every gameplay-settings widget with
# the mouse, the timing calibration tapped on a rebound lane key along the preview's music as
# heard, then a play on that key; the system settings' fullscreen, vertical sync, frame cap and
# volumes set with the mouse, and what each does measured in plays (the lanes under the mouse in
# fullscreen, frames a second from the play trace, the mix's level from SDL's disk driver).
# Run it through scripts/settings_window_check.sh, which provides the X server.
import argparse
import array
import json
import math
import os
import queue
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from Xlib import X, XK, display  # noqa: E402
from Xlib.ext import xtest  # noqa: E402
from window_check import CHART_START, RATE, Game, level, notes_of, onsets, shot, xdo  # noqa: E402

SCREEN = (1600, 900)  # the X screen; the window opens at 1280 x 720 on it
Q_SCANCODE = 20  # 'q' by position (USB HID usage)

FIRST_RUN = """pref AUTOPLAY 1
wait-scene Lx_GamePlay 60
tap PauseButton 60
tap Quit
wait-scene Lx_TitleLogin 60
tap GuestLogin 60
tap TouchToStart 60
wait-scene Lx_MainMenuLobby 60
tap SkipButton 60
tap UsernameInput
type Window Tester
key return
tap SkipButton 60
pref AUTOPLAY 0
"""

# (node, what): the gameplay settings, every widget by the mouse. 'click' clicks its centre,
# 'drag' drags a slider's handle 60 pixels to the right, 'key' rebinds to q.
GAMEPLAY_PLAN = [
    ('OptionTab_Keys', 'click'), ('KeyBind_Lane2/Bind', 'key'),
    ('OptionTab_Timing', 'click'),
    ('SettingsOption_NoteSpeed/Up', 'click'), ('SettingsOption_NoteSpeed/Up', 'click'),
    ('SettingsOption_NoteSpeed/UpLarge', 'click'), ('SettingsOption_NoteSpeed/Down', 'click'),
    ('SettingsOption_NoteSync/Up', 'click'), ('SettingsOption_NoteSync/UpLarge', 'click'),
    ('SettingsOption_NoteSync/Down', 'click'),
    ('SettingsOption_OptimizedNoteAccel', 'click'), ('SettingsOption_OptimizedNoteAccel', 'click'),
    ('PreviewMode/Option1', 'click'), ('PreviewMode/Option2', 'click'), ('PreviewMode/Option3', 'click'),
    ('PreviewMode/Option0', 'calibrate'), ('UseRecommendedSync', 'click'),
    ('OptionTab_Notes', 'click'),
    ('SettingsOption_NoteSkin/Change', 'click'), ('Box', 'click'),
    ('SettingsOption_LargeNote', 'click'), ('SettingsOption_TiltedNote', 'click'),
    ('SettingsOption_MultiNoteType/Up', 'click'), ('SettingsOption_FastSlowType/Up', 'click'),
    ('OptionTab_Screen', 'click'),
    ('SettingsOption_Background/Change', 'click'), ('Box', 'click'),
    ('SettingsOption_BackgroundDarkFilter/Minus', 'click'),
    ('SettingsOption_LaneGear/Change', 'click'), ('Box', 'click'),
    ('SettingsOption_ComboSkin/Change', 'click'), ('Box', 'click'),
    ('SettingsOption_AccSkin/Change', 'click'), ('Box', 'click'),
    ('OptionTab_Layout', 'click'),
    ('SettingsOption_ComboPos/Plus', 'click'), ('SettingsOption_AccPos/Minus', 'click'),
    ('SettingsOption_HitlinePos/Slider', 'drag'), ('SettingsOption_LaneAngle/Plus', 'click'),
    ('SettingsOption_LaneWidth/Plus', 'click'), ('SettingsOption_PauseButtonLock', 'click'),
    ('OptionTab_Sound', 'click'),
    ('SettingsOption_SFXTypeClick/Up', 'click'), ('SettingsOption_SFXTypeGravity/Up', 'click'),
    ('SettingsOption_VolumeFX/Minus', 'click'),  # the tick has one sound: nothing to step
    ('PresetSaveButton', 'click'), ('PresetSlot1/Select', 'click'), ('PresetConfirm', 'click'),
    ('BackButton', 'click'),
]


def client_origin(wid):
    """Where the window's own pixels start on the screen. xdotool's geometry places a window
    that a window manager framed by the frame's offset once too often (20 px low under openbox,
    off the sliders' handles), so the X server is asked instead."""
    d = display.Display()
    try:
        t = d.screen().root.translate_coords(d.create_resource_object('window', int(wid)), 0, 0)
        return t.x, t.y
    finally:
        d.close()


class Driven(Game):
    """The game run on a script whose `where` lines tell where to click."""

    def __init__(self, args, name, script):
        path = os.path.join(args.out, name + '.script')
        with open(path, 'w') as f:
            f.write(script)
        super().__init__(args, os.path.join(args.out, name + '.raw'), args.data, ['--script', path])
        self.out_dir = args.out
        self.lines = queue.Queue()
        self.log = []
        self.err = []
        # Both pipes drained as the game writes: a full pipe would stop the game mid-frame.
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_err, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip('\n'))

    def _read_err(self):
        for line in self.proc.stderr:
            self.err.append(line)

    def finish(self, timeout=60):
        self.proc.wait(timeout=timeout)
        time.sleep(0.2)
        return self.proc.returncode, '', ''.join(self.err)

    def where(self, node, timeout=60):
        self.waiting_for = node
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=0.5)
            except queue.Empty:
                if self.proc.poll() is not None:
                    break
                continue
            self.log.append(line)
            parts = line.split()
            if len(parts) == 4 and parts[0] == 'where' and parts[1] == node:
                return int(parts[2]) + self.offset[0], int(parts[3]) + self.offset[1]
        shot(os.path.join(self.out_dir, 'missing_' + node.replace('/', '_') + '.png'))
        raise RuntimeError(f'{node} never came up')

    def find_window(self):
        for _ in range(100):
            ids = subprocess.run(['xdotool', 'search', '--pid', str(self.proc.pid)], capture_output=True,
                                 text=True).stdout.split()
            for w in ids:
                g = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', w], capture_output=True,
                                   text=True).stdout
                v = dict(kv.split('=', 1) for kv in g.split() if '=' in kv)
                if int(v.get('WIDTH', 0)) > 200 and 'X' in v:
                    self.window = w
                    self.offset = client_origin(w)
                    return int(v['WIDTH']), int(v['HEIGHT'])
            time.sleep(0.2)
        raise RuntimeError('no game window')

    def geometry(self):
        # Fullscreen may give the game another X window: looked up again.
        size = self.find_window()
        return size


def click(x, y):
    xdo('mousemove', x, y)
    time.sleep(0.05)
    xdo('click', 1)
    time.sleep(0.25)


def options_file(data):
    for root, _, files in os.walk(data):
        if 'GamePlayOptions.dat' in files:
            with open(os.path.join(root, 'GamePlayOptions.dat')) as f:
                return json.load(f)
    return {}


def prefs(data):
    with open(os.path.join(data, 'prefs.json')) as f:
        return json.load(f)


def beat_phase(args, raw, t0, t1, period=0.5):
    """Where in the beat the music's onsets fall (the game's own onset finder on what was written)."""
    wav = raw + '.part.wav'
    subprocess.run(['sox', '-t', 'raw', '-r', str(RATE), '-e', 'floating-point', '-b', '32', '-c', '2', raw, wav,
                    'trim', str(t0), str(t1 - t0)], check=True, capture_output=True)
    out = subprocess.run([os.path.join(args.root, 'build/bin/lx-onsets'), wav], capture_output=True, text=True).stdout
    phases = [(t0 + float(v)) % period for v in out.split()]
    if not phases:
        return None

    def near(p, q):
        return abs((p - q + period / 2) % period - period / 2) < 0.01
    best = max(phases, key=lambda p: sum(near(p, q) for q in phases))
    group = [q for q in phases if near(best, q)]
    return (best + sum((q - best + period / 2) % period - period / 2 for q in group) / len(group)) % period


def calibrate(g, failures):
    """Taps q on the preview's beats as heard (the music as the disk driver wrote it)."""
    time.sleep(3.0)  # three seconds of the loop to find its beat in
    now = g.audio_time()
    phase = beat_phase(g.args, g.raw, now - 3.0, now)
    if phase is None:
        failures.append('calibration: the preview music was not heard')
        return
    first = (math.floor(now / 0.5) + 2) * 0.5 + phase
    # Through XTEST, not a new xdotool process a tap (that lags by tens of ms on a busy machine);
    # a sample is heard one device buffer (256 frames) after it was written.
    d = display.Display()
    kc = d.keysym_to_keycode(XK.string_to_keysym('q'))
    for k in range(12):  # twelve beats along the music
        # By the sound written so far (the disk driver's pace is not quite the wall clock's).
        t = first + 0.5 * k + 256 / RATE
        while g.audio_time() < t:
            time.sleep(0.0005)
        xtest.fake_input(d, X.KeyPress, kc)
        d.sync()
        time.sleep(0.04)
        xtest.fake_input(d, X.KeyRelease, kc)
        d.sync()
    d.close()
    time.sleep(0.3)
    shot(os.path.join(g.args_out, 'calibration.png'))
    print(f"calibration: 12 taps on q on the preview's beats as heard (beat phase {phase * 1000:.0f} ms)")


def gameplay_settings(args, failures):
    script = FIRST_RUN + 'tap GameplaySettingsButton 60\nwait-scene Lx_GamePlaySettings 60\nwait 1\n'
    seen = set()
    for node, _ in GAMEPLAY_PLAN:
        script += f'where {node} 60\nwait 0.3\n'
    script += 'wait-scene Lx_MainMenuLobby 60\nwait 1\nquit 0\n'
    g = Driven(args, 'gameplay', script)
    g.args_out = args.out
    g.args = args
    done = []
    try:
        g.find_window()
        for node, what in GAMEPLAY_PLAN:
            x, y = g.where(node, timeout=120)
            if what == 'drag':
                # Through XTEST: one event after another, as a hand drags.
                d = display.Display()
                root = d.screen().root
                xtest.fake_input(d, X.MotionNotify, x=x, y=y, root=root)
                d.sync()
                time.sleep(0.1)
                xtest.fake_input(d, X.ButtonPress, 1)
                d.sync()
                for i in range(1, 13):
                    time.sleep(0.03)
                    xtest.fake_input(d, X.MotionNotify, x=x + 5 * i, y=y, root=root)
                    d.sync()
                time.sleep(0.1)
                xtest.fake_input(d, X.ButtonRelease, 1)
                d.sync()
                d.close()
                time.sleep(0.25)
            else:
                click(x, y)
            if what == 'key':
                time.sleep(0.3)
                xdo('key', 'q')
                time.sleep(0.3)
            if what == 'calibrate':
                time.sleep(1.0)
                calibrate(g, failures)
            if node in ('OptionTab_Timing', 'OptionTab_Notes', 'OptionTab_Screen', 'OptionTab_Layout',
                        'OptionTab_Sound') and node not in seen:
                seen.add(node)
                time.sleep(0.6)
                shot(os.path.join(args.out, 'gp_' + node.split('_')[1].lower() + '.png'))
            done.append(node)
        rc, _, err = g.finish(timeout=90)
    finally:
        g.stop()
    o = options_file(args.data)
    print(f"gameplay settings: {len(done)}/{len(GAMEPLAY_PLAN)} mouse actions; options saved: "
          + ', '.join(f'{k}={o.get(k)}' for k in ('note_speed', 'note_sync', 'noteskin_large_size', 'noteskin_tilted',
                                                  'multinote', 'fastslow', 'background_darken', 'combo_y_pos',
                                                  'acc_y_pos', 'hitline_y_pos', 'lane_angle', 'lane_width',
                                                  'pause_lock', 'keysound_type', 'keysound_type_grv',
                                                  'keysound_type_tck', 'keysound_vol', 'lane_keys')))
    want = {'note_speed': lambda v: abs(v - 3.6) < 1e-4,  # 2.5 + 0.1 + 0.1 + 1.0 - 0.1
            'noteskin_large_size': lambda v: v is True, 'noteskin_tilted': lambda v: v is False,
            'multinote': lambda v: v != 1, 'fastslow': lambda v: v != 0,
            'combo_y_pos': lambda v: v != 400, 'background_darken': lambda v: v > 0, 'acc_y_pos': lambda v: v != 160,
            'hitline_y_pos': lambda v: v > 0, 'lane_angle': lambda v: v > 43, 'lane_width': lambda v: v > 0,
            'pause_lock': lambda v: v is True,
            'lane_keys': lambda v: isinstance(v, list) and len(v) == 5 and v[2] == Q_SCANCODE}
    for k, ok in want.items():
        if k not in o or not ok(o[k]):
            failures.append(f'gameplay settings: {k} = {o.get(k)} after the mouse changed it')
    # The recommendation taken over: the offset is no longer the +10 ms the buttons made.
    sync = o.get('note_sync')
    print(f"calibration: note_sync taken over = {sync}")
    # Taps on the music as heard recommend an offset near 0 (what is left is the input's own delay).
    if sync is None or abs(sync - 0.010) < 1e-6 or not math.isfinite(sync) or abs(sync) > 0.025:
        failures.append(f'calibration: the recommendation taken over is {sync}')
    if rc != 0:
        failures.append(f'gameplay settings run ended with {rc}: {err[-400:]}')


def play(args, name, chart, plan, trace=False, music=None):
    """A play of `chart` with this data folder; `plan` is (seconds, action, value) on the chart's clock,
    or a function of the window's (width, height, x, y) giving them."""
    env_trace = os.path.join(args.out, name + '.trace') if trace else None
    if env_trace:
        os.environ['LUMAVEX_PLAY_TRACE'] = env_trace
    g = Game(args, os.path.join(args.out, name + '.raw'), args.data, ['--play', chart, '--music', music or args.click])
    os.environ.pop('LUMAVEX_PLAY_TRACE', None)
    os.environ['LUMAVEX_DATA_DIR'] = args.data
    try:
        click_t = g.wait_click()
        if callable(plan):
            plan = plan(window_size())
        d = display.Display()  # XTEST: a new xdotool process an event lags on a busy machine
        root = d.screen().root
        for t, what, v in plan:
            # Paced by the sound written so far: the play's clock follows it, not the wall clock.
            while g.audio_time() < click_t + t + CHART_START + 256 / RATE:
                time.sleep(0.0005)
            if what == 'move':
                xtest.fake_input(d, X.MotionNotify, x=v[0], y=v[1], root=root)
            elif what in ('keydown', 'keyup'):
                kc = d.keysym_to_keycode(XK.string_to_keysym(v))
                xtest.fake_input(d, X.KeyPress if what == 'keydown' else X.KeyRelease, kc)
            else:
                xtest.fake_input(d, X.ButtonPress if what == 'down' else X.ButtonRelease, 1)
            d.sync()
        d.close()
        rc, out, err = g.finish()
        g.err_text = err
    finally:
        g.stop()
    rec = json.loads(out.strip().splitlines()[-1]) if rc == 0 and out.strip() else {}
    return rec, g, click_t, env_trace


def window_size():
    for _ in range(50):
        ids = subprocess.run(['xdotool', 'search', '--name', 'Lumavex'], capture_output=True, text=True).stdout.split()
        for w in ids:
            g = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', w], capture_output=True, text=True).stdout
            v = dict(kv.split('=', 1) for kv in g.split() if '=' in kv)
            if int(v.get('WIDTH', 0)) > 200 and 'X' in v:
                return (int(v['WIDTH']), int(v['HEIGHT'])) + client_origin(w)
        time.sleep(0.1)
    return None


def rebound_key_plays(args, failures):
    chart = os.path.join(args.root, 'tests/data/charts/basic_taps.txt')
    keys = {1: 'd', 2: 'f', 3: 'q', 4: 'j', 5: 'k'}
    plan = []
    for t, lane in notes_of(open(chart).read()):
        plan += [(t, 'keydown', keys[lane]), (t + 0.05, 'keyup', keys[lane])]
    rec, _, _, _ = play(args, 'rebound', chart, sorted(plan), trace=True)
    perfect = rec.get('acc_perfect_best', 0) + rec.get('acc_perfect', 0)
    print(f"rebound key: {perfect}/{rec.get('total_note_count', '?')} perfect, {rec.get('acc_miss', '?')} miss "
          f"with the middle lane on q")
    if not rec or rec.get('acc_miss', 1) != 0:
        failures.append('the rebound lane key does not play')


MOUSE_CHART = """#TITLE Mouse Check
#BPM 120
#PLAYER 1
#00111:01000000
#00112:00010000
#00113:00000100
#00114:00000001
#00215:01000000
#00213:00000100
"""


def mouse_lanes(args, name):
    """Taps on the five lanes at the hit line, wherever the window is and whatever its size."""
    chart = os.path.join(args.out, 'mouse.txt')
    with open(chart, 'w') as f:
        f.write(MOUSE_CHART)

    def plan(win):
        w, h, ox, oy = win
        # The lanes scale with the window's height about its centre (measured at 1280 x 720).
        k = h / 720.0
        xs = [int(ox + w / 2 + (x - 640) * k) for x in (180, 410, 640, 870, 1100)]
        y = int(oy + h / 2 + (520 - 360) * k)
        out = []
        for t, lane in [(2.0, 0), (2.5, 1), (3.0, 2), (3.5, 3), (4.0, 4), (5.0, 2)]:
            out += [(t - 0.02, 'move', (xs[lane], y)), (t, 'down', 0), (t + 0.06, 'up', 0)]
        plan.win = win
        return out

    rec, _, _, _ = play(args, name, chart, plan)
    return rec, getattr(plan, 'win', None)


def system_settings(args, failures, plan, name):
    script = ('wait-scene Lx_TitleLogin 60\ntap TouchToStart 60\nwait-scene Lx_MainMenuLobby 60\n'
              'tap SettingsButton 60\nwait-scene Lx_SystemSettings 60\nwait 1\n')
    for node, _ in plan:
        script += f'where {node} 60\nwait 0.3\n'
    script += 'wait 4\nquit 0\n'
    g = Driven(args, name, script)
    sizes = {}
    try:
        g.find_window()
        for node, what in plan:
            x, y = g.where(node, timeout=120)
            click(x, y)
            if what == 'size':
                time.sleep(1.5)
                sizes[node] = g.geometry()
                shot(os.path.join(args.out, f'{name}_{len(sizes)}.png'))
        g.finish(timeout=60)
    finally:
        g.stop()
    return sizes


def set_prefs(args, **values):
    p = prefs(args.data)
    p.update(values)
    with open(os.path.join(args.data, 'prefs.json'), 'w') as f:
        json.dump(p, f)


def past_lobby_story(args):
    """The lobby after a first play may open with a story scene: skipped once, if it comes."""
    g = Driven(args, 'lobby', 'wait-scene Lx_TitleLogin 60\ntap TouchToStart 60\nwait-scene Lx_MainMenuLobby 60\n'
                               'wait 2\ntap SkipButton 6\nwait 1\nquit 0\n')
    try:
        g.finish(timeout=120)
    finally:
        g.stop()


def display_options(args, failures):
    set_prefs(args, SystemOptions_Fullscreen=0)  # windowed to begin with, whatever ran before
    past_lobby_story(args)
    # Fullscreen on with the mouse: the window fills the screen.
    sizes = system_settings(args, failures, [('TabGraphic', 'click'), ('Toggle_Fullscreen', 'size')], 'fullscreen_on')
    print(f"fullscreen: window {sizes.get('Toggle_Fullscreen')} after the switch (screen {SCREEN})")
    if sizes.get('Toggle_Fullscreen') != SCREEN:
        failures.append(f"fullscreen: the window is {sizes.get('Toggle_Fullscreen')}")
    # A play in fullscreen, then one back in a window: the lanes under the mouse where they are drawn.
    for name, clicks in (('full', None), ('window', [('TabGraphic', 'click'), ('Toggle_Fullscreen', 'size')])):
        if clicks:
            sizes = system_settings(args, failures, clicks, 'fullscreen_off')
            print(f"windowed: window {sizes.get('Toggle_Fullscreen')} after the switch back")
        rec, win = mouse_lanes(args, 'mouse_' + name)
        print(f"{name} play by mouse in a {win} window: {rec.get('total_note_count', '?')} notes, "
              f"{rec.get('acc_miss', '?')} miss")
        if not rec or rec.get('acc_miss', 1) != 0:
            failures.append(f'{name} play: mouse taps missed the lanes')


def frames_per_second(trace):
    times = []
    with open(trace) as f:
        for line in f:
            try:
                e = json.loads(line)
            except ValueError:
                continue
            if 'f' in e and e.get('run'):
                times.append(e['f'])
    if len(times) < 20:
        return 0.0
    return (len(times) - 1) / (times[-1] - times[0])


def frame_pacing(args, failures):
    chart = os.path.join(args.root, 'tests/data/charts/basic_taps.txt')
    set_prefs(args, SystemOptions_Fullscreen=0, SystemOptions_TargetFrameRate=120, SystemOptions_FrameCap=0,
              SystemOptions_VSyncInPlay=1)
    results = {}
    # Set with the mouse each time: the frame rate buttons (0 = 60, 1 = 90) and the play's vertical sync.
    cases = [('60 fps, vsync off', [('TabGraphic', 'click'), ('Option_TargetFrameRate/Option0', 'click'),
                                    ('Toggle_VSyncInPlay', 'click')]),
             ('90 fps, vsync off', [('TabGraphic', 'click'), ('Option_TargetFrameRate/Option1', 'click')]),
             ('90 fps, vsync on', [('TabGraphic', 'click'), ('Toggle_VSyncInPlay', 'click')])]
    for label, clicks in cases:
        system_settings(args, failures, clicks, 'rate')
        p = prefs(args.data)
        trace = os.path.join(args.out, 'rate.trace')
        if os.path.exists(trace):
            os.remove(trace)
        _, g, _, _ = play(args, 'rate', chart, [], trace=True)
        fps = frames_per_second(trace) if os.path.exists(trace) else 0.0
        # What the renderer answered to each switch, read back from the driver (GL: its swap interval).
        said = [ln.split('] ', 1)[-1].split(' - ')[0] for ln in getattr(g, 'err_text', '').splitlines()
                if ln.startswith('[Sdl] vertical sync') or ln.startswith('[Sdl] Init') or 'not honoured' in ln]
        print(f"frame rate: {label}: the renderer said: {'; '.join(said) or 'nothing'}")
        # Xvfb's GL driver takes interval 1 and reads back 0 (it has no vertical blank to wait for);
        # what must hold anywhere: every switch is answered, and off reads back 0.
        switches = [x for x in said if x.startswith('vertical sync')]
        if label.endswith('vsync on') and not any(x.startswith('vertical sync on') for x in switches):
            failures.append(f'{label}: the play never switched vertical sync on')
        if any(x.endswith('read back -1') or (x.startswith('vertical sync off') and not x.endswith('read back 0'))
               for x in switches):
            failures.append(f'{label}: a switch was not read back as asked: {switches}')
        results[label] = fps
        print(f"frame rate: {label}: {fps:.1f} frames a second in the play "
              f"(stored: rate {p.get('SystemOptions_TargetFrameRate')}, vsync in plays {p.get('SystemOptions_VSyncInPlay')})")
    if not (55 <= results.get('60 fps, vsync off', 0) <= 65):
        failures.append('frame rate 60 does not hold in the play')
    if not (results.get('90 fps, vsync off', 0) > 80):
        failures.append('frame rate 90 does not reach the play')
    # No vertical blank on this X server: the play's pacer finds presents do not wait and keeps
    # the frame rate itself, so the switch shows only as the stored value and the pacer's probe.
    if results.get('90 fps, vsync on', 0) > 95:
        failures.append('vertical sync in plays runs past the frame rate')


def first_sound(raw, after, thr=0.02):
    a = array.array('f')
    with open(raw, 'rb') as f:
        f.seek(int(after * RATE) * 8)
        a.frombytes(f.read())
    for i in range(0, len(a), 2):
        if abs(a[i]) > thr:
            return after + i / 2 / RATE
    return None


def volumes(args, failures):
    chart = os.path.join(args.root, 'tests/data/charts/basic_taps.txt')
    song = os.path.join(args.root, 'build/assets/music/neon_tide/neon_tide.ogg')
    keys = {1: 'd', 2: 'f', 3: 'q', 4: 'j', 5: 'k'}
    presses = []
    for t, lane in notes_of(open(chart).read()):
        presses += [(t, 'keydown', keys[lane]), (t + 0.05, 'keyup', keys[lane])]
    presses.sort()
    set_prefs(args, SystemOptions_Fullscreen=0, SystemOptions_VolumeMusic=1.0, SystemOptions_VolumeKeySound=1.0,
              SystemOptions_VolumeMaster=1.0)

    def levels(tag):
        # Music: four seconds of the song from three seconds after its first sound (no presses).
        _, g, _, _ = play(args, 'music_' + tag, chart, [], music=song)
        s0 = first_sound(g.raw, 1.0)
        music = level(g.raw, s0 + 3, s0 + 7) if s0 else -200.0
        # Key sounds: the presses of a play over a silent song (a click, then nothing).
        _, g, click_t, _ = play(args, 'keys_' + tag, chart, presses)
        keys_db = level(g.raw, click_t + 2.0, click_t + 14.0)
        return music, keys_db

    m100, k100 = levels('100')
    # Both down to 50 with the mouse: ten steps of 5 on each minus button.
    system_settings(args, failures, [('TabSound', 'click')] + [('Volume_Music/Minus', 'click')] * 10 +
                    [('Volume_KeySound/Minus', 'click')] * 10, 'volume')
    p = prefs(args.data)
    m50, k50 = levels('50')
    print(f"volumes: music at 100 {m100:.1f} dB, at {p.get('SystemOptions_VolumeMusic')} {m50:.1f} dB "
          f"({m50 - m100:+.1f} dB); key sounds at 100 {k100:.1f} dB, at {p.get('SystemOptions_VolumeKeySound')} "
          f"{k50:.1f} dB ({k50 - k100:+.1f} dB)")
    for what, d in (('music', m50 - m100), ('key sound', k50 - k100)):
        if not (-8.0 < d < -4.0):
            failures.append(f'{what} volume 50 changes the mix by {d:+.1f} dB')


def menu_sounds(args, name):
    """The settings' tabs clicked by the script (20 button sounds), the mix written by SDL's own
    disk driver; the music muted so only menu sounds are in it. Returns the raw file."""
    raw = os.path.join(args.out, name + '.raw')
    if os.path.exists(raw):
        os.remove(raw)
    script = os.path.join(args.out, name + '.script')
    taps = ''.join(f'tap {tab}\nwait 0.4\n' for tab in ('TabGraphic', 'TabLanguage') * 10)
    with open(script, 'w') as f:
        f.write('wait-scene Lx_TitleLogin 60\ntap TouchToStart 60\nwait-scene Lx_MainMenuLobby 60\n'
                'tap SettingsButton 60\nwait-scene Lx_SystemSettings 60\nwait 2\n' + taps + 'wait 1\nquit 0\n')
    env = {k: v for k, v in os.environ.items() if k != 'LUMAVEX_TEST_AUDIO'}
    env.update(SDL_AUDIODRIVER='disk', SDL_DISKAUDIOFILE=raw, LUMAVEX_DATA_DIR=args.data)
    with open(os.path.join(args.out, name + '.log'), 'w') as log:
        rc = subprocess.run([args.bin, '--verbose', '--data', args.data, '--script', script], env=env,
                            stdout=log, stderr=subprocess.STDOUT, timeout=300).returncode
    if rc != 0:
        raise RuntimeError(f'{name}: the game ended with {rc}')
    return raw


def sound_events(raw, thr=0.005, gap=0.1):
    """(energy of the whole mix, peak of each sound) of a float stereo mix at RATE."""
    a = array.array('f')
    with open(raw, 'rb') as f:
        a.frombytes(f.read())
    energy = sum(v * v for v in a)
    peaks, cur, quiet = [], 0.0, 0
    for i in range(0, len(a), 2):
        v = max(abs(a[i]), abs(a[i + 1]))
        if v > thr:
            cur, quiet = max(cur, v), 0
        elif cur > 0:
            quiet += 1
            if quiet > gap * RATE:
                peaks.append(cur)
                cur, quiet = 0.0, 0
    if cur > 0:
        peaks.append(cur)
    return energy, peaks


def sox_stat(raw, what):
    out = subprocess.run(['sox', '-t', 'raw', '-r', str(RATE), '-e', 'floating-point', '-b', '32', '-c', '2', raw,
                          '-n', 'stats'], capture_output=True, text=True).stderr
    for line in out.splitlines():
        if line.startswith(what):
            return float(line.split()[-1])
    return float('nan')


def menu_volume(args, failures):
    """The menu sounds' volume: the same twenty button sounds at 100 and at 50 (set by the mouse)."""
    if not os.path.exists(os.path.join(args.data, 'prefs.json')):  # a step run alone: a player past the first play
        g = Driven(args, 'first', FIRST_RUN + 'wait 1\nquit 0\n')
        try:
            g.finish(timeout=180)
        finally:
            g.stop()
    set_prefs(args, SystemOptions_Fullscreen=0, SystemOptions_VolumeMusic=0.0, SystemOptions_VolumeMenu=1.0,
              SystemOptions_VolumeMaster=1.0)
    past_lobby_story(args)
    e100, p100 = sound_events(menu_sounds(args, 'menu_100'))
    s100 = sox_stat(os.path.join(args.out, 'menu_100.raw'), 'Pk lev dB')
    system_settings(args, failures, [('TabSound', 'click')] + [('Volume_Menu/Minus', 'click')] * 10, 'menu_volume')
    p = prefs(args.data)
    e50, p50 = sound_events(menu_sounds(args, 'menu_50'))
    s50 = sox_stat(os.path.join(args.out, 'menu_50.raw'), 'Pk lev dB')
    db = lambda x: 20 * math.log10(max(x, 1e-10))  # noqa: E731
    med = lambda v: sorted(v)[len(v) // 2] if v else 0.0  # noqa: E731
    d_energy = 10 * math.log10(max(e50, 1e-20) / max(e100, 1e-20))
    print(f"menu volume: at 100 {len(p100)} sounds, median peak {db(med(p100)):.1f} dB, sox peak {s100:.1f} dB; "
          f"at {p.get('SystemOptions_VolumeMenu')} {len(p50)} sounds, median peak {db(med(p50)):.1f} dB, "
          f"sox peak {s50:.1f} dB; energy of the whole mix {d_energy:+.1f} dB, "
          f"median peak {db(med(p50)) - db(med(p100)):+.1f} dB, sox peak {s50 - s100:+.1f} dB")
    if len(p100) < 20 or len(p50) != len(p100):
        failures.append(f'menu volume: {len(p100)} sounds at 100, {len(p50)} at 50 (20 clicks or more each)')
    for what, d in (('energy', d_energy), ('sox peak', s50 - s100)):
        if not (-8.0 < d < -4.0):
            failures.append(f'menu volume 50 changes the {what} of the menu sounds by {d:+.1f} dB')


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--root', required=True)
    p.add_argument('--out', required=True)
    p.add_argument('--only', help='one step by name')
    a = p.parse_args()
    a.bin = os.path.join(a.root, 'build/bin/lumavex')
    os.makedirs(a.out, exist_ok=True)
    a.data = os.path.join(a.out, 'data')
    a.click = os.path.join(a.out, 'click.wav')
    subprocess.run(['sox', '-n', '-r', str(RATE), '-c', '2', a.click, 'synth', '0.05', 'sine', '1000', 'vol', '0.5',
                    'pad', '0', '21.95'], check=True)
    failures = []
    steps = [gameplay_settings, rebound_key_plays, display_options, frame_pacing, volumes, menu_volume]
    for step in steps:
        if a.only and step.__name__ != a.only:
            continue
        try:
            step(a, failures)
        except Exception as e:  # one broken step must not hide the others
            import traceback
            traceback.print_exc()
            failures.append(f'{step.__name__}: {e}')
    print(f"screenshots in {a.out}")
    for f in failures:
        print('FAILED: ' + f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
