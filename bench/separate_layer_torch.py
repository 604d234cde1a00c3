#!/usr/bin/python3
"""Times one attention block in python3-torch on the weights bench_separate_layer wrote.

Usage: separate_layer_torch.py FOLDER THREADS REPEATS   prints the best time in seconds
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "libs", "separate", "tests", "data"))
import torch  # noqa: E402

import torch_reference  # noqa: E402

folder, threads, repeats = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
torch.set_num_threads(threads)
S, N, dim, H, D = (int(v) for v in open(os.path.join(folder, "attention.txt")).read().split())
f32 = torch.float32
x = torch_reference.read(folder, "x.f32").to(f32).reshape(S, N, dim)
gamma = torch_reference.read(folder, "gamma.f32").to(f32)
qkv = torch_reference.read(folder, "qkv.f32").to(f32).reshape(3 * H * D, dim)
gates_w = torch_reference.read(folder, "gates_w.f32").to(f32).reshape(H, dim)
gates_b = torch_reference.read(folder, "gates_b.f32").to(f32)
out_w = torch_reference.read(folder, "out.f32").to(f32).reshape(dim, H * D)
freqs = torch_reference.read(folder, "freqs.f32").to(f32)
angles = torch.arange(N, dtype=f32)[:, None] * freqs[None, :]
cos, sin = torch.cos(angles)[None, :, None, :], torch.sin(angles)[None, :, None, :]


def block():
    h = torch.nn.functional.normalize(x, dim=-1) * (dim ** 0.5) * gamma
    q, k, v = (h @ qkv.T).reshape(S, N, 3, H, D).unbind(dim=2)

    def rotate(t):
        even, odd = t[..., 0::2], t[..., 1::2]
        return torch.stack((even * cos - odd * sin, even * sin + odd * cos), dim=-1).flatten(-2)

    q, k = rotate(q).transpose(1, 2), rotate(k).transpose(1, 2)
    v = v.transpose(1, 2)
    weights = torch.softmax(q @ k.transpose(-1, -2) / (D ** 0.5), dim=-1)
    joined = (weights @ v).transpose(1, 2)
    gates = torch.sigmoid(h @ gates_w.T + gates_b)
    return (joined * gates[..., None]).reshape(S, N, H * D) @ out_w.T


with torch.no_grad():
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        block()
        best = min(best, time.perf_counter() - start)
print(f"{best:.6f}")
