#!/usr/bin/python3
"""Beam search over whole windows with the NumPy reference: the token sequences the engine's search
must produce on the golden model folders.

Usage: beam_decode.py MULTILINGUAL_FOLDER ENGLISH_FOLDER EAGER_END_FOLDER OUT_JSON

The prompt, prefill, forced prompt positions, logits filters and end conditions are the greedy
reference's (greedy_decode.py). From the last prompt token on, B live sequences, all starting from the
prompt, each propose their B + 1 most probable tokens scored by the sequence's summed log probability
plus the token's. Going down the proposals in score order, one ending in the end token is set aside,
any other becomes live, up to B live ones. The step's finished ones join the candidates in score order
while there are fewer than max_candidates = int(B * patience) (truncated, as the engine's sampler
counts them). Decoding ends with max_candidates candidates or at the sample length; with fewer than B
candidates, the best live sequences join (closed with the end token at log probability 0) until there
are B. The result is the candidate with the highest sum / length (sampled tokens, end token not
counted; a sequence of none counts one), or sum / ((5 + length) / 6) ** length_penalty.

A case whose ranking decisions (the proposals around the B-th live one, the best two candidates) are
closer than the runtime's accumulated rounding could flip is refused rather than written.
"""

import json
import math
import sys
from pathlib import Path

import numpy as np

import greedy_decode as greedy
import whisper_reference as reference

# The runtime rounds its logits to half precision from single- rather than double-precision sums, so a
# log probability can differ from the reference's by a half-precision step of the logit (2^-8 between 4
# and 8). Two proposals of one sequence share its history; of two sequences, each step can differ.
SAFE_STEP_GAP = 0.004

# Sample lengths end each case before a decision the runtime's rounding could flip: the golden model's
# proposals are often within a few thousandths of each other.
CASES = [
    # name, folder, options
    ("beam 2 with timestamps", "multilingual", {"beamSize": 2, "sampleLength": 9}),
    ("beam 5 with timestamps", "multilingual", {"beamSize": 5, "sampleLength": 7}),
    ("beam 2 without timestamps", "multilingual", {"beamSize": 2, "withoutTimestamps": True, "sampleLength": 20}),
    ("beam 5 patience 2", "multilingual", {"beamSize": 5, "patience": 2.0, "sampleLength": 6}),
    ("beam 5 length penalty", "multilingual", {"beamSize": 5, "lengthPenalty": 1.0, "sampleLength": 7}),
    ("beam 2 forced prompt", "multilingual", {"beamSize": 2, "usePrefillCache": False, "sampleLength": 9}),
    # One sequence samples the end token at step 8 of 11; the live ones go on, another ends at the last
    # step and the sample length closes the best live one, and the first one to end has the best average.
    ("beam 3 an early end wins", "multilingual-eager-end",
     {"beamSize": 3, "prefixTokens": [18453, 3496], "sampleLength": 16}),
]


def sampled_length(tokens, prompt_length, end):
    length = len(tokens) - prompt_length
    return max(length - (1 if tokens and tokens[-1] == end else 0), 0)


def score(candidate, prompt_length, end, length_penalty):
    length = sampled_length(candidate["tokens"], prompt_length, end)
    if length_penalty is None:
        return candidate["sum"] / max(length, 1)
    return candidate["sum"] / (((5 + length) / 6) ** length_penalty)


def decode(model, decoder, vocabulary, multilingual, options):
    beam = options["beamSize"]
    max_candidates = int(np.float32(beam) * np.float32(options.get("patience", 1.0)))
    length_penalty = options.get("lengthPenalty")
    prompt, prefilled, key_cache, value_cache, update, padding = greedy.prepared_prompt(model, vocabulary,
                                                                                       multilingual, options)
    step_limit = min(options.get("sampleLength", 224), greedy.TOKEN_INDEX_LIMIT)
    sot = prompt.index(vocabulary.start_of_transcript) if vocabulary.start_of_transcript in prompt else 0
    stamps_in_prompt = [i for i, t in enumerate(prompt) if t >= vocabulary.time_begin and i > sot]
    sample_begin = stamps_in_prompt[0] if stamps_in_prompt else len(prompt)

    def filtered_logits(logits, seen, index):
        filtered = reference.half(logits).astype(np.float16)
        if not options.get("withoutTimestamps"):
            filtered, _, _ = greedy.timestamp_rules(filtered, seen, vocabulary, sample_begin, multilingual, None)
        return filtered

    # Forced prompt positions, one sequence.
    running = list(prompt)
    feed = prompt[-1]
    index = prefilled
    while index < min(len(prompt) - 1, step_limit):
        feed = running[index]
        logits, keys, values, _ = decoder.step(feed, index, key_cache, value_cache, update, padding)
        feed = int(np.argmax(filtered_logits(logits, running[: index + 1], index)))
        key_cache[0, :, 0, index] = reference.half(keys)
        value_cache[0, :, 0, index] = reference.half(values)
        padding[index + 1] = 0.0
        update[index] = 0
        update[index + 1] = 1
        index += 1
    if index == len(prompt) - 1 and running[index] >= vocabulary.time_begin and feed >= vocabulary.time_begin:
        running[index] = feed

    live = [{"tokens": running, "logProbs": [0.0] * len(running), "sum": 0.0, "keys": key_cache, "values": value_cache}]
    finished = []
    closest = math.inf
    steps = 0
    while index < step_limit and live:
        steps += 1
        proposals = []
        for parent, sequence in enumerate(live):
            logits, keys, values, _ = decoder.step(sequence["tokens"][-1], index, sequence["keys"],
                                                   sequence["values"], update, padding)
            sequence["keys"] = sequence["keys"].copy()
            sequence["values"] = sequence["values"].copy()
            sequence["keys"][0, :, 0, index] = reference.half(keys)
            sequence["values"][0, :, 0, index] = reference.half(values)
            logprobs = greedy.log_softmax32(filtered_logits(logits, sequence["tokens"], index)).astype(np.float64)
            open_tokens = np.flatnonzero(np.isfinite(logprobs))
            best = sorted(open_tokens, key=lambda t: (-logprobs[t], t))[: beam + 1]
            for token in best:
                proposals.append((sequence["sum"] + float(logprobs[token]), parent, int(token), float(logprobs[token])))
        proposals.sort(key=lambda p: -p[0])
        if len(live[0]["tokens"]) >= greedy.TOKEN_INDEX_LIMIT:
            break
        next_live, newly_finished = [], []
        for rank, (total, parent, token, logprob) in enumerate(proposals):
            if len(next_live) == beam:
                # The last one taken against the first one left: a swap would change what is kept.
                history = 1 if proposals[rank - 1][1] == parent else steps
                closest = min(closest, (proposals[rank - 1][0] - total) / (SAFE_STEP_GAP * history))
                break
            source = live[parent]
            child = {"tokens": source["tokens"] + [token], "logProbs": source["logProbs"] + [logprob], "sum": total,
                     "keys": source["keys"], "values": source["values"], "finishedItself": token == vocabulary.end}
            (newly_finished if token == vocabulary.end else next_live).append(child)
        kept = max(min(len(newly_finished), max_candidates - len(finished)), 0)
        if 0 < kept < len(newly_finished):
            gap = newly_finished[kept - 1]["sum"] - newly_finished[kept]["sum"]
            closest = min(closest, gap / (SAFE_STEP_GAP * steps))
        finished.extend(newly_finished[:kept])
        if len(finished) >= max_candidates or not next_live:
            live = next_live
            break
        live = next_live
        padding[index + 1] = 0.0
        update[index] = 0
        update[index + 1] = 1
        index += 1
    for sequence in sorted(live, key=lambda s: -s["sum"]):
        if len(finished) >= beam:
            break
        finished.append({"tokens": sequence["tokens"] + [vocabulary.end], "logProbs": sequence["logProbs"] + [0.0],
                         "sum": sequence["sum"], "finishedItself": False})
    scores = sorted((score(c, len(prompt), vocabulary.end, length_penalty) for c in finished), reverse=True)
    if len(scores) > 1:
        closest = min(closest, (scores[0] - scores[1]) / (SAFE_STEP_GAP * max(steps, 1)))
    chosen = max(finished, key=lambda c: score(c, len(prompt), vocabulary.end, length_penalty))
    tokens = chosen["tokens"]
    start = tokens.index(vocabulary.start_of_transcript) if vocabulary.start_of_transcript in tokens else 0
    end = tokens.index(vocabulary.end, start) + 1
    length = sampled_length(tokens, len(prompt), vocabulary.end)
    longest = max(sampled_length(c["tokens"], len(prompt), vocabulary.end) for c in finished)
    return {"prefilled": prefilled, "tokens": tokens[start:end], "avgLogProb": round(chosen["sum"] / (length + 1), 6),
            "candidates": len(finished), "chosenLength": length, "longestCandidate": longest,
            "chosenFinishedItself": chosen["finishedItself"]}, closest


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    folders = {"multilingual": sys.argv[1], "english": sys.argv[2], "multilingual-eager-end": sys.argv[3]}
    models = {name: reference.ModelFolder(folder) for name, folder in folders.items()}
    goldens = []
    for name, folder, options in CASES:
        model = models[folder]
        multilingual = bool(model.manifests["TextDecoderContextPrefill"]["hyperParameters"]["is_multilingual"])
        decoder = reference.Decoder(model, greedy.encoder_output(model.hyper("TextDecoder", "d_model")))
        decoded, closest = decode(model, decoder, greedy.Vocabulary(folders[folder]), multilingual, options)
        print(f"{name}: {len(decoded['tokens'])} tokens, {decoded['candidates']} candidates, chosen length "
              f"{decoded['chosenLength']} of up to {decoded['longestCandidate']}"
              f"{' (finished itself)' if decoded['chosenFinishedItself'] else ''}, closest decision {closest:.2f} x safe gap")
        if closest < 1.0:
            sys.exit(f"{name}: a ranking decision is closer than the runtime's rounding could flip")
        goldens.append({"name": name, "model": folder, "options": options, **decoded})
    Path(sys.argv[4]).write_text(json.dumps(goldens, indent=1) + "\n")


if __name__ == "__main__":
    main()
