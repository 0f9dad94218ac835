"""Memory of a program and its engine processes, from /proc; shared by the benchmarks."""
import os


def process_tree(root):
    """(pid, parent pid) of root and all its descendants, parents first."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    tree, todo = [], [(root, 0)]
    while todo:
        pid, parent = todo.pop(0)
        tree.append((pid, parent))
        todo.extend((child, pid) for child in children.get(pid, []))
    return tree


def engine_type(pid):
    """The engine's --type= of a process, else the name of its program. Chromium rewrites its
    command line into one text with spaces, so the arguments are split on both."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            args = f.read().replace(b" ", b"\0").split(b"\0")
    except OSError:
        return "gone"
    for arg in args:
        if arg.startswith(b"--type="):
            return arg[len("--type="):].decode()
    return os.path.basename(args[0].decode(errors="replace")) or "?"


def process_kind(pid, root, parent_kind, root_name):
    if pid == root:
        return root_name
    kind = engine_type(pid)
    # Renderers are forked from the zygote and keep its command line.
    return "renderer" if kind == "zygote" and parent_kind == "zygote" else kind


def memory_kib(pid):
    """(PSS, private dirty) of one process in KiB. PSS also moves when other programs on the
    machine map the same libraries, and so do clean private pages (a library page that no
    other process maps just now counts as private); the private dirty pages are the ones this
    process wrote itself: its heap, its stacks and its own data."""
    pss = dirty = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith("Private_Dirty:"):
                    dirty = int(line.split()[1])
    except OSError:
        pass
    return pss, dirty


def memory_by_kind(root, root_name):
    """{kind: (PSS, private dirty)} in KiB, summed per process kind (root_name, then the engine's)."""
    sample, kinds = {}, {}
    for pid, parent in process_tree(root):
        kind = kinds[pid] = process_kind(pid, root, kinds.get(parent), root_name)
        pss, private = memory_kib(pid)
        old = sample.get(kind, (0, 0))
        sample[kind] = (old[0] + pss, old[1] + private)
    return sample


def mapped_libraries(pid):
    """The shared libraries (and plug-ins) that one process maps, by file name."""
    libraries = set()
    try:
        with open(f"/proc/{pid}/maps") as f:
            for line in f:
                fields = line.split(None, 5)
                name = os.path.basename(fields[5].strip()) if len(fields) == 6 else ""
                if ".so" in name:
                    libraries.add(name)
    except OSError:
        pass
    return libraries
