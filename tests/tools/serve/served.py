"""A `sablon serve` process for tests: started on a free port, ready once it prints its address."""

import hashlib
import os
import re
import signal
import subprocess
import tempfile
import threading

SABLON = os.environ["SABLON_PROGRAM"]


class Server:
    def __init__(self, *arguments):
        self.process = subprocess.Popen(
            [SABLON, "serve", "--port", "0", *arguments],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        self.errors = []
        self._logged = threading.Condition()
        self._stderr = threading.Thread(target=self._read_errors, daemon=True)
        self._stderr.start()
        ready = self.process.stdout.readline()
        found = re.search(r"listening on http://([^ ]+):(\d+) ", ready)
        if not found:
            self.process.kill()
            self.process.wait()
            self._stderr.join()
            raise RuntimeError("sablon serve did not start: " + ready + "".join(self.errors))
        self.host, self.port = found.group(1), int(found.group(2))
        self.url = f"http://{self.host}:{self.port}"

    def _read_errors(self):
        for line in self.process.stderr:
            with self._logged:
                self.errors.append(line)
                self._logged.notify_all()

    def wait_for_log(self, fragment, timeout=120):
        """The first line of standard error that holds the fragment, once the server has written it."""
        with self._logged:
            found = self._logged.wait_for(lambda: next((line for line in self.errors if fragment in line), None), timeout)
        if not found:
            raise AssertionError(f"sablon serve did not log {fragment!r}:\n" + "".join(self.errors))
        return found

    def terminate(self):
        self.process.send_signal(signal.SIGTERM)

    def wait(self, timeout=120):
        status = self.process.wait(timeout=timeout)
        self._stderr.join()
        return status

    def close(self):
        """Stops the server; raises when it did not end with status 0 (a sanitizer's finding among them)."""
        if self.process.poll() is None:
            self.terminate()
        try:
            status = self.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.wait()
        self.process.stdout.close()
        self.process.stderr.close()
        if status != 0:
            raise AssertionError(f"sablon serve ended with status {status}:\n" + "".join(self.errors))


def spoken(sentence, folder):
    """The sentence as a WAV file spoken by espeak-ng."""
    path = os.path.join(folder, hashlib.sha256(sentence.encode()).hexdigest()[:16] + ".wav")
    subprocess.run(["espeak-ng", "-w", path, sentence], check=True)
    return path


def temporary_folder():
    return tempfile.TemporaryDirectory(prefix="sablon-serve-test-")
