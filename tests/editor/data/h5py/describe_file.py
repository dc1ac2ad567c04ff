"""Prints every object of an HDF5 file as h5py sees it, one sorted line each."""
import sys

import h5py


def text(value):
    if isinstance(value, bytes):
        return value.decode("utf-8")
    if hasattr(value, "tobytes") and value.dtype.kind == "S":
        return value.tobytes().rstrip(b"\0").decode("utf-8")
    return str(value)


def attributes(obj):
    names = sorted(n for n in obj.attrs if n not in ("DIMENSION_LIST", "REFERENCE_LIST"))
    return " ".join(f"{n}={text(obj.attrs[n])!r}" for n in names)


def main(path):
    lines = []
    with h5py.File(path, "r") as f:
        lines.append(f"/ group {attributes(f)}")

        def visit(name, obj):
            if isinstance(obj, h5py.Dataset):
                scale = " scale" if h5py.h5ds.is_scale(obj.id) else ""
                lines.append(f"/{name} {obj.dtype} {obj.shape} {obj[()].tolist()}{scale} {attributes(obj)}")
                for d, dim in enumerate(obj.dims):
                    for scale_set in dim.values():
                        lines.append(f"/{name} dim {d} -> {scale_set.name}")
            else:
                lines.append(f"/{name} group {attributes(obj)}")

        f.visititems(visit)
    print("\n".join(sorted(lines)))


if __name__ == "__main__":
    main(sys.argv[1])
