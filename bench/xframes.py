"""What a user sees of Kelvo under X, read from the X server's own framebuffer.

The benches that time what is on screen start Kelvo on an Xvfb server whose screen is a file
(`-fbdir`), under a window manager (openbox), and watch that file: every change of the pixels in
Kelvo's window is a presented frame, with the time it was first seen. Log lines say when Kelvo
asked for something to be drawn; the framebuffer says when it was.

Used by bench/cold-start, bench/black-frames and bench/first-diff-click.
"""
import mmap
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

# A pixel counts as black when no channel is above this.
BLACK_LEVEL = 8


class XServer:
    """An Xvfb server with its screen in a file and openbox on it; `display` is set once started.

    With `display` given (":93") that number is used; otherwise the first free one from 90 up.
    """

    def __init__(self, display=None, size=(1600, 1000)):
        self.requested = display
        self.size = size
        self.display = None
        self.fbdir = None
        self.procs = []

    def __enter__(self):
        # Ended by a signal, the bench still ends its server and window manager.
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
        for tool in ("Xvfb", "openbox", "xdotool"):
            if not shutil.which(tool):
                raise SystemExit(f"{tool} is missing (Debian: apt-get install xvfb openbox xdotool)")
        self.fbdir = tempfile.mkdtemp(prefix="kelvo-fb-")
        candidates = [self.requested] if self.requested else [f":{n}" for n in range(90, 140)]
        for display in candidates:
            if not self.requested and os.path.exists(f"/tmp/.X11-unix/X{display[1:]}"):
                continue
            server = subprocess.Popen(["Xvfb", display, "-screen", "0", f"{self.size[0]}x{self.size[1]}x24",
                                       "-fbdir", self.fbdir, "-nolisten", "tcp"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and server.poll() is None:
                if os.path.exists(os.path.join(self.fbdir, "Xvfb_screen0")) and \
                        subprocess.call(["xdotool", "getdisplaygeometry"], env=self.env(display),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) == 0:
                    break
                time.sleep(0.05)
            if server.poll() is None:
                self.display = display
                self.procs.append(server)
                break
        if not self.display:
            raise SystemExit("could not start Xvfb")
        self.procs.append(subprocess.Popen(["openbox"], env=self.env(), stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL))
        time.sleep(0.5)
        return self

    def __exit__(self, *exc):
        for proc in reversed(self.procs):
            proc.terminate()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
        shutil.rmtree(self.fbdir, ignore_errors=True)

    def env(self, display=None):
        return dict(os.environ, DISPLAY=display or self.display)

    def framebuffer(self):
        return Framebuffer(os.path.join(self.fbdir, "Xvfb_screen0"))

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *args], env=self.env(), capture_output=True, text=True)
        return result.stdout.strip() if result.returncode == 0 else None

    def window_of(self, pid):
        """The visible top-level window of process `pid` as (id, x, y, width, height), or None."""
        ids = self.xdotool("search", "--onlyvisible", "--pid", str(pid))
        if not ids:
            return None
        best = None
        for wid in ids.split():
            geometry = self.xdotool("getwindowgeometry", "--shell", wid)
            if not geometry:
                continue
            values = dict(line.split("=", 1) for line in geometry.splitlines() if "=" in line)
            box = (wid, int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"]))
            if best is None or box[3] * box[4] > best[3] * best[4]:
                best = box
        return best


class Framebuffer:
    """The server's screen, read in place: an XWD image kept up to date by Xvfb."""

    def __init__(self, path):
        self.file = open(path, "rb")
        self.map = mmap.mmap(self.file.fileno(), 0, access=mmap.ACCESS_READ)
        header = struct.unpack(">25I", self.map[:100])
        header_size, bits_per_pixel, bytes_per_line, ncolors = header[0], header[11], header[12], header[19]
        self.width, self.height = header[4], header[5]
        if bits_per_pixel != 32:
            raise SystemExit(f"framebuffer: {bits_per_pixel} bits per pixel, expected 32")
        offset = header_size + ncolors * 12
        self.stride = bytes_per_line // 4
        self.pixels = memoryview(self.map)[offset:offset + bytes_per_line * self.height].cast("I")

    def grid(self, box, step=8):
        """Pixels of `box` (x, y, width, height), every `step` pixels each way, as a tuple."""
        x, y, w, h = box
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        px, stride = self.pixels, self.stride
        out = []
        for row in range(y0, y1, step):
            base = row * stride
            out.extend(px[base + x0:base + x1:step])
        return tuple(out)

    @staticmethod
    def black_fraction(pixels):
        if not pixels:
            return 0.0
        black = sum(1 for p in pixels if (p >> 16) & 255 <= BLACK_LEVEL and (p >> 8) & 255 <= BLACK_LEVEL
                    and p & 255 <= BLACK_LEVEL)
        return black / len(pixels)

    def save_ppm(self, path, box):
        """A picture of `box`, to look at what a figure refers to."""
        x, y, w, h = box
        with open(path, "wb") as out:
            out.write(f"P6 {w} {h} 255\n".encode())
            for row in range(y, y + h):
                line = self.pixels[row * self.stride + x:row * self.stride + x + w]
                out.write(b"".join(struct.pack("BBB", (p >> 16) & 255, (p >> 8) & 255, p & 255) for p in line))

    def close(self):
        self.pixels.release()
        self.map.close()
        self.file.close()


VISIBLE = re.compile(r"^\[Kelvo\] UI visible after (\d+)ms")
# A frame shows the board when at most this much of the window is black: a window that is mapped
# but not drawn yet is black, and one being drawn is read half black.
BOARD_BLACK = 0.10


class FrameWatcher(threading.Thread):
    """Records a child's standard error lines and every change of its window's pixels.

    Both are read on this one thread, the lines just before and just after each reading of the
    screen: a line that Kelvo writes before it draws a frame is always recorded no later than that
    frame (a line written while the screen is read counts as written before it). `frames` holds (seconds
    since `start`, black fraction, pixels or None); `lines` holds (seconds since `start`, text).
    The window's place comes from the server every `locate_every` seconds (it may be moved,
    unmapped or made again); until it is first found no frame is recorded.
    """

    def __init__(self, server, child, start, step=8, interval=0.004, locate_every=0.25, keep_pixels=False):
        super().__init__(daemon=True)
        self.server, self.child, self.start_time = server, child, start
        self.step, self.interval, self.locate_every = step, interval, locate_every
        self.keep_pixels = keep_pixels
        self.frames = []
        self.lines = []
        self.box = None
        self.window = None
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.fb = server.framebuffer()
        self.fd = child.stderr.fileno()
        os.set_blocking(self.fd, False)
        self.pending = b""

    def read_lines(self, seen=None):
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except BlockingIOError:
                return
            if not chunk:
                return
            if seen is None:
                seen = time.monotonic() - self.start_time
            self.pending += chunk
            while b"\n" in self.pending:
                line, self.pending = self.pending.split(b"\n", 1)
                with self.lock:
                    self.lines.append((seen, line.decode("utf-8", "replace")))

    def locate(self):
        # On a thread of its own: asking the server with xdotool takes tens of milliseconds on a
        # busy machine, which would otherwise stand between two readings of the screen.
        while not self.stopping.is_set():
            found = self.server.window_of(self.child.pid)
            if found:
                with self.lock:
                    self.window, self.box = found[0], found[1:]
            self.stopping.wait(self.locate_every if self.box else 0.02)

    def run(self):
        locator = threading.Thread(target=self.locate, daemon=True)
        locator.start()
        last = None
        while not self.stopping.is_set():
            self.read_lines()
            with self.lock:
                box = self.box
            if box is None:
                time.sleep(self.interval)
                continue
            before = time.monotonic() - self.start_time
            pixels = self.fb.grid(box, self.step)
            self.read_lines(seen=before)
            if pixels != last:
                seen = time.monotonic() - self.start_time
                frame = (seen, Framebuffer.black_fraction(pixels), pixels if self.keep_pixels else None)
                with self.lock:
                    self.frames.append(frame)
                last = pixels
            time.sleep(self.interval)
        locator.join(timeout=5)
        self.read_lines()

    def snapshot(self):
        """(frames, lines, window box) so far."""
        with self.lock:
            return list(self.frames), list(self.lines), self.box

    def visible_line_at(self):
        """When the "UI visible" line was read, or None."""
        _, lines, _ = self.snapshot()
        return next((t for t, text in lines if VISIBLE.match(text)), None)

    def board_frame(self):
        """The first frame that shows the board: drawn, and after the "UI visible" line; or None."""
        frames, lines, _ = self.snapshot()
        line_at = next((t for t, text in lines if VISIBLE.match(text)), None)
        if line_at is None:
            return None
        return next((f for f in frames if f[0] >= line_at and f[1] <= BOARD_BLACK), None)

    def stop(self):
        self.stopping.set()
        self.join(timeout=5)
        self.fb.close()
