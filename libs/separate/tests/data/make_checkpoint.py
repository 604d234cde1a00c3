"""Writes a checkpoint in the zip-and-pickle layout of torch.save, using only the standard library:
stand-in classes carry the module and names the real ones pickle under, and the pickler's persistent
ids name the storages as torch does.

usage: make_checkpoint.py OUT LAYOUT [SAFETENSORS]
  LAYOUT: top (the name -> tensor dictionary itself), state_dict (under "state_dict" beside other
          entries), state (under "state"), half (top, with 16-bit float storage), evil (a refused global),
          convert (the f32 tensors of the safetensors file SAFETENSORS, under "state_dict", one storage each)
"""
import collections
import pickle
import struct
import sys
import types
import zipfile

torch = types.ModuleType("torch")
utils = types.ModuleType("torch._utils")
sys.modules["torch"] = torch
sys.modules["torch._utils"] = utils


class FloatStorage:
    pass


class HalfStorage:
    pass


FloatStorage.__module__ = HalfStorage.__module__ = "torch"
torch.FloatStorage = FloatStorage
torch.HalfStorage = HalfStorage


def _rebuild_tensor_v2(*args):
    raise RuntimeError("only pickled here")


_rebuild_tensor_v2.__module__ = "torch._utils"
utils._rebuild_tensor_v2 = _rebuild_tensor_v2


class Storage:
    def __init__(self, kind, key, count):
        self.kind, self.key, self.count = kind, key, count


class Tensor:
    def __init__(self, storage, offset, size, stride):
        self.storage, self.offset, self.size, self.stride = storage, offset, size, stride

    def __reduce__(self):
        return (_rebuild_tensor_v2,
                (self.storage, self.offset, self.size, self.stride, False, collections.OrderedDict()))


class Pickler(pickle.Pickler):
    def persistent_id(self, obj):
        if isinstance(obj, Storage):
            return ("storage", obj.kind, obj.key, "cpu", obj.count)
        return None


def convert(out, source):
    import json
    data = open(source, "rb").read()
    size = struct.unpack("<Q", data[:8])[0]
    header = json.loads(data[8:8 + size])
    body = data[8 + size:]
    state = collections.OrderedDict()
    blobs = {}
    for index, (name, entry) in enumerate(sorted(header.items())):
        if name == "__metadata__":
            continue
        begin, end = entry["data_offsets"]
        shape = tuple(entry["shape"])
        stride, step = [], 1
        for d in reversed(shape):
            stride.insert(0, step)
            step *= d
        key = str(index)
        blobs[key] = body[begin:end]
        state[name] = Tensor(Storage(FloatStorage, key, (end - begin) // 4), 0, shape, tuple(stride))
    buffer = __import__("io").BytesIO()
    Pickler(buffer, protocol=2).dump({"epoch": 1, "state_dict": state})
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        z.writestr("model/data.pkl", buffer.getvalue())
        for key, blob in blobs.items():
            z.writestr("model/data/" + key, blob)


def main():
    out, layout = sys.argv[1], sys.argv[2]
    if layout == "convert":
        convert(out, sys.argv[3])
        return
    half = layout == "half"
    kind = HalfStorage if half else FloatStorage
    values = [0.5, -1.25, 2.0, 3.5, -0.75, 8.0]
    raw = struct.pack("<6e" if half else "<6f", *values)
    storage = Storage(kind, "0", 6)
    state = collections.OrderedDict()
    # "w" is the storage as 2 x 3; "t" its transpose through strides; "b" a row from an offset.
    state["w"] = Tensor(storage, 0, (2, 3), (3, 1))
    state["t"] = Tensor(storage, 0, (3, 2), (1, 3))
    state["b"] = Tensor(storage, 3, (3,), (1,))
    state["note"] = "not a tensor"
    if layout == "state_dict":
        top = {"epoch": 3, "state_dict": state}
    elif layout == "state":
        top = {"state": state}
    elif layout == "evil":
        top = {"w": types.SimpleNamespace()}
    else:
        top = state
    buffer = __import__("io").BytesIO()
    Pickler(buffer, protocol=2).dump(top)
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        z.writestr("archive/data.pkl", buffer.getvalue())
        z.writestr("archive/data/0", raw)
        z.writestr("archive/version", "3\n")


main()
