"""Writes the speech set of the accuracy benchmark: 16 kHz mono WAV files and manifest.json.

Every file is made from the committed texts by espeak-ng and Piper voices, so the same tools and
voices give the same set: Piper runs without its random noise, mixed-in noise has fixed seeds.

    make_speechset.py --voices DIR --out DIR [--threads N]
"""

import argparse
import json
import subprocess
import tempfile
import wave
from pathlib import Path

import numpy as np
import onnxruntime
from piper import PiperVoice, SynthesisConfig
from piper.config import PiperConfig

RATE = 16000
HERE = Path(__file__).resolve().parent

# (voice, words per minute): accents, a female variant, slow and fast speech.
ESPEAK_VOICES = [("en-us", 160), ("en-gb+f3", 140), ("en-gb-scotland", 190), ("en-us+m3", 210)]
PIPER_VOICES = ["en_US-ljspeech-medium", "en_US-john-medium", "en_GB-cori-high"]
SNRS_DB = [20, 10, 5]
NOISY_EVERY = 5  # every fifth sentence clip is also mixed with noise
LONG_SECONDS = 600
SENTENCE_PAUSE = 0.5
# Pauses after each passage of the long file, in turn; one very long pause halfway.
PASSAGE_PAUSES = [1.5, 3.0, 1.0, 6.0, 2.0, 12.0]
LONG_PAUSE = 40.0
NONSPEECH_SECONDS = 60


def read_passages():
    passages, current = [], []
    for line in (HERE / "passages.txt").read_text(encoding="utf-8").splitlines():
        if line.startswith("#"):
            continue
        if line.strip():
            current.append(line.strip())
        elif current:
            passages.append(current)
            current = []
    if current:
        passages.append(current)
    return passages


def read_languages():
    clips = []
    for line in (HERE / "languages.txt").read_text(encoding="utf-8").splitlines():
        if line and not line.startswith("#"):
            code, voice, text = line.split("\t")
            clips.append((code, voice, text))
    return clips


def resample(samples, rate):
    """Float samples at `rate` to 16 kHz through sox, without dither, so the result is repeatable."""
    if rate == RATE:
        return samples
    command = ["sox", "-D", "-t", "f32", "-r", str(rate), "-c", "1", "-", "-t", "f32", "-r", str(RATE), "-"]
    result = subprocess.run(command, input=samples.astype("<f4").tobytes(), capture_output=True, check=True)
    return np.frombuffer(result.stdout, dtype="<f4").astype(np.float32)


def read_wave(path):
    with wave.open(str(path), "rb") as file:
        frames = file.readframes(file.getnframes())
        return np.frombuffer(frames, dtype="<i2").astype(np.float32) / 32768, file.getframerate()


def write_wave(path, samples):
    path.parent.mkdir(parents=True, exist_ok=True)
    pcm = np.clip(np.round(samples * 32767), -32768, 32767).astype("<i2")
    with wave.open(str(path), "wb") as file:
        file.setnchannels(1)
        file.setsampwidth(2)
        file.setframerate(RATE)
        file.writeframes(pcm.tobytes())


def trim(samples):
    """Cuts the voices' own leading and trailing silence: 10 ms frames 40 dB under the loudest."""
    frame = RATE // 100
    count = len(samples) // frame
    energy = np.sqrt(np.mean(samples[: count * frame].reshape(count, frame) ** 2, axis=1))
    active = np.nonzero(energy > energy.max() * 0.01)[0]
    return samples[active[0] * frame : (active[-1] + 1) * frame]


def espeak(text, voice, wpm):
    with tempfile.NamedTemporaryFile(suffix=".wav") as file:
        subprocess.run(["espeak-ng", "-v", voice, "-s", str(wpm), "-w", file.name, text], check=True)
        samples, rate = read_wave(file.name)
    return trim(resample(samples, rate))


class PiperSpeaker:
    def __init__(self, folder, name, threads):
        options = onnxruntime.SessionOptions()
        options.intra_op_num_threads = threads
        options.inter_op_num_threads = 1
        config = json.loads((folder / f"{name}.onnx.json").read_text(encoding="utf-8"))
        session = onnxruntime.InferenceSession(str(folder / f"{name}.onnx"), sess_options=options,
                                               providers=["CPUExecutionProvider"])
        self.voice = PiperVoice(config=PiperConfig.from_dict(config), session=session)
        # Without the model's noise the same text gives the same samples on every run.
        self.config = SynthesisConfig(noise_scale=0.0, noise_w_scale=0.0)

    def __call__(self, text):
        chunks = list(self.voice.synthesize(text, syn_config=self.config))
        samples = np.concatenate([chunk.audio_float_array for chunk in chunks])
        return trim(resample(samples, chunks[0].sample_rate))


def pink_noise(count, generator):
    """Noise whose power falls by 3 dB an octave: white noise shaped by 1/sqrt(f)."""
    spectrum = np.fft.rfft(generator.standard_normal(count))
    frequencies = np.fft.rfftfreq(count)
    frequencies[0] = frequencies[1]
    noise = np.fft.irfft(spectrum / np.sqrt(frequencies), count)
    return noise / np.sqrt(np.mean(noise**2))


def over_noise(speech, snr_db, seed):
    noise = pink_noise(len(speech), np.random.default_rng(seed))
    speech_power = np.mean(speech**2)
    mixed = speech + noise * np.sqrt(speech_power / 10 ** (snr_db / 10))
    return mixed * min(1.0, 0.9 / np.abs(mixed).max())


def nonspeech_signals():
    count = NONSPEECH_SECONDS * RATE
    time = np.arange(count) / RATE
    generator = np.random.default_rng(7)
    chords = np.zeros(count)
    # A major chord a second and a half, rising through the scale, each with a soft attack and decay.
    roots = [261.63, 293.66, 329.63, 349.23, 392.0, 440.0, 493.88]
    span = int(1.5 * RATE)
    for start in range(0, count, span):
        root = roots[(start // span) % len(roots)]
        local = np.arange(min(span, count - start)) / RATE
        envelope = np.minimum(1, local / 0.05) * np.exp(-local * 1.5)
        for ratio in (1, 1.25, 1.5):
            chords[start : start + len(local)] += envelope * np.sin(2 * np.pi * root * ratio * local)
    return {
        "white noise": 0.1 * generator.standard_normal(count).clip(-8, 8),
        "pink noise": 0.1 * pink_noise(count, generator),
        "tone 440 Hz": 0.3 * np.sin(2 * np.pi * 440 * time),
        "chords": 0.25 * chords / np.abs(chords).max(),
        "silence": np.zeros(count),
    }


def long_recording(passages, speakers):
    """Passages in turn by the Piper voices until ten minutes, with the pause after each known."""
    pieces, phrases, samples = [], [], 0
    long_pause_given = False
    for index, passage in enumerate(passages):
        if samples >= LONG_SECONDS * RATE:
            break
        speaker = speakers[index % len(speakers)]
        for number, sentence in enumerate(passage):
            audio = speaker(sentence)
            phrases.append({"start": samples / RATE, "end": (samples + len(audio)) / RATE, "text": sentence})
            pause = SENTENCE_PAUSE if number + 1 < len(passage) else PASSAGE_PAUSES[index % len(PASSAGE_PAUSES)]
            if number + 1 == len(passage) and not long_pause_given and samples >= LONG_SECONDS * RATE / 2:
                pause, long_pause_given = LONG_PAUSE, True
            pieces += [audio, np.zeros(int(round(pause * RATE)))]
            samples += len(audio) + len(pieces[-1])
    return np.concatenate(pieces), phrases


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--voices", type=Path, required=True, help="folder of the Piper voice files")
    parser.add_argument("--out", type=Path, required=True, help="folder to write the set into")
    parser.add_argument("--threads", type=int, default=2, help="threads of the neural voices")
    arguments = parser.parse_args()
    out = arguments.out
    passages = read_passages()
    sentences = [sentence for passage in passages for sentence in passage]
    piper = [PiperSpeaker(arguments.voices, name, arguments.threads) for name in PIPER_VOICES]
    items = []

    def add(kind, relative, samples, **facts):
        write_wave(out / relative, samples)
        items.append({"set": kind, "file": relative, "seconds": round(len(samples) / RATE, 3), **facts})

    # Each sentence twice: by an espeak-ng voice and by a Piper voice, in turn.
    for index, sentence in enumerate(sentences):
        voice, wpm = ESPEAK_VOICES[index % len(ESPEAK_VOICES)]
        name = PIPER_VOICES[index % len(PIPER_VOICES)]
        clips = [(f"espeak-ng {voice} {wpm}", espeak(sentence, voice, wpm)), (name, piper[index % len(piper)](sentence))]
        for number, (speaker, audio) in enumerate(clips):
            stem = f"{index:03d}-{speaker.replace(' ', '-').replace('+', '-')}"
            add("sentence", f"sentences/{stem}.wav", audio, text=sentence, voice=speaker, language="en")
            if index % NOISY_EVERY == 0:
                for snr in SNRS_DB:
                    noisy = over_noise(audio, snr, seed=index * 10 + number)
                    add("noisy", f"noisy/{stem}-{snr}dB.wav", noisy, text=sentence, voice=speaker, language="en", snr_db=snr)
    print(f"speechset: {len(sentences)} sentences spoken", flush=True)

    recording, phrases = long_recording(passages, piper)
    add("long", "long/passages.wav", recording, text=" ".join(p["text"] for p in phrases), language="en", phrases=phrases)
    print(f"speechset: long recording of {len(recording) / RATE:.0f} s", flush=True)

    for index, (code, voice, text) in enumerate(read_languages()):
        add("language", f"languages/{index:02d}-{code}.wav", espeak(text, voice, 160), text=text, voice=f"espeak-ng {voice}", language=code)

    for name, samples in nonspeech_signals().items():
        add("nonspeech", f"nonspeech/{name.replace(' ', '-')}.wav", samples, signal=name, text="")

    (out / "manifest.json").write_text(json.dumps({"sampleRate": RATE, "items": items}, ensure_ascii=False, indent=1), encoding="utf-8")
    print(f"speechset: {len(items)} files in {out}", flush=True)


if __name__ == "__main__":
    main()
