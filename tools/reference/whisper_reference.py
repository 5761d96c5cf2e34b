#!/usr/bin/python3
"""A plain NumPy Whisper forward pass over a model folder: the numerical reference of the runtime.

Everything is computed in double precision from the folder's weights. Only the values that cross a
model boundary are rounded to half precision, as the models hand them over (mel features, encoder
output, logits, cache entries, alignment weights), so that each stage can be checked on its own.
"""

import json
import math
import struct
from pathlib import Path

import numpy as np

SAMPLE_RATE = 16000
N_FFT = 400
HOP_LENGTH = 160
WINDOW_SAMPLES = 480000
MEL_FRAMES = WINDOW_SAMPLES // HOP_LENGTH
CACHE_LENGTH = 224
LAYER_NORM_EPSILON = 1e-5
MASKED = -10000.0

_SAFETENSORS_DTYPES = {"F16": np.float16, "F32": np.float32}


def read_safetensors(path):
    """Tensors of a safetensors file by name, widened to float64."""
    data = Path(path).read_bytes()
    (header_length,) = struct.unpack("<Q", data[:8])
    header = json.loads(data[8 : 8 + header_length])
    body = data[8 + header_length :]
    tensors = {}
    for name, entry in header.items():
        if name == "__metadata__":
            continue
        begin, end = entry["data_offsets"]
        values = np.frombuffer(body[begin:end], dtype=_SAFETENSORS_DTYPES[entry["dtype"]])
        tensors[name] = values.reshape(entry["shape"]).astype(np.float64)
    return tensors


class ModelFolder:
    """The manifests and weights of a model folder."""

    def __init__(self, folder):
        folder = Path(folder)
        self.manifests = {}
        for name in ("MelSpectrogram", "AudioEncoder", "TextDecoder", "TextDecoderContextPrefill"):
            manifest = folder / f"{name}.mlmodelc" / "model.json"
            if manifest.exists():
                self.manifests[name] = json.loads(manifest.read_text())
        self.encoder = read_safetensors(folder / "AudioEncoder.mlmodelc" / "weights.safetensors")
        self.decoder = read_safetensors(folder / "TextDecoder.mlmodelc" / "weights.safetensors")

    def hyper(self, model, key):
        return self.manifests[model]["hyperParameters"][key]

    @property
    def alignment_heads(self):
        return [tuple(pair) for pair in self.manifests["TextDecoder"].get("alignmentHeads", [])]


def half(values):
    """Rounds to half precision as a model output does, and back to float64 for further use."""
    return np.asarray(values, dtype=np.float64).astype(np.float16).astype(np.float64)


# Mel spectrogram -------------------------------------------------------------------------------


def _hertz_to_mel(hertz):
    linear_step = 200.0 / 3.0
    log_start = 1000.0
    log_step = math.log(6.4) / 27.0
    hertz = np.asarray(hertz, dtype=np.float64)
    mels = hertz / linear_step
    logarithmic = hertz >= log_start
    mels[logarithmic] = log_start / linear_step + np.log(hertz[logarithmic] / log_start) / log_step
    return mels


def _mel_to_hertz(mels):
    linear_step = 200.0 / 3.0
    log_start = 1000.0
    log_step = math.log(6.4) / 27.0
    log_start_mel = log_start / linear_step
    mels = np.asarray(mels, dtype=np.float64)
    hertz = mels * linear_step
    logarithmic = mels >= log_start_mel
    hertz[logarithmic] = log_start * np.exp(log_step * (mels[logarithmic] - log_start_mel))
    return hertz


def mel_filters(n_mels):
    """Slaney-style mel filter bank with Slaney area normalisation, n_mels x (N_FFT/2 + 1)."""
    frequencies = np.linspace(0.0, SAMPLE_RATE / 2, N_FFT // 2 + 1)
    edges_mel = np.linspace(_hertz_to_mel(np.array([0.0]))[0], _hertz_to_mel(np.array([SAMPLE_RATE / 2]))[0], n_mels + 2)
    edges = _mel_to_hertz(edges_mel)
    widths = np.diff(edges)
    ramps = edges[:, None] - frequencies[None, :]
    filters = np.zeros((n_mels, frequencies.size))
    for m in range(n_mels):
        rising = -ramps[m] / widths[m]
        falling = ramps[m + 2] / widths[m + 1]
        filters[m] = np.maximum(0.0, np.minimum(rising, falling))
    filters *= (2.0 / (edges[2 : n_mels + 2] - edges[:n_mels]))[:, None]
    return filters


def log_mel_spectrogram(audio, n_mels):
    """Whisper's log-mel features of one 30-second window: n_mels x 3000, half precision."""
    audio = np.asarray(audio, dtype=np.float64)
    assert audio.shape == (WINDOW_SAMPLES,)
    padded = np.pad(audio, N_FFT // 2, mode="reflect")
    window = 0.5 - 0.5 * np.cos(2.0 * np.pi * np.arange(N_FFT) / N_FFT)
    starts = np.arange(MEL_FRAMES + 1) * HOP_LENGTH
    frames = padded[starts[:, None] + np.arange(N_FFT)[None, :]] * window
    # The last frame is dropped, as the published model does.
    power = np.abs(np.fft.rfft(frames, axis=1)[:-1]) ** 2
    mel = mel_filters(n_mels) @ power.T
    log_spec = np.log10(np.maximum(mel, 1e-10))
    log_spec = np.maximum(log_spec, log_spec.max() - 8.0)
    return half((log_spec + 4.0) / 4.0)


# Transformer pieces ----------------------------------------------------------------------------

_erf = np.frompyfunc(math.erf, 1, 1)


def gelu(x):
    return 0.5 * x * (1.0 + _erf(x / math.sqrt(2.0)).astype(np.float64))


def layer_norm(x, weights, prefix):
    mean = x.mean(axis=-1, keepdims=True)
    variance = ((x - mean) ** 2).mean(axis=-1, keepdims=True)
    return (x - mean) / np.sqrt(variance + LAYER_NORM_EPSILON) * weights[prefix + ".weight"] + weights[prefix + ".bias"]


def linear(x, weights, prefix, bias=True):
    y = x @ weights[prefix + ".weight"].T
    return y + weights[prefix + ".bias"] if bias else y


def split_heads(x, heads):
    positions, width = x.shape
    return x.reshape(positions, heads, width // heads).transpose(1, 0, 2)


def merge_heads(x):
    heads, positions, head_dim = x.shape
    return x.transpose(1, 0, 2).reshape(positions, heads * head_dim)


def softmax(scores):
    scores = scores - scores.max(axis=-1, keepdims=True)
    exponentials = np.exp(scores)
    return exponentials / exponentials.sum(axis=-1, keepdims=True)


def attend(query, keys, values, heads, bias=None):
    """Multi-head attention of queries over keys/values (positions x width); returns output and weights."""
    q, k, v = split_heads(query, heads), split_heads(keys, heads), split_heads(values, heads)
    scores = q @ k.transpose(0, 2, 1) / math.sqrt(q.shape[-1])
    if bias is not None:
        scores = scores + bias
    weights = softmax(scores)
    return merge_heads(weights @ v), weights


def feed_forward(x, weights, prefix):
    hidden = gelu(linear(layer_norm(x, weights, prefix + "final_layer_norm"), weights, prefix + "fc1"))
    return x + linear(hidden, weights, prefix + "fc2")


# Audio encoder ---------------------------------------------------------------------------------


def conv1d(x, weight, bias, stride):
    """x: channels x time, weight: out x in x 3, padding 1."""
    padded = np.pad(x, ((0, 0), (1, 1)))
    length = (x.shape[1] + 2 - 3) // stride + 1
    taps = np.stack([padded[:, k : k + stride * (length - 1) + 1 : stride] for k in range(3)], axis=1)
    return np.einsum("ock,ckt->ot", weight, taps) + bias[:, None]


def encode(model, mel):
    """Encoder output for mel features (n_mels x 3000): [1, d, 1, 1500], half precision."""
    w = model.encoder
    heads = model.hyper("AudioEncoder", "encoder_attention_heads")
    x = gelu(conv1d(mel, w["model.encoder.conv1.weight"], w["model.encoder.conv1.bias"], 1))
    x = gelu(conv1d(x, w["model.encoder.conv2.weight"], w["model.encoder.conv2.bias"], 2))
    x = x.T + w["model.encoder.embed_positions.weight"]
    for layer in range(model.hyper("AudioEncoder", "encoder_layers")):
        prefix = f"model.encoder.layers.{layer}."
        normed = layer_norm(x, w, prefix + "self_attn_layer_norm")
        attended, _ = attend(
            linear(normed, w, prefix + "self_attn.q_proj"),
            linear(normed, w, prefix + "self_attn.k_proj", bias=False),
            linear(normed, w, prefix + "self_attn.v_proj"),
            heads,
        )
        x = x + linear(attended, w, prefix + "self_attn.out_proj")
        x = feed_forward(x, w, prefix)
    x = layer_norm(x, w, "model.encoder.layer_norm")
    return half(x.T[None, :, None, :])


# Text decoder ----------------------------------------------------------------------------------


class Decoder:
    """The decoder over one encoder output: full-sequence passes and single cached steps."""

    def __init__(self, model, encoder_output):
        self.model = model
        self.w = model.decoder
        self.layers = model.hyper("TextDecoder", "decoder_layers")
        self.heads = model.hyper("TextDecoder", "decoder_attention_heads")
        self.width = model.hyper("TextDecoder", "d_model")
        encoded = np.asarray(encoder_output, dtype=np.float64)[0, :, 0, :].T
        self.cross = []
        for layer in range(self.layers):
            prefix = f"model.decoder.layers.{layer}.encoder_attn."
            self.cross.append(
                (linear(encoded, self.w, prefix + "k_proj", bias=False), linear(encoded, self.w, prefix + "v_proj"))
            )

    def _embed(self, tokens, positions):
        return self.w["model.decoder.embed_tokens.weight"][tokens] + self.w["model.decoder.embed_positions.weight"][positions]

    def _cross_attention(self, x, layer, alignment):
        prefix = f"model.decoder.layers.{layer}."
        normed = layer_norm(x, self.w, prefix + "encoder_attn_layer_norm")
        keys, values = self.cross[layer]
        attended, weights = attend(linear(normed, self.w, prefix + "encoder_attn.q_proj"), keys, values, self.heads)
        for head_layer, head in self.model.alignment_heads:
            if head_layer == layer:
                alignment += weights[head]
        return x + linear(attended, self.w, prefix + "encoder_attn.out_proj")

    def _finish(self, x, alignment):
        x = layer_norm(x, self.w, "model.decoder.layer_norm")
        logits = x @ self.w["model.decoder.embed_tokens.weight"].T
        heads = len(self.model.alignment_heads)
        return logits, (alignment / heads if heads else None)

    def full_pass(self, tokens):
        """Causal pass over the whole sequence: logits, keys and values (layers x positions x d) and
        alignment weights (positions x 1500) of every position, in double precision."""
        positions = len(tokens)
        x = self._embed(np.asarray(tokens), np.arange(positions))
        causal = np.triu(np.full((positions, positions), -np.inf), 1)
        keys = np.zeros((self.layers, positions, self.width))
        values = np.zeros_like(keys)
        alignment = np.zeros((positions, self.cross[0][0].shape[0]))
        for layer in range(self.layers):
            prefix = f"model.decoder.layers.{layer}."
            normed = layer_norm(x, self.w, prefix + "self_attn_layer_norm")
            keys[layer] = linear(normed, self.w, prefix + "self_attn.k_proj", bias=False)
            values[layer] = linear(normed, self.w, prefix + "self_attn.v_proj")
            query = linear(normed, self.w, prefix + "self_attn.q_proj")
            attended, _ = attend(query, keys[layer], values[layer], self.heads, causal)
            x = x + linear(attended, self.w, prefix + "self_attn.out_proj")
            x = self._cross_attention(x, layer, alignment)
            x = feed_forward(x, self.w, prefix)
        logits, alignment = self._finish(x, alignment)
        return logits, keys, values, alignment

    def step(self, token, position, key_cache, value_cache, update_mask, padding_mask):
        """One call of the decoder model as the engine makes it. Caches are [1, layers*d, 1, 224];
        positions where update_mask is 1 see this step's key and value instead of the cache's.
        Returns logits, key and value updates (layers*d) and alignment weights, in double precision."""
        x = self._embed(np.array([token]), np.array([position]))
        update = np.asarray(update_mask).reshape(-1) == 1
        bias = np.asarray(padding_mask, dtype=np.float64).reshape(1, -1)
        key_updates = np.zeros(self.layers * self.width)
        value_updates = np.zeros_like(key_updates)
        alignment = np.zeros((1, self.cross[0][0].shape[0]))
        for layer in range(self.layers):
            prefix = f"model.decoder.layers.{layer}."
            channels = slice(layer * self.width, (layer + 1) * self.width)
            normed = layer_norm(x, self.w, prefix + "self_attn_layer_norm")
            key = linear(normed, self.w, prefix + "self_attn.k_proj", bias=False)
            value = linear(normed, self.w, prefix + "self_attn.v_proj")
            key_updates[channels], value_updates[channels] = key[0], value[0]
            keys = np.asarray(key_cache, dtype=np.float64)[0, channels, 0, :].T.copy()
            values = np.asarray(value_cache, dtype=np.float64)[0, channels, 0, :].T.copy()
            keys[update], values[update] = key[0], value[0]
            query = linear(normed, self.w, prefix + "self_attn.q_proj")
            attended, _ = attend(query, keys, values, self.heads, bias)
            x = x + linear(attended, self.w, prefix + "self_attn.out_proj")
            x = self._cross_attention(x, layer, alignment)
            x = feed_forward(x, self.w, prefix)
        logits, alignment = self._finish(x, alignment)
        return logits[0], key_updates, value_updates, (alignment[0] if alignment is not None else None)


def prefill_tokens(model, task, language):
    """The prompt positions the prefill model covers: start of transcript, then language and task
    for a multilingual model."""
    prefill = model.manifests["TextDecoderContextPrefill"]["hyperParameters"]
    tokens = [prefill["decoder_start_token_id"]]
    if prefill["is_multilingual"]:
        tokens += [language, prefill["translate_token_id"] if task == 1 else prefill["transcribe_token_id"]]
    return tokens


def prefill_caches(model, task, language):
    """The prefill model's output: the prompt prefix's keys and values, decoded against a silent
    (all-zero) encoder output since the model sees no audio. [1, layers*d, 1, n] each, half precision."""
    width = model.hyper("TextDecoder", "d_model")
    silent = np.zeros((1, width, 1, model.hyper("TextDecoder", "max_source_positions")))
    _, keys, values, _ = Decoder(model, silent).full_pass(prefill_tokens(model, task, language))
    layers, positions, _ = keys.shape

    def as_cache(entries):
        return half(entries.transpose(0, 2, 1).reshape(layers * width, positions)[None, :, None, :])

    return as_cache(keys), as_cache(values)
