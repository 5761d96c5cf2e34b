#!/usr/bin/python3
"""Greedy decoding of whole windows with the NumPy reference: the token sequences the engine's
decoding loop must produce on the golden model folders.

Usage: greedy_decode.py MULTILINGUAL_FOLDER ENGLISH_FOLDER OUT_JSON

The loop mirrors the engine's: prompt construction, prefill (or forcing the prompt from position 0),
one cached decoder step per position, the timestamp rules (the prompt's timestamp slot counted as the
first sampled token, the maximum initial timestamp at the first sampled position) with the
timestamp-dominance test in half precision, argmax sampling, the end conditions and the cut from the
start of transcript to the end token. Each golden also holds the no-speech probability at the start-of-
transcript position (one extra decoder call there when the prompt was prefilled) and, for every step,
the tokens the timestamp rules suppressed apart from the dominance test, as [begin, end) ranges. The encoder output is a formula both sides evaluate exactly (encoder_output below), so a golden
tests the decoder and the loop alone.

Every step records how close the decision was (the gap between the two best logits, and between the
two sides of the dominance test). A case whose decisions are closer than the runtime's rounding could
flip is refused rather than written.
"""

import json
import math
import sys
from pathlib import Path

import numpy as np

import whisper_reference as reference

TOKEN_INDEX_LIMIT = 223
# Below 1.5 half-precision steps of the best logit, a rounding difference between runtime and
# reference could change the argmax; the dominance test compares half-precision log probabilities,
# and a margin below this could flip.
SAFE_LOGIT_STEPS = 1.5
SAFE_DOMINANCE_GAP = 0.02

CASES = [
    # name, folder ("multilingual" | "english"), options
    ("prefill with timestamps", "multilingual", {"language": "ja"}),
    ("forced prompt with timestamps", "multilingual", {"usePrefillCache": False, "sampleLength": 19}),
    ("prefill without timestamps", "multilingual", {"withoutTimestamps": True}),
    ("previous text prompt", "multilingual", {"promptTokens": [1000, 50364, 2000, 3000], "sampleLength": 19}),
    ("translate to German with a prefix", "multilingual",
     {"language": "de", "task": "translate", "prefixTokens": [440, 50257, 1029], "sampleLength": 38}),
    ("first token threshold", "multilingual", {"firstTokenLogProbThreshold": -1.5}),
    ("short sample length", "multilingual", {"sampleLength": 6}),
    ("english-only prefill", "english", {"sampleLength": 13}),
    ("forced prompt with a maximum initial timestamp", "multilingual",
     {"usePrefillCache": False, "maxInitialTimestamp": 0.1, "sampleLength": 12}),
    ("english-only forced prompt", "english", {"usePrefillCache": False, "sampleLength": 12}),
]


def encoder_output(width):
    """[1, width, 1, 1500] half-precision values of a fixed formula, evaluated in double precision."""
    channels = np.arange(width, dtype=np.float64)[:, None]
    frames = np.arange(1500, dtype=np.float64)[None, :]
    values = 0.8 * np.sin(0.37 * channels + 0.011 * frames * (1.0 + channels % 3)) + 0.2 * np.cos(0.05 * frames)
    return reference.half(values[None, :, None, :])


class Vocabulary:
    def __init__(self, folder):
        data = json.loads((Path(folder) / "tokenizer.json").read_text())
        self.ids = {entry["content"]: entry["id"] for entry in data["added_tokens"]}
        self.end = self.ids["<|endoftext|>"]
        self.special_begin = self.end
        self.start_of_transcript = self.ids["<|startoftranscript|>"]
        self.start_of_previous = self.ids["<|startofprev|>"]
        self.no_timestamps = self.ids["<|notimestamps|>"]
        self.time_begin = self.ids["<|0.00|>"]
        self.transcribe = self.ids["<|transcribe|>"]
        self.translate = self.ids["<|translate|>"]
        self.english = self.ids["<|en|>"]
        self.no_speech = self.ids.get("<|nospeech|>", self.ids.get("<|nocaptions|>"))


def prompt_of(vocabulary, multilingual, options):
    language = vocabulary.english
    task = vocabulary.transcribe
    prompt = [vocabulary.start_of_transcript]
    if multilingual:
        language = vocabulary.ids.get("<|%s|>" % options.get("language", "en"), vocabulary.english)
        task = vocabulary.translate if options.get("task") == "translate" else vocabulary.transcribe
        prompt += [language, task]
    prompt.append(vocabulary.no_timestamps if options.get("withoutTimestamps") else vocabulary.time_begin)
    if "promptTokens" in options:
        # An earlier window's timestamps stay in its text; other special tokens go.
        kept = [t for t in options["promptTokens"][-111:]
                if t < vocabulary.special_begin or t >= vocabulary.time_begin]
        prompt = [vocabulary.start_of_previous] + kept + prompt
    if "prefixTokens" in options:
        prompt += [t for t in options["prefixTokens"][-112:] if t < vocabulary.special_begin]
    return prompt, language, task


def log_softmax32(logits16):
    x = logits16.astype(np.float32)
    maximum = x.max()
    return x - (maximum + np.log(np.sum(np.exp(x - maximum), dtype=np.float32)))


def dominance(logits16, time_begin):
    """The timestamp-dominance test in half precision; returns (decision, margin)."""
    logprobs = log_softmax32(logits16).astype(np.float16).astype(np.float32)
    timestamps = logprobs[time_begin:]
    top = timestamps.max()
    if top == -np.inf:
        return False, math.inf
    timestamp_logprob = np.float32(np.float16(top + np.log(np.sum(np.exp(timestamps - top), dtype=np.float32))))
    text = logprobs[:time_begin].max()
    return bool(timestamp_logprob > text), abs(float(timestamp_logprob) - float(text))


def suppressed_ranges(logits16):
    """The suppressed tokens as sorted [begin, end) ranges."""
    closed = np.isneginf(logits16.astype(np.float32))
    edges = np.flatnonzero(np.diff(np.concatenate(([False], closed, [False])).astype(np.int8)))
    return [[int(begin), int(end)] for begin, end in zip(edges[0::2], edges[1::2])]


def timestamp_rules(logits16, tokens, vocabulary, sample_begin, multilingual, max_initial_index):
    """Returns the filtered logits, the ranges suppressed before the dominance test (None when the
    rules did not apply) and the dominance margin (inf when the test did not run)."""
    logits16 = logits16.copy()
    begin = sample_begin
    if multilingual:
        sot = tokens.index(vocabulary.start_of_transcript) if vocabulary.start_of_transcript in tokens else 0
        head = tokens[sot:sot + 3]
        task_positions = [sot + i for i, t in enumerate(head) if t in (vocabulary.transcribe, vocabulary.translate)]
        if not task_positions:
            return logits16, None, math.inf
        begin = max(sample_begin, task_positions[0] + 1)
    if len(tokens) < begin:
        return logits16, None, math.inf
    T = vocabulary.time_begin
    rules = np.zeros(len(logits16), dtype=bool)
    rules[vocabulary.no_timestamps] = True
    if len(tokens) > begin:
        sampled = tokens[begin:]
        last = sampled[-1] >= T
        penultimate = len(sampled) < 2 or sampled[-2] >= T
        if last:
            if penultimate:
                rules[T:] = True
            else:
                rules[: vocabulary.end] = True
        stamps = [t for t in sampled if t >= T]
        if stamps:
            limit = stamps[-1] if (last and not penultimate) else stamps[-1] + 1
            rules[T:limit] = True
    elif max_initial_index is not None:
        rules[T + min(max(max_initial_index, 0), len(logits16)) + 1:] = True
    logits16[rules] = -np.inf
    ranges = suppressed_ranges(np.where(rules, -np.inf, 0.0))
    decision, margin = dominance(logits16, T)
    if decision:
        logits16[:T] = -np.inf
    return logits16, ranges, margin


def no_speech_probability(logits, vocabulary):
    if vocabulary.no_speech is None:
        return 0.0
    x = reference.half(logits).astype(np.float32)
    x = np.exp(x - x.max())
    return float(x[vocabulary.no_speech] / np.sum(x, dtype=np.float32))


def argmax_closeness(logits, filtered16):
    """Gap between the two best open tokens in the reference's unrounded logits, in units of the safe
    gap."""
    open_logits = np.where(np.isneginf(filtered16.astype(np.float64)), -np.inf, logits)
    best_two = np.sort(open_logits)[-2:]
    if not np.isfinite(best_two[0]):
        return math.inf
    half_step = float(np.spacing(np.float16(abs(best_two[1]))))
    return float(best_two[1] - best_two[0]) / (SAFE_LOGIT_STEPS * half_step)


def prepared_prompt(model, vocabulary, multilingual, options):
    """The prompt and the state before its first decoder call: the caches (prefilled unless the options
    force the prompt) and the update and padding masks."""
    prompt, language, task = prompt_of(vocabulary, multilingual, options)
    width = model.hyper("TextDecoder", "d_model") * model.hyper("TextDecoder", "decoder_layers")
    key_cache = np.zeros((1, width, 1, reference.CACHE_LENGTH))
    value_cache = np.zeros_like(key_cache)
    update = np.zeros(reference.CACHE_LENGTH, dtype=np.int32)
    padding = np.full(reference.CACHE_LENGTH, reference.MASKED)
    prefilled = 0
    if options.get("usePrefillCache", True) and "promptTokens" not in options:
        keys, values = reference.prefill_caches(model, 1 if task != vocabulary.transcribe else 0, language)
        prefilled = keys.shape[3]
        key_cache[..., :prefilled] = keys
        value_cache[..., :prefilled] = values
    padding[: prefilled + 1] = 0.0
    update[prefilled] = 1
    return prompt, prefilled, key_cache, value_cache, update, padding


def decode(model, decoder, vocabulary, multilingual, options):
    prompt, prefilled, key_cache, value_cache, update, padding = prepared_prompt(model, vocabulary, multilingual,
                                                                                options)

    threshold = options.get("firstTokenLogProbThreshold")
    step_limit = min(options.get("sampleLength", 224), TOKEN_INDEX_LIMIT)
    max_initial = options.get("maxInitialTimestamp")
    max_initial_index = None if max_initial is None else int(np.float32(max_initial) / np.float32(0.02))
    sot = prompt.index(vocabulary.start_of_transcript) if vocabulary.start_of_transcript in prompt else 0
    stamps_in_prompt = [i for i, t in enumerate(prompt) if t >= vocabulary.time_begin and i > sot]
    sample_begin = stamps_in_prompt[0] if stamps_in_prompt else len(prompt)
    no_speech = 0.0
    if sot < prefilled < step_limit:
        probe_update = np.zeros(reference.CACHE_LENGTH, dtype=np.int32)
        probe_update[sot] = 1
        probe_padding = np.full(reference.CACHE_LENGTH, reference.MASKED)
        probe_padding[: sot + 1] = 0.0
        logits, _, _, _ = decoder.step(vocabulary.start_of_transcript, sot, key_cache, value_cache, probe_update,
                                       probe_padding)
        no_speech = no_speech_probability(logits, vocabulary)
    masks = []
    running = list(prompt)
    logprobs = [0.0] * len(prompt)
    feed = prompt[-1]
    closest = math.inf
    first_unsafe = None
    for index in range(prefilled, step_limit):
        if index < len(prompt):
            if index == len(prompt) - 1 and running[index] >= vocabulary.time_begin and feed >= vocabulary.time_begin:
                running[index] = feed
            else:
                feed = running[index]
        logits, keys, values, _ = decoder.step(feed, index, key_cache, value_cache, update, padding)
        if index == sot:
            no_speech = no_speech_probability(logits, vocabulary)
        filtered = reference.half(logits).astype(np.float16)
        dominance_margin = math.inf
        if not options.get("withoutTimestamps"):
            seen = running[: index + 1]
            filtered, ranges, dominance_margin = timestamp_rules(filtered, seen, vocabulary, sample_begin,
                                                                 multilingual, max_initial_index)
            if ranges is not None:
                masks.append({"position": index, "suppressed": ranges})
        feed = int(np.argmax(filtered))
        logprob = float(log_softmax32(filtered)[feed])
        closeness = min(argmax_closeness(logits, filtered), dominance_margin / SAFE_DOMINANCE_GAP)
        # Predictions at prompt positions before the last two are discarded whatever they are.
        if index >= len(prompt) - 2:
            closest = min(closest, closeness)
        if closest < 1.0 and first_unsafe is None:
            first_unsafe = index
        first_too_low = index == prefilled and threshold is not None and logprob < threshold
        if feed == vocabulary.end or len(running) >= TOKEN_INDEX_LIMIT or first_too_low:
            break
        if index >= len(prompt) - 1:
            running.append(feed)
            logprobs.append(logprob)
        key_cache[0, :, 0, index] = reference.half(keys)
        value_cache[0, :, 0, index] = reference.half(values)
        padding[index + 1] = 0.0
        update[index] = 0
        update[index + 1] = 1

    seen_tokens = list(running)
    if running[-1] != vocabulary.end:
        running.append(vocabulary.end)
        logprobs.append(0.0)
    start = running.index(vocabulary.start_of_transcript) if vocabulary.start_of_transcript in running else 0
    end = running.index(vocabulary.end, start) + 1
    return {"prefilled": prefilled, "tokens": running[start:end], "logProbs": [round(p, 6) for p in logprobs[start:end]],
            "noSpeechProb": round(no_speech, 7), "timestampSampleBegin": sample_begin, "runningTokens": seen_tokens,
            "timestampMasks": masks}, closest, first_unsafe


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    folders = {"multilingual": sys.argv[1], "english": sys.argv[2]}
    models = {name: reference.ModelFolder(folder) for name, folder in folders.items()}
    goldens = []
    for name, folder, options in CASES:
        model = models[folder]
        multilingual = bool(model.manifests["TextDecoderContextPrefill"]["hyperParameters"]["is_multilingual"])
        decoder = reference.Decoder(model, encoder_output(model.hyper("TextDecoder", "d_model")))
        decoded, closest, first_unsafe = decode(model, decoder, Vocabulary(folders[folder]), multilingual, options)
        print(f"{name}: {len(decoded['tokens'])} tokens, prefilled {decoded['prefilled']}, "
              f"no-speech probability {decoded['noSpeechProb']:.3g}, closest decision {closest:.2f} x safe gap")
        if first_unsafe is not None:
            sys.exit(f"{name}: the decision at position {first_unsafe} is closer than the runtime's rounding could "
                     f"flip; end the case before it (sampleLength {first_unsafe})")
        goldens.append({"name": name, "model": folder, "options": options, **decoded})
    Path(sys.argv[3]).write_text(json.dumps(goldens, indent=1) + "\n")


if __name__ == "__main__":
    main()
