#!/usr/bin/env python3
# The road of a first launch walked in a real X window twice: by the mouse alone (clicks on
# the controls where the game drew them) and by the keyboard alone (xdotool keys, the focus
# ring checked before each Return). The game reports its reachable controls, the keyboard's
# focus and the scene to LUMAVEX_CONTROLS_REPORT; nothing else reaches into it. Called by
# scripts/window_check.py.
import json
import os
import subprocess
import time


def xdo(*args):
    subprocess.run(['xdotool', *map(str, args)], check=False)


class Road:
    def __init__(self, args, name, failures):
        self.failures = failures
        self.name = name
        self.data = os.path.join(args.out, f'data-{name}')
        self.report = os.path.join(args.out, f'{name}-controls.json')
        self.shots = args.shot
        self.out = args.out
        os.makedirs(self.data, exist_ok=True)
        env = dict(os.environ, SDL_AUDIODRIVER='dummy', LUMAVEX_DATA_DIR=self.data,
                   LUMAVEX_CONTROLS_REPORT=self.report)
        self.log = open(os.path.join(args.out, f'{name}.log'), 'w')
        # The plays play themselves: the road is what is checked here, the plays elsewhere.
        self.proc = subprocess.Popen([args.bin, '--data', self.data, '--autoplay'], env=env, stdout=self.log,
                                     stderr=self.log)
        self.origin = None

    def state(self):
        try:
            with open(self.report) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def wait(self, what, test, timeout=40):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                raise RuntimeError(f'the game ended while waiting for {what}')
            s = self.state()
            found = test(s)
            if found:
                return found
            time.sleep(0.1)
        s = self.state()
        raise RuntimeError(f'{what} did not come (scene {s.get("scene")}, focus {s.get("focus")!r})')

    def scene(self, name, timeout=60):
        self.wait(f'scene {name}', lambda s: s.get('scene') == name, timeout)

    def control(self, name, timeout=40):
        def find(s):
            for c in s.get('controls', []):
                if c['name'] == name or c['path'].endswith('/' + name):
                    return c
            return None
        return self.wait(f'control {name}', find, timeout)

    def window_origin(self):
        if self.origin is None:
            ids = subprocess.run(['xdotool', 'search', '--pid', str(self.proc.pid)], capture_output=True,
                                 text=True).stdout.split()
            self.origin = (0, 0)
            for w in ids:
                g = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', w], capture_output=True,
                                   text=True).stdout
                v = dict(line.split('=', 1) for line in g.split() if '=' in line)
                if int(v.get('WIDTH', 0)) > 100:
                    self.origin = (int(v['X']), int(v['Y']))
                    break
        return self.origin

    def click(self, name, timeout=40, settle=0.4):
        c = self.control(name, timeout)
        time.sleep(settle)  # a box that opens is still moving in
        c = self.control(name, timeout)
        ox, oy = self.window_origin()
        xdo('mousemove', int(ox + c['x'] + c['w'] / 2), int(oy + c['y'] + c['h'] / 2))
        time.sleep(0.05)
        xdo('click', 1)
        time.sleep(0.3)
        return c

    def key(self, k, pause=0.25):
        xdo('key', k)
        time.sleep(pause)

    def focus(self, name, timeout=10):
        self.wait(f'the focus on {name}', lambda s: s.get('focus') == name, timeout)

    def shot(self, label):
        self.shots(os.path.join(self.out, f'{self.name}_{label}.png'))

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.log.close()


def by_mouse(args, failures):
    r = Road(args, 'road-mouse', failures)
    try:
        r.scene('Lx_GamePlay')
        r.click('PauseButton', settle=1.0)
        r.click('Quit')
        r.scene('Lx_TitleLogin')
        r.click('GuestLogin')
        r.click('TouchToStart', settle=1.0)
        r.scene('Lx_MainMenuLobby')
        r.click('SkipButton', settle=1.5)
        r.click('UsernameInput')
        xdo('key', 'ctrl+a')
        xdo('type', '--delay', '30', 'Mouse Walker')
        r.click('ConfirmUsername')
        r.click('SkipButton', settle=1.0)
        r.click('PlayButton', settle=1.0)
        r.scene('Lx_SelectMusic')
        r.click('SkipButton', settle=1.5)
        time.sleep(1.0)
        # The row below the selected one (the selection sits in the middle of the rows shown).
        picks = sorted((c for c in r.state().get('controls', []) if c['name'] == 'Pick'), key=lambda c: c['y'])
        if len(picks) < 3:
            raise RuntimeError(f'{len(picks)} song rows to click')
        below = picks[len(picks) // 2 + 1]
        ox, oy = r.window_origin()
        xdo('mousemove', int(ox + below['x'] + below['w'] / 2), int(oy + below['y'] + below['h'] / 2))
        xdo('click', 1)
        time.sleep(1.0)
        r.click('Difficulty1')
        r.shot('select')
        r.click('PlayButton')
        r.scene('Lx_GamePlay')
        r.scene('Lx_ResultScore', timeout=240)
        time.sleep(2)
        r.shot('result')
        r.click('ResultNext', settle=1.0)
        r.scene('Lx_SelectMusic')
        r.control('PlayButton')
        print('road by mouse: tutorial, sign-in, lobby, name, a row and a difficulty clicked, play, result, back')
    except Exception as e:
        failures.append(f'road by mouse: {e}')
    finally:
        r.close()


def by_keys(args, failures):
    r = Road(args, 'road-keys', failures)
    try:
        r.scene('Lx_GamePlay')
        r.control('PauseButton')
        time.sleep(1.5)
        r.key('Escape')
        r.focus('Resume')
        r.key('Down')
        r.key('Down')
        r.focus('Quit')
        r.key('Return')
        r.scene('Lx_TitleLogin')
        r.control('GuestLogin')
        time.sleep(0.5)
        r.key('Tab')
        r.focus('GuestLogin')
        r.key('Return')
        r.control('TouchToStart', timeout=30)
        time.sleep(0.5)
        r.key('Return')
        r.scene('Lx_MainMenuLobby')
        time.sleep(2)
        r.key('Escape')  # skips the story
        r.control('UsernameInput')
        time.sleep(0.5)
        r.key('Tab')
        r.focus('UsernameInput')
        xdo('key', 'ctrl+a')
        xdo('type', '--delay', '30', 'Key Walker')
        r.key('Return', pause=1.0)
        r.key('Escape', pause=1.5)
        r.key('Tab')
        r.focus('PlayButton')
        r.shot('lobby')
        r.key('Return')
        r.scene('Lx_SelectMusic')
        time.sleep(2)
        r.key('Escape', pause=1.5)
        r.key('Down')
        r.key('Right', pause=0.6)
        r.shot('select')
        r.key('Return')
        r.scene('Lx_GamePlay')
        r.scene('Lx_ResultScore', timeout=240)
        time.sleep(3)
        r.shot('result')
        r.key('Return')
        r.scene('Lx_SelectMusic')
        r.control('PlayButton')
        print('road by keys: tutorial left from its pause window, sign-in, lobby, name, a song and a '
              'difficulty by the arrows, play, result, back')
    except Exception as e:
        failures.append(f'road by keys: {e}')
    finally:
        r.close()
