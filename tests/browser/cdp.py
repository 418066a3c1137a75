"""A small Chrome DevTools Protocol client over --remote-debugging-pipe.

Chromium reads commands from file descriptor 3 and writes answers and events
to descriptor 4, one JSON text per message, each ended by a NUL byte. That
needs no WebSocket library: only the standard library.
"""

import fcntl
import json
import os
import subprocess
import tempfile
import time


class CdpError(RuntimeError):
    pass


class Browser:
    """One headless Chromium with a fresh profile, driven through the pipe."""

    def __init__(self, executable, timeout=60):
        self.timeout = timeout
        self._profile = tempfile.TemporaryDirectory(prefix="varnhold-chromium-")
        # Pipe ends for the child are moved to high numbers first, so that the
        # dup2 calls below cannot overwrite one with the other.
        to_child_r, to_child_w = os.pipe()
        from_child_r, from_child_w = os.pipe()
        child_in = fcntl.fcntl(to_child_r, fcntl.F_DUPFD_CLOEXEC, 10)
        child_out = fcntl.fcntl(from_child_w, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(to_child_r)
        os.close(from_child_w)

        def wire_pipe():
            os.dup2(child_in, 3)
            os.dup2(child_out, 4)

        args = [
            executable,
            "--headless",
            "--disable-gpu",
            "--disable-quic",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--hide-scrollbars",
            "--remote-debugging-pipe",
            f"--user-data-dir={self._profile.name}",
        ]
        if os.geteuid() == 0:
            # Chromium's sandbox refuses to run as root.
            args.append("--no-sandbox")
        args.append("about:blank")
        self._log = tempfile.TemporaryFile()
        self._proc = subprocess.Popen(
            args,
            stdin=subprocess.DEVNULL,
            stdout=self._log,
            stderr=self._log,
            preexec_fn=wire_pipe,
            close_fds=False,
        )
        os.close(child_in)
        os.close(child_out)
        self._out = os.fdopen(to_child_w, "wb", buffering=0)
        self._in = from_child_r
        self._buffer = b""
        self._next_id = 0
        self._events = []

    # ------------------------------------------------------------ messages

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            if time.monotonic() > deadline:
                raise CdpError("no answer from chromium in time")
            chunk = os.read(self._in, 1 << 16)
            if not chunk:
                raise CdpError("chromium closed the pipe:\n" + self.log())
            self._buffer += chunk
        raw, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(raw)

    def send(self, method, params=None, session=None):
        """Sends one command and returns its result; events are kept."""
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self._out.write(json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + self.timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get("id") != self._next_id:
                self._events.append(answer)
                continue
            if "error" in answer:
                raise CdpError(f"{method}: {answer['error']}")
            return answer.get("result", {})

    def wait_event(self, method, session=None):
        deadline = time.monotonic() + self.timeout
        while True:
            for i, event in enumerate(self._events):
                if event.get("method") == method and (
                    session is None or event.get("sessionId") == session
                ):
                    return self._events.pop(i)
            self._events.append(self._read_message(deadline))

    def log(self):
        self._log.seek(0)
        return self._log.read().decode(errors="replace")

    # --------------------------------------------------------------- pages

    def open(self, url, width=1000, height=800):
        """A new tab showing `url`, loaded and with its fonts ready."""
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send(
            "Target.attachToTarget", {"targetId": target, "flatten": True}
        )["sessionId"]
        page = Page(self, session)
        page.send("Page.enable")
        page.send(
            "Emulation.setDeviceMetricsOverride",
            {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False},
        )
        page.send("Page.navigate", {"url": url})
        self.wait_event("Page.loadEventFired", session)
        page.evaluate("document.fonts.ready.then(() => true)")
        return page

    def close(self):
        try:
            self.send("Browser.close")
        except CdpError:
            pass
        try:
            self._proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self._proc.kill()
            self._proc.wait()
        self._out.close()
        os.close(self._in)
        self._log.close()
        self._profile.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Page:
    def __init__(self, browser, session):
        self.browser = browser
        self.session = session

    def send(self, method, params=None):
        return self.browser.send(method, params, self.session)

    def evaluate(self, expression):
        """The value of a JavaScript expression (promises are awaited)."""
        result = self.send(
            "Runtime.evaluate",
            {"expression": expression, "returnByValue": True, "awaitPromise": True},
        )
        if "exceptionDetails" in result:
            raise CdpError(f"script failed: {result['exceptionDetails']}")
        return result["result"].get("value")

    def screenshot(self, clip):
        """PNG bytes of the page region clip = {x, y, width, height}."""
        import base64

        data = self.send(
            "Page.captureScreenshot",
            {
                "format": "png",
                "clip": dict(clip, scale=1),
                "captureBeyondViewport": True,
            },
        )["data"]
        return base64.b64decode(data)
