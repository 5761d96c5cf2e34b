"""The OpenAI Python client, pointed at `sablon serve` with the real tiny model, gets every response
format, the streamed segments, translations and the model list as the OpenAI API gives them."""

import json
import re
import unittest

import openai

from served import Server, spoken, temporary_folder

SENTENCE = "The morning train was late again today."


def words(text):
    return re.findall(r"[a-z]+", text.lower())


class OpenAIClientTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = temporary_folder()
        cls.audio = spoken(SENTENCE, cls.folder.name)
        cls.server = Server("--model", "tiny", "--beam-size", "1")
        cls.client = openai.OpenAI(base_url=cls.server.url + "/v1", api_key="unused", max_retries=0)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.folder.cleanup()

    def transcribe(self, **options):
        with open(self.audio, "rb") as file:
            return self.client.audio.transcriptions.create(model="tiny", file=file, **options)

    def test_every_response_format_carries_the_sentence(self):
        expected = words(SENTENCE)
        json_result = self.transcribe(response_format="json")
        self.assertEqual(words(json_result.text), expected)
        self.assertEqual(words(self.transcribe(response_format="text")), expected)
        srt = self.transcribe(response_format="srt")
        self.assertRegex(srt, r"^1\n00:00:00,0\d\d --> 00:00:0\d,\d{3}\n")
        self.assertEqual(words(re.sub(r"^\d+\n.*-->.*\n", "", srt, flags=re.M)), expected)
        vtt = self.transcribe(response_format="vtt")
        self.assertRegex(vtt, r"^WEBVTT\n\n00:00\.0\d\d --> 00:0\d\.\d{3}\n")
        self.assertEqual(words(re.sub(r"^.*-->.*$", "", vtt.removeprefix("WEBVTT"), flags=re.M)), expected)

    def test_verbose_json_gives_segments_and_words_with_times(self):
        result = self.transcribe(response_format="verbose_json", timestamp_granularities=["segment", "word"])
        self.assertEqual(result.language, "english")
        self.assertGreater(result.duration, 2)
        self.assertEqual(words(result.text), words(SENTENCE))
        self.assertEqual(words(" ".join(segment.text for segment in result.segments)), words(SENTENCE))
        self.assertEqual([word.word.strip(".").lower() for word in result.words], words(SENTENCE))
        starts = [word.start for word in result.words]
        self.assertEqual(starts, sorted(starts))
        self.assertTrue(all(word.end >= word.start for word in result.words))
        self.assertLessEqual(result.words[-1].end, result.duration + 0.5)

    def test_words_alone_leave_out_the_segments(self):
        result = self.transcribe(response_format="verbose_json", timestamp_granularities=["word"])
        self.assertIsNone(result.segments)
        self.assertEqual(len(result.words), len(words(SENTENCE)))

    def test_a_prompt_and_a_language_are_taken(self):
        result = self.transcribe(language="en", prompt="Trains and platforms.", temperature=0.0)
        self.assertEqual(words(result.text), words(SENTENCE))

    def test_streaming_sends_segments_then_the_whole_text(self):
        with open(self.audio, "rb") as file:
            stream = self.client.audio.transcriptions.create(model="whisper-1", file=file, stream=True)
            events = list(stream)
        kinds = [event.type for event in events]
        self.assertEqual(kinds[-1], "transcript.text.done")
        self.assertIn("transcript.text.delta", kinds)
        deltas = "".join(event.delta for event in events if event.type == "transcript.text.delta")
        self.assertEqual(words(deltas), words(SENTENCE))
        self.assertEqual(words(events[-1].text), words(SENTENCE))

    def test_translation_into_english(self):
        with open(self.audio, "rb") as file:
            result = self.client.audio.translations.create(model="tiny", file=file)
        self.assertEqual(words(result.text), words(SENTENCE))

    def test_the_served_models_are_listed(self):
        self.assertEqual([model.id for model in self.client.models.list()], ["tiny"])

    def test_refusals_come_in_the_error_shape(self):
        cases = [
            ("a model not served", dict(model="large-v9"), openai.NotFoundError, "model_not_found", "model"),
            ("a response format of no such kind", dict(response_format="docx"), openai.BadRequestError, None,
             "response_format"),
            ("a temperature out of range", dict(temperature=3), openai.BadRequestError, None, "temperature"),
            ("a language of no such code", dict(language="xx"), openai.BadRequestError, None, "language"),
            ("words without verbose_json", dict(timestamp_granularities=["word"]), openai.BadRequestError, None,
             "timestamp_granularities[]"),
        ]
        for name, options, error_type, code, param in cases:
            with self.subTest(name):
                arguments = dict(model="tiny") | options
                with open(self.audio, "rb") as file, self.assertRaises(error_type) as raised:
                    self.client.audio.transcriptions.create(file=file, **arguments)
                body = raised.exception.body
                self.assertEqual(body["type"], "invalid_request_error")
                self.assertEqual(body["code"], code)
                self.assertEqual(body["param"], param)
                self.assertTrue(body["message"])

    def test_a_file_that_is_not_audio_is_refused(self):
        with self.assertRaises(openai.BadRequestError) as raised:
            self.client.audio.transcriptions.create(model="tiny", file=("notes.wav", b"these are not samples" * 100))
        self.assertIn("notes.wav", raised.exception.body["message"])
        self.assertIn("could not be read as audio", raised.exception.body["message"])
        self.assertEqual(raised.exception.body["param"], "file")


class ApiKeyTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = temporary_folder()
        cls.audio = spoken(SENTENCE, cls.folder.name)
        key_file = cls.folder.name + "/key"
        with open(key_file, "w") as file:
            file.write("sk-local-secret\n")
        cls.server = Server("--model", "tiny", "--beam-size", "1", "--api-key-file", key_file)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.folder.cleanup()
        # The key is never shown.
        assert not any("sk-local-secret" in line for line in cls.server.errors)

    def client(self, key):
        return openai.OpenAI(base_url=self.server.url + "/v1", api_key=key, max_retries=0)

    def test_only_the_key_is_served(self):
        with open(self.audio, "rb") as file:
            result = self.client("sk-local-secret").audio.transcriptions.create(model="tiny", file=file)
        self.assertEqual(words(result.text), words(SENTENCE))
        for key in ["sk-local-secre", "sk-local-secret2", "SK-LOCAL-SECRET", "x"]:
            with self.subTest(key), self.assertRaises(openai.AuthenticationError) as raised:
                self.client(key).models.list()
            self.assertEqual(raised.exception.body["code"], "invalid_api_key")


if __name__ == "__main__":
    unittest.main()
