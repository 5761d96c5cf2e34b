#!/usr/bin/python3
"""Writes the golden outputs of the golden model folders (see make-golden-model-folder).

Usage: make_goldens.py MULTILINGUAL_FOLDER ENGLISH_FOLDER OUT_DIR

Each golden is a gzip-compressed .npy file. Half-precision outputs are stored as float16, exactly as
the models return them; token lists as int32.
"""

import gzip
import io
import sys
from pathlib import Path

import numpy as np

import whisper_reference as reference

# Prompt and text tokens of the multilingual vocabulary: start of transcript, <|en|>, <|transcribe|>,
# <|0.00|>, then text with one token repeated so that two positions share a token.
DECODER_TOKENS = [50258, 50259, 50359, 50364, 1000, 2000, 1000]
# Prefill cases (task, language): transcribe English, translate German.
PREFILL_CASES = [(0, 50259), (1, 50261)]
# The English-only model's prompt: start of transcript alone is prefilled, <|notimestamps|> follows.
ENGLISH_NEXT_TOKEN = 50362
MULTILINGUAL_NEXT_TOKEN = 50364


def golden_signal():
    """0.75 s of two triangle waves and noise, then silence. Every sample is a multiple of 2^-20, so
    the float32 the runtime gets is exact; the runtime's test builds the same signal."""
    audio = np.zeros(reference.WINDOW_SAMPLES)
    state = 0x853C49E6748FEA9B
    for n in range(12000):
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        noise = ((state >> 33) % (1 << 16)) - (1 << 15)
        slow = abs((n % 64) - 32) - 16
        fast = abs((n % 16) - 8) - 4
        audio[n] = (slow * (1 << 16) + fast * (1 << 15) + noise) / (1 << 20)
    return audio


def logits_subset(logits):
    """Every fifth token and the last 64 (where vectorised kernels have their tails)."""
    vocabulary = logits.shape[-1]
    ids = np.arange(vocabulary)
    keep = (ids % 5 == 0) | (ids >= vocabulary - 64)
    return logits[..., keep]


def save(directory, name, values, dtype):
    buffer = io.BytesIO()
    np.save(buffer, np.ascontiguousarray(values, dtype=dtype))
    (directory / f"{name}.npy.gz").write_bytes(gzip.compress(buffer.getvalue(), compresslevel=9, mtime=0))


def initial_masks():
    update = np.zeros(reference.CACHE_LENGTH, dtype=np.int32)
    padding = np.full(reference.CACHE_LENGTH, reference.MASKED)
    return update, padding


def step_through(decoder, tokens, width):
    """Forces the tokens through the decoder one cached step at a time, as the decoding loop does."""
    key_cache = np.zeros((1, width, 1, reference.CACHE_LENGTH))
    value_cache = np.zeros_like(key_cache)
    update, padding = initial_masks()
    outputs = []
    for position, token in enumerate(tokens):
        update[:] = 0
        update[position] = 1
        padding[position] = 0.0
        logits, keys, values, alignment = decoder.step(token, position, key_cache, value_cache, update, padding)
        key_cache[0, :, 0, position] = reference.half(keys)
        value_cache[0, :, 0, position] = reference.half(values)
        outputs.append((logits, keys, values, alignment))
    return outputs


def step_after_prefill(decoder, prefill_keys, prefill_values, token):
    """One decoder step right after the prefill: the prefilled positions in the cache, the step at n."""
    prefilled = prefill_keys.shape[3]
    key_cache = np.zeros((1, prefill_keys.shape[1], 1, reference.CACHE_LENGTH))
    value_cache = np.zeros_like(key_cache)
    key_cache[..., :prefilled] = prefill_keys
    value_cache[..., :prefilled] = prefill_values
    update, padding = initial_masks()
    update[prefilled] = 1
    padding[: prefilled + 1] = 0.0
    return decoder.step(token, prefilled, key_cache, value_cache, update, padding)


def check_steps_match_full_pass(decoder, tokens, full):
    """The cached steps must reproduce the full causal pass up to the half-precision cache entries."""
    logits, keys, values, alignment = full
    layers, positions, width = keys.shape
    for position, (step_logits, step_keys, step_values, step_alignment) in enumerate(
        step_through(decoder, tokens, layers * width)
    ):
        # The steps read earlier positions from a half-precision cache; the full pass does not.
        assert np.abs(step_keys - keys[:, position].reshape(-1)).max() < 1e-4, position
        assert np.abs(step_values - values[:, position].reshape(-1)).max() < 1e-4, position
        assert np.abs(step_logits - logits[position]).max() < 2e-4, position
        assert np.abs(step_alignment - alignment[position]).max() < 1e-6, position


def multilingual_goldens(folder, out):
    model = reference.ModelFolder(folder)
    signal = golden_signal()
    mel = reference.log_mel_spectrogram(signal, 80)
    save(out, "mel80", mel[None, :, None, :], np.float16)
    save(out, "mel128", reference.log_mel_spectrogram(signal, 128)[None, :, None, :], np.float16)

    encoder_output = reference.encode(model, mel)
    save(out, "encoder_output", encoder_output, np.float16)

    decoder = reference.Decoder(model, encoder_output)
    full = decoder.full_pass(DECODER_TOKENS)
    check_steps_match_full_pass(decoder, DECODER_TOKENS, full)
    logits, keys, values, alignment = full
    layers, positions, width = keys.shape
    save(out, "decoder_tokens", DECODER_TOKENS, np.int32)
    save(out, "decoder_logits_subset", logits_subset(logits), np.float16)
    save(out, "decoder_key_updates", keys.transpose(1, 0, 2).reshape(positions, layers * width), np.float16)
    save(out, "decoder_value_updates", values.transpose(1, 0, 2).reshape(positions, layers * width), np.float16)
    save(out, "decoder_alignment", alignment, np.float16)

    for task, language in PREFILL_CASES:
        prefill_keys, prefill_values = reference.prefill_caches(model, task, language)
        save(out, f"prefill_keys_task{task}_language{language}", prefill_keys, np.float16)
        save(out, f"prefill_values_task{task}_language{language}", prefill_values, np.float16)
    prefill_keys, prefill_values = reference.prefill_caches(model, *PREFILL_CASES[0])
    next_logits, _, _, _ = step_after_prefill(decoder, prefill_keys, prefill_values, MULTILINGUAL_NEXT_TOKEN)
    save(out, "after_prefill_logits_subset", logits_subset(next_logits), np.float16)
    return encoder_output


def english_goldens(folder, encoder_output, out):
    """The English-only model shares the encoder's weights (they depend on seed and name alone), so it
    decodes the multilingual golden's encoder output."""
    model = reference.ModelFolder(folder)
    prefill_keys, prefill_values = reference.prefill_caches(model, 0, 0)
    save(out, "english_prefill_keys", prefill_keys, np.float16)
    save(out, "english_prefill_values", prefill_values, np.float16)
    decoder = reference.Decoder(model, encoder_output)
    next_logits, _, _, _ = step_after_prefill(decoder, prefill_keys, prefill_values, ENGLISH_NEXT_TOKEN)
    save(out, "english_after_prefill_logits_subset", logits_subset(next_logits), np.float16)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    out = Path(sys.argv[3])
    out.mkdir(parents=True, exist_ok=True)
    encoder_output = multilingual_goldens(sys.argv[1], out)
    english_goldens(sys.argv[2], encoder_output, out)


if __name__ == "__main__":
    main()
