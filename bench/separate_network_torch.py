#!/usr/bin/python3
"""Separates the input bench_separate_network wrote with python3-torch running the same network
on the same weights, chunked and joined as the program does.

Usage: separate_network_torch.py FOLDER THREADS   (THREADS 0: torch's own choice)
FOLDER holds model.safetensors, net.txt (the sizes), layout.txt (the band layout) and input.f32
(the left channel, then the right). Writes stem<k>.f32 the same way and prints the seconds from
reading the weights to the last stem.
"""
import json
import math
import os
import sys
import time

import numpy as np
import torch
import torch.nn.functional as F

folder, threads = sys.argv[1], int(sys.argv[2])
if threads > 0:
    torch.set_num_threads(threads)
f32 = torch.float32


def read_safetensors(path):
    with open(path, "rb") as f:
        size = int.from_bytes(f.read(8), "little")
        header = json.loads(f.read(size))
        data = f.read()
    tensors = {}
    for name, entry in header.items():
        begin, end = entry["data_offsets"]
        array = np.frombuffer(data, dtype="<f4", count=(end - begin) // 4, offset=begin)
        tensors[name] = torch.from_numpy(array.copy()).reshape(entry["shape"])
    return tensors


def read_numbers(name):
    lines = open(os.path.join(folder, name)).read().splitlines()
    return [[int(v) for v in line.split()] for line in lines]


start = time.perf_counter()
W = read_safetensors(os.path.join(folder, "model.safetensors"))
(dim, depth, heads, dim_head, time_depth, freq_depth, mel, n_hidden, targets, residual, n_fft, hop, win, normalized,
 chunk_size, num_overlap, batch_size, stereo, zero_dc, skip) = read_numbers("net.txt")[0]
indices, band_widths, bin_counts = read_numbers("layout.txt")
C = 2 if stereo else 1


def rms_norm(x, gamma):
    return F.normalize(x, dim=-1) * (x.shape[-1] ** 0.5) * gamma


def linear(x, name, bias=True):
    return F.linear(x, W[name + ".weight"], W[name + ".bias"] if bias else None)


def attention(x, p):
    S, N, _ = x.shape
    H, D = heads, dim_head
    h = rms_norm(x, W[p + "norm.gamma"])
    q, k, v = linear(h, p + "to_qkv", False).reshape(S, N, 3, H, D).permute(2, 0, 3, 1, 4)
    angles = torch.arange(N, dtype=f32)[:, None] * W[p + "rotary_embed.freqs"][None, :]
    cos, sin = torch.cos(angles), torch.sin(angles)

    def rotate(t):
        even, odd = t[..., 0::2], t[..., 1::2]
        return torch.stack((even * cos - odd * sin, even * sin + odd * cos), dim=-1).flatten(-2)

    q, k = rotate(q), rotate(k)
    n = N * N * H or 1
    step = min(max(2 ** 26 // n if n <= 2 ** 26 else 0, 1), S)
    out = torch.cat([torch.softmax(q[i:i + step] @ k[i:i + step].transpose(-1, -2) / D ** 0.5, dim=-1) @ v[i:i + step]
                     for i in range(0, S, step)])
    gates = torch.sigmoid(linear(h, p + "to_gates")).permute(0, 2, 1)[..., None]
    return F.linear((out * gates).permute(0, 2, 1, 3).reshape(S, N, H * D), W[p + "to_out.0.weight"])


def feed_forward(x, p):
    return linear(F.gelu(linear(rms_norm(x, W[p + "net.0.gamma"]), p + "net.1")), p + "net.4")


def transformer(x, prefix, blocks):
    for j in range(blocks):
        p = f"{prefix}.layers.{j}."
        x = attention(x, p + "0.") + x
        x = feed_forward(x, p + "1.") + x
    return rms_norm(x, W[prefix + ".norm.gamma"]) if mel else x


def network(x):
    B, T, _ = x.shape
    nb = len(band_widths)
    bands, offset = [], 0
    for b, w in enumerate(band_widths):
        p = f"band_split.to_features.{b}."
        bands.append(linear(rms_norm(x[..., offset:offset + w], W[p + "0.gamma"]), p + "1"))
        offset += w
    x = torch.stack(bands, dim=-2)
    kept = []
    for i in range(depth):
        if skip:
            for earlier in kept:
                x = x + earlier
        x = x.permute(0, 2, 1, 3).reshape(B * nb, T, dim)
        x = transformer(x, f"layers.{i}.0", time_depth).reshape(B, nb, T, dim).permute(0, 2, 1, 3)
        x = transformer(x.reshape(B * T, nb, dim), f"layers.{i}.1", freq_depth).reshape(B, T, nb, dim)
        if skip:
            kept.append(x)
    if not mel:
        x = rms_norm(x, W["final_norm.gamma"])
    masks = []
    for s in range(targets):
        parts = []
        for b in range(nb):
            y = x[:, :, b]
            for k in range(n_hidden + 1):
                y = linear(y, f"mask_estimators.{s}.to_freqs.{b}.0.{2 * k}")
                if k < n_hidden:
                    y = torch.tanh(y)
            parts.append(F.glu(y, dim=-1))
        masks.append(torch.cat(parts, dim=-1))
    return masks


window = torch.hann_window(win, periodic=True, dtype=f32)
index = torch.tensor(indices)
channel_of, bin_of = index % C, index // C
counts = torch.tensor(bin_counts, dtype=f32).clamp(min=1)


def spectra(chunks):
    return torch.stft(chunks, n_fft, hop, win, window, center=True, pad_mode="reflect", normalized=bool(normalized),
                      return_complex=True).transpose(-1, -2)  # (rows, T, bins)


def masked_sound(spectrum, mask):
    """spectrum (items, C, T, bins), mask (items, T, E) complex -> sound (items, C, chunk_size)."""
    items, _, T, bins = spectrum.shape
    summed = torch.zeros(items, C * bins, T, dtype=torch.complex64)
    summed.index_add_(1, bin_of * C + channel_of, mask.transpose(1, 2))
    summed = summed.reshape(items, bins, C, T).permute(0, 2, 3, 1) / counts
    out = summed * spectrum
    if zero_dc:
        out[..., 0] = 0
    sound = torch.istft(out.reshape(items * C, T, bins).transpose(1, 2), n_fft, hop, win, window, center=True,
                        normalized=bool(normalized), length=chunk_size)
    return sound.reshape(items, C, chunk_size)


def cut(signal, s, P):
    if s + chunk_size <= P:
        return signal[:, s:s + chunk_size]
    d = P - s
    a = signal[:, s:]
    if d > chunk_size // 2:
        j = torch.arange(chunk_size)
        return a[:, torch.where(j < d, j, (2 * d - 2 - j).clamp(min=0))]
    return F.pad(a, (0, chunk_size - d))


def separate(audio):
    F_ = audio.shape[1]
    step = max(chunk_size // num_overlap, 1)
    border = chunk_size - step
    fade = chunk_size // 10
    mirrored = border != 0 and F_ > 2 * border
    x = F.pad(audio[None], (border, border), mode="reflect")[0] if mirrored else audio
    P = x.shape[1]
    starts = list(range(0, P, step))
    fade_window = torch.ones(chunk_size)
    if fade >= 2:
        ramp = torch.arange(fade, dtype=f32) / (fade - 1)
        fade_window[:fade], fade_window[chunk_size - fade:] = ramp, ramp.flip(0)
    acc = torch.zeros(targets, 2, P)
    weight = torch.zeros(P)
    for first in range(0, len(starts), batch_size):
        batch = starts[first:first + batch_size]
        chunks = torch.stack([cut(x, s, P) for s in batch])  # (chunks, 2, chunk_size)
        items = chunks if stereo else chunks.reshape(-1, 1, chunk_size)
        spectrum = spectra(items.reshape(-1, chunk_size)).reshape(items.shape[0], C, -1, n_fft // 2 + 1)
        gathered = spectrum[:, channel_of, :, bin_of].permute(1, 2, 0)  # (items, T, E)
        net_in = torch.view_as_real(gathered).reshape(items.shape[0], gathered.shape[1], -1)
        for t, mask in enumerate(network(net_in)):
            complex_mask = torch.view_as_complex(mask.reshape(*mask.shape[:2], -1, 2).contiguous())
            sound = masked_sound(spectrum, complex_mask).reshape(len(batch), 2, chunk_size)
            for c, s in enumerate(batch):
                w = fade_window.clone()
                if s == 0:
                    w[:fade] = 1
                if s + step >= P:
                    w[chunk_size - fade:] = 1
                L = min(P - s, chunk_size)
                acc[t, :, s:s + L] += sound[c, :, :L] * w[:L]
                if t == 0:
                    weight[s:s + L] += w[:L]
    o = border if mirrored else 0
    w = weight[o:o + F_]
    stems = torch.where(w > 0, acc[:, :, o:o + F_] / w, torch.zeros(()))
    stems = torch.nan_to_num(stems, nan=0.0, posinf=0.0, neginf=0.0)
    if residual:
        stems = torch.cat([stems, (audio - stems.sum(0))[None]])
    return stems


with torch.no_grad():
    samples = np.fromfile(os.path.join(folder, "input.f32"), dtype="<f4")
    stems = separate(torch.from_numpy(samples.copy()).reshape(2, -1))
    for k, stem in enumerate(stems):
        stem.numpy().astype("<f4").tofile(os.path.join(folder, f"stem{k}.f32"))
print(f"{time.perf_counter() - start:.6f}")
