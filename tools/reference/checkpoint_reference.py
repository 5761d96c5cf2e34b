#!/usr/bin/python3
"""The NumPy reference on a real Whisper checkpoint (the Hugging Face layout) and real audio.

Usage: checkpoint_reference.py CHECKPOINT SAMPLES OUT_DIR [--language CODE]

SAMPLES holds up to 30 s of 16 kHz mono audio as little-endian float32. Writes into OUT_DIR, as
gzip-compressed .npy files of half-precision values: mel (the window's log-mel features),
encoder_output, and prompt_logits (one row per position of the exact prompt, each step fed the cache
of the steps before it); and greedy.json, the greedy decode of the window with timestamps (its
tokens, the no-speech probability, and how many leading tokens were decided by more than the
runtime's rounding could flip).

The weights are the checkpoint's as published, the arithmetic double precision.
"""

import argparse
import gzip
import io
import json
from pathlib import Path

import numpy as np

import greedy_decode
import make_goldens
import whisper_reference as reference


class Checkpoint:
    """A checkpoint read as whisper_reference reads a model folder."""

    def __init__(self, folder):
        folder = Path(folder)
        self.config = json.loads((folder / "config.json").read_text())
        generation = json.loads((folder / "generation_config.json").read_text())
        self.encoder = self.decoder = reference.read_safetensors(folder / "model.safetensors")
        self.alignment_heads = [tuple(pair) for pair in generation.get("alignment_heads", [])]
        self.multilingual = self.config["vocab_size"] >= 51865

    def hyper(self, _model, key):
        return self.config[key]


def save(directory, name, values):
    buffer = io.BytesIO()
    np.save(buffer, np.ascontiguousarray(values, dtype=np.float16))
    (directory / f"{name}.npy.gz").write_bytes(gzip.compress(buffer.getvalue(), compresslevel=1, mtime=0))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("checkpoint")
    parser.add_argument("samples")
    parser.add_argument("out")
    parser.add_argument("--language", default="en")
    arguments = parser.parse_args()
    out = Path(arguments.out)
    out.mkdir(parents=True, exist_ok=True)

    model = Checkpoint(arguments.checkpoint)
    samples = np.fromfile(arguments.samples, dtype="<f4").astype(np.float64)
    if samples.size > reference.WINDOW_SAMPLES:
        raise SystemExit(f"{arguments.samples}: more than 30 s of samples")
    window = np.pad(samples, (0, reference.WINDOW_SAMPLES - samples.size))

    mel = reference.log_mel_spectrogram(window, model.config["num_mel_bins"])
    save(out, "mel", mel[None, :, None, :])
    encoder_output = reference.encode(model, mel)
    save(out, "encoder_output", encoder_output)

    vocabulary = greedy_decode.Vocabulary(arguments.checkpoint)
    options = {"usePrefillCache": False, "language": arguments.language}
    prompt, _, _ = greedy_decode.prompt_of(vocabulary, model.multilingual, options)
    decoder = reference.Decoder(model, encoder_output)
    width = model.config["d_model"] * model.config["decoder_layers"]
    steps = make_goldens.step_through(decoder, prompt, width)
    save(out, "prompt_logits", np.stack([logits for logits, _, _, _ in steps]))

    decoded, _, first_unsafe = greedy_decode.decode(model, decoder, vocabulary, model.multilingual, options)
    tokens = decoded["tokens"]
    # The decision at step n gives token n + 1 (the start of transcript is token 0).
    safe_tokens = len(tokens) if first_unsafe is None else min(first_unsafe + 1, len(tokens))
    greedy = {"prompt": prompt, "tokens": tokens, "noSpeechProb": decoded["noSpeechProb"], "safeTokens": safe_tokens}
    (out / "greedy.json").write_text(json.dumps(greedy) + "\n")


if __name__ == "__main__":
    main()
