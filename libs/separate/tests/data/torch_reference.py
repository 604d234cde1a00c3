#!/usr/bin/python3
"""Reference values from python3-torch for the separation tests.

Usage: torch_reference.py FOLDER
Reads the little-endian float32 files the test wrote into FOLDER and writes the answers beside them:
  stft:      signal.f32, stft.txt ("n_fft hop win normalized") -> stft_re.f32, stft_im.f32 (bins x frames)
  attention: x.f32, gamma.f32, qkv.f32, gates_w.f32, gates_b.f32, out.f32, freqs.f32,
             attention.txt ("S N dim H D") -> attention_out.f32
"""
import os
import sys

import numpy as np
import torch


def read(folder, name):
    return torch.from_numpy(np.fromfile(os.path.join(folder, name), dtype="<f4").astype(np.float64))


def write(folder, name, tensor):
    tensor.detach().numpy().astype("<f4").tofile(os.path.join(folder, name))


def stft(folder):
    n_fft, hop, win, normalized = (int(v) for v in open(os.path.join(folder, "stft.txt")).read().split())
    signal = read(folder, "signal.f32")
    spectrum = torch.stft(signal, n_fft=n_fft, hop_length=hop, win_length=win,
                          window=torch.hann_window(win, periodic=True, dtype=torch.float64), center=True,
                          pad_mode="reflect", normalized=bool(normalized), return_complex=True)
    write(folder, "stft_re.f32", spectrum.real.contiguous())
    write(folder, "stft_im.f32", spectrum.imag.contiguous())


def attention(folder):
    S, N, dim, H, D = (int(v) for v in open(os.path.join(folder, "attention.txt")).read().split())
    x = read(folder, "x.f32").reshape(S, N, dim)
    gamma = read(folder, "gamma.f32")
    qkv = read(folder, "qkv.f32").reshape(3 * H * D, dim)
    gates_w = read(folder, "gates_w.f32").reshape(H, dim)
    gates_b = read(folder, "gates_b.f32")
    out_w = read(folder, "out.f32").reshape(dim, H * D)
    freqs = read(folder, "freqs.f32")

    h = torch.nn.functional.normalize(x, dim=-1) * (dim ** 0.5) * gamma
    q, k, v = (qkv @ h.unsqueeze(-1)).squeeze(-1).reshape(S, N, 3, H, D).unbind(dim=2)

    # Rotary positions: each pair (2j, 2j + 1) turns by position x freqs[j].
    angles = torch.arange(N, dtype=torch.float64)[:, None] * freqs[None, :]
    cos, sin = torch.cos(angles)[None, :, None, :], torch.sin(angles)[None, :, None, :]

    def rotate(t):
        even, odd = t[..., 0::2], t[..., 1::2]
        return torch.stack((even * cos - odd * sin, even * sin + odd * cos), dim=-1).flatten(-2)

    q, k = rotate(q), rotate(k)
    scores = torch.einsum("snhd,smhd->shnm", q, k) / (D ** 0.5)
    weights = torch.softmax(scores, dim=-1)
    joined = torch.einsum("shnm,smhd->snhd", weights, v)
    gates = torch.sigmoid(h @ gates_w.T + gates_b)
    joined = (joined * gates[..., None]).reshape(S, N, H * D)
    write(folder, "attention_out.f32", (joined @ out_w.T).contiguous())


if __name__ == "__main__":
    folder = sys.argv[1]
    if os.path.exists(os.path.join(folder, "stft.txt")):
        stft(folder)
    if os.path.exists(os.path.join(folder, "attention.txt")):
        attention(folder)
