"""Hostile and broken requests each get their answer from `sablon serve` (the real tiny model), and a
normal request made meanwhile or after still succeeds."""

import asyncio
import json
import resource
import socket
import subprocess
import threading
import unittest

import openai

from served import SABLON, Server, spoken, temporary_folder

SENTENCE = "The morning train was late again today."
HEADER_TIMEOUT = 1
BODY_TIMEOUT = 1


def status_and_body(response):
    """The status and the JSON body of a raw HTTP/1.1 response that ends with the connection."""
    head, _, body = response.partition(b"\r\n\r\n")
    status = int(head.split(b" ", 2)[1])
    return status, head.decode("latin-1"), json.loads(body) if body.strip() else None


def read_all(connection):
    chunks = []
    while chunk := connection.recv(65536):
        chunks.append(chunk)
    return b"".join(chunks)


def multipart(fields, boundary="sablon-test-boundary"):
    parts = []
    for name, value, filename in fields:
        disposition = f'form-data; name="{name}"' + (f'; filename="{filename}"' if filename else "")
        parts.append(f"--{boundary}\r\nContent-Disposition: {disposition}\r\n\r\n".encode() + value + b"\r\n")
    return b"".join(parts) + f"--{boundary}--\r\n".encode(), f"multipart/form-data; boundary={boundary}"


def post(body, content_type, extra_headers=""):
    return (
        "POST /v1/audio/transcriptions HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
        f"Content-Type: {content_type}\r\nContent-Length: {len(body)}\r\n{extra_headers}\r\n"
    ).encode() + body


class HostileRequestTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = temporary_folder()
        cls.audio_path = spoken(SENTENCE, cls.folder.name)
        with open(cls.audio_path, "rb") as file:
            cls.audio = file.read()
        cls.server = Server("--model", "tiny", "--beam-size", "1", "--concurrency", "1", "--queue", "4",
                            "--max-upload-mb", "5", "--header-timeout", str(HEADER_TIMEOUT),
                            "--body-timeout", str(BODY_TIMEOUT))
        cls.client = openai.OpenAI(base_url=cls.server.url + "/v1", api_key="unused", max_retries=0)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.folder.cleanup()

    def connect(self):
        return socket.create_connection((self.server.host, self.server.port), timeout=60)

    def exchange(self, request):
        with self.connect() as connection:
            connection.sendall(request)
            return status_and_body(read_all(connection))

    def assert_normal_request_succeeds(self):
        result = self.client.audio.transcriptions.create(model="tiny", file=("talk.wav", self.audio))
        self.assertIn("train", result.text.lower())

    def assert_error(self, status, body, expected_status, *fragments):
        self.assertEqual(status, expected_status, body)
        self.assertEqual(body["error"]["type"], "invalid_request_error" if status < 500 else "server_error")
        for fragment in fragments:
            self.assertIn(fragment, body["error"]["message"])

    def test_a_two_gigabyte_upload_announced_is_refused_before_it_is_read(self):
        with self.connect() as connection:
            connection.sendall(
                b"POST /v1/audio/transcriptions HTTP/1.1\r\nHost: localhost\r\n"
                b"Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 2147483648\r\n\r\n"
                + b"x" * 65536
            )
            status, head, body = status_and_body(read_all(connection))
        self.assert_error(status, body, 413, "larger than this server takes (5 MiB)")
        self.assertIn("Connection: close", head)
        self.assert_normal_request_succeeds()

    def test_broken_bodies_get_a_clear_error(self):
        whole, content_type = multipart([("model", b"tiny", None), ("file", self.audio, "talk.wav")])
        cut = whole[: len(whole) // 2]
        cases = [
            ("truncated multipart", post(cut, content_type), 400, "incomplete"),
            ("not a form", post(b'{"model": "tiny"}', "application/json"), 400, "multipart/form-data"),
            ("no file", post(*multipart([("model", b"tiny", None)])), 400, "no file"),
            ("a file that is not audio", post(*multipart([("model", b"tiny", None), ("file", b"\x00\x01garbage" * 500, "x.mp3")])),
             400, "could not be read as audio"),
            ("an unknown field", post(*multipart([("model", b"tiny", None), ("voice", b"alloy", None)])), 400, "voice"),
            ("no such path", b"GET /v1/chat/completions HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 404, "no endpoint"),
            ("a method the path does not take", b"GET /v1/audio/transcriptions HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
             405, "POST"),
            ("not HTTP", b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" + b"\x00" * 64, 400, "not valid HTTP"),
            ("headers too large", b"GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * 40000 + b"\r\n\r\n", 431, "KiB"),
        ]
        for name, request, expected, fragment in cases:
            with self.subTest(name):
                status, _, body = self.exchange(request)
                self.assert_error(status, body, expected, fragment)
        self.assert_normal_request_succeeds()

    def test_an_upload_cut_off_by_its_client_leaves_the_server_serving(self):
        whole, content_type = multipart([("model", b"tiny", None), ("file", self.audio, "talk.wav")])
        request = post(whole, content_type)
        with self.connect() as connection:
            connection.sendall(request[: len(request) // 2])
        self.assert_normal_request_succeeds()

    def test_a_client_that_hangs_up_stops_its_transcription(self):
        long_audio = spoken(" ".join([SENTENCE] * 25), self.folder.name)
        with open(long_audio, "rb") as file:
            whole, content_type = multipart([("model", b"tiny", None), ("file", file.read(), "long.wav")])
        with self.connect() as connection:
            connection.sendall(post(whole, content_type))
        self.server.wait_for_log("the client hung up")
        self.assert_normal_request_succeeds()

    def test_a_slow_loris_gets_408_while_a_normal_request_succeeds(self):
        answers = []
        stop = threading.Event()

        def trickle():
            with self.connect() as connection:
                connection.sendall(b"POST /v1/audio/transcriptions HTTP/1.1\r\nHost: localhost\r\n")
                # One header line at a time, each well within any per-read timeout, for ever.
                connection.settimeout(0.2)
                while not stop.is_set():
                    try:
                        answers.append(status_and_body(read_all(connection)))
                        return
                    except socket.timeout:
                        try:
                            connection.sendall(b"X-Slow: 1\r\n")
                        except OSError:
                            pass

        lorises = [threading.Thread(target=trickle) for _ in range(20)]
        for loris in lorises:
            loris.start()
        try:
            self.assert_normal_request_succeeds()
        finally:
            for loris in lorises:
                loris.join(timeout=HEADER_TIMEOUT * 30)
            stop.set()
        self.assertEqual(len(answers), len(lorises))
        for status, _, body in answers:
            self.assert_error(status, body, 408, "headers did not arrive within")

    def test_a_body_that_stops_arriving_gets_408(self):
        whole, content_type = multipart([("model", b"tiny", None), ("file", self.audio, "talk.wav")])
        with self.connect() as connection:
            connection.sendall(post(whole, content_type)[:1000])
            status, _, body = status_and_body(read_all(connection))
        self.assert_error(status, body, 408, "body did not arrive within")

    def test_a_thousand_parallel_connections_each_get_their_answer(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))
        whole, content_type = multipart([("model", b"tiny", None), ("file", self.audio, "talk.wav")])
        request = post(whole, content_type)
        # A thousand uploads at once take the client longer than the shared server's one-second read
        # deadlines, whose answer (408) is not what is tested here.
        server = Server("--model", "tiny", "--beam-size", "1", "--concurrency", "1", "--queue", "4",
                        "--max-upload-mb", "5")

        async def one():
            reader, writer = await asyncio.open_connection(server.host, server.port)
            writer.write(request)
            await writer.drain()
            response = await reader.read()
            writer.close()
            return status_and_body(response)

        async def all_at_once():
            return await asyncio.gather(*(one() for _ in range(1000)))

        try:
            answers = asyncio.run(all_at_once())
        finally:
            server.close()
        statuses = [status for status, _, _ in answers]
        self.assertEqual(len(answers), 1000)
        self.assertTrue(set(statuses) <= {200, 503}, set(statuses))
        self.assertGreaterEqual(statuses.count(200), 5)
        for status, head, body in answers:
            if status == 503:
                self.assert_error(status, body, 503, "try again")
                self.assertRegex(head, r"Retry-After: \d+")
            else:
                self.assertIn("train", body["text"].lower())
        self.assert_normal_request_succeeds()


class StartingTests(unittest.TestCase):
    def test_what_cannot_be_served_safely_is_refused_before_loading(self):
        cases = [
            ("an address beyond this machine without a key", ["--host", "0.0.0.0"], 2, "--api-key"),
            ("a host that is no address", ["--host", "localhost; rm -rf /"], 2, "not an IP address"),
            ("a model that can name nothing", ["--model", "not a model!"], 2, "--model"),
        ]
        for name, arguments, status, fragment in cases:
            with self.subTest(name):
                run = subprocess.run([SABLON, "serve", "--port", "0", *arguments], capture_output=True, text=True,
                                     stdin=subprocess.DEVNULL, timeout=60)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertIn(fragment, run.stderr)
                self.assertEqual(run.stdout, "")

    def test_a_port_in_use_fails_in_one_line(self):
        server = Server("--model", "tiny")
        try:
            run = subprocess.run([SABLON, "serve", "--model", "tiny", "--port", str(server.port)], capture_output=True,
                                 text=True, stdin=subprocess.DEVNULL, timeout=120)
            self.assertEqual(run.returncode, 1)
            self.assertEqual(run.stderr, f"sablon: cannot listen on {server.url}: Address already in use\n")
        finally:
            server.close()


class StoppingTests(unittest.TestCase):
    def test_sigterm_finishes_the_transcription_in_flight_and_takes_no_more(self):
        with temporary_folder() as folder:
            # Two windows at least, so that the signal comes while the engine is at work.
            audio = spoken(" ".join([SENTENCE] * 20), folder)
            server = Server("--model", "tiny", "--beam-size", "1")
            try:
                client = openai.OpenAI(base_url=server.url + "/v1", api_key="unused", max_retries=0)
                with open(audio, "rb") as file:
                    stream = client.audio.transcriptions.create(model="tiny", file=file, stream=True)
                    events = iter(stream)
                    first = next(events)
                    server.terminate()
                    rest = list(events)
                self.assertEqual(first.type, "transcript.text.delta")
                self.assertEqual(rest[-1].type, "transcript.text.done")
                self.assertGreaterEqual(rest[-1].text.lower().count("train"), 15)
                self.assertEqual(server.wait(), 0)
                with self.assertRaises(openai.APIConnectionError):
                    client.models.list()
            finally:
                server.close()


if __name__ == "__main__":
    unittest.main()
