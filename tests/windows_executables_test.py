#!/usr/bin/env python3
"""Checks of the Windows executables as files, read straight from their PE
headers (no Windows needed).

  windows_executables_test.py shipped EXE...
      what a clean Windows needs to start EXE: only DLLs that every Windows
      has, no function that Windows 8.1 lacks, the GUI subsystem, the embedded
      manifest and every icon size.
  windows_executables_test.py thread-model NM EXE...
      Asio's thread class is one and the same in each EXE (symbols read with
      the MinGW nm given as NM).

Exits 1 with one line per fault, 0 when all is well.
"""
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

# DLLs present on every Windows since 7 (and so on every 8.1, 10 and 11).
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll",
    "gdi32.dll", "iphlpapi.dll", "kernel32.dll", "msimg32.dll", "msvcrt.dll",
    "mswsock.dll", "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "uxtheme.dll", "version.dll", "windowscodecs.dll", "ws2_32.dll",
}

# Functions of those DLLs that Windows 8.1 does not export: a static import of
# one keeps the program from starting there. They are looked up at run time.
NEWER_THAN_8_1 = {
    "user32.dll": {
        "AdjustWindowRectExForDpi", "AreDpiAwarenessContextsEqual",
        "EnableNonClientDpiScaling", "GetAwarenessFromDpiAwarenessContext",
        "GetDialogControlDpiChangeBehavior", "GetDialogDpiChangeBehavior",
        "GetDpiForSystem", "GetDpiForWindow", "GetDpiFromDpiAwarenessContext",
        "GetSystemDpiForProcess", "GetSystemMetricsForDpi",
        "GetThreadDpiAwarenessContext", "GetThreadDpiHostingBehavior",
        "GetWindowDpiAwarenessContext", "GetWindowDpiHostingBehavior",
        "IsValidDpiAwarenessContext", "SetDialogControlDpiChangeBehavior",
        "SetDialogDpiChangeBehavior", "SetProcessDpiAwarenessContext",
        "SetThreadDpiAwarenessContext", "SetThreadDpiHostingBehavior",
        "SystemParametersInfoForDpi",
    },
    "kernel32.dll": {
        "ClosePseudoConsole", "CreatePseudoConsole", "GetThreadDescription",
        "MapViewOfFile3", "ResizePseudoConsole", "SetThreadDescription",
        "VirtualAlloc2",
    },
    "gdi32.dll": set(),
}

IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
RT_GROUP_ICON = 14
RT_MANIFEST = 24
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]


class PE:
    """The parts of a PE32+ file these checks read."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b"MZ":
            raise ValueError(f"{path}: not an executable")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path}: no PE signature")
        sections, optional_size = struct.unpack_from("<H12xH", d, pe + 6)
        opt = pe + 24
        if struct.unpack_from("<H", d, opt)[0] != 0x20B:
            raise ValueError(f"{path}: not a 64-bit executable")
        self.subsystem = struct.unpack_from("<H", d, opt + 68)[0]
        directories = opt + 112
        count = struct.unpack_from("<I", d, opt + 108)[0]
        self.directories = [struct.unpack_from("<II", d, directories + 8 * i) for i in range(count)]
        table = opt + optional_size
        self.sections = []
        for i in range(sections):
            vsize, va, rawsize, raw = struct.unpack_from("<IIII", d, table + 40 * i + 8)
            self.sections.append((va, max(vsize, rawsize), raw))

    def offset(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError(f"address {rva:#x} outside every section")

    def cstring(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def imports(self):
        """{dll in lower case: [function names, '#N' for ordinals]}"""
        result = {}
        rva, size = self.directories[1]
        if not rva:
            return result
        at = self.offset(rva)
        while True:
            lookup, _, _, name, thunks = struct.unpack_from("<IIIII", self.data, at)
            if not name:
                break
            functions = []
            entry = self.offset(lookup or thunks)
            while True:
                value = struct.unpack_from("<Q", self.data, entry)[0]
                if not value:
                    break
                if value & (1 << 63):
                    functions.append(f"#{value & 0xFFFF}")
                else:
                    functions.append(self.cstring((value & 0x7FFFFFFF) + 2))
                entry += 8
            result.setdefault(self.cstring(name).lower(), []).extend(functions)
            at += 20
        return result

    def resources(self, kind):
        """The data of every resource of type `kind` (numeric), in file order."""
        rva, _ = self.directories[2]
        if not rva:
            return []
        base = self.offset(rva)

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, base + directory + 12)
            for i in range(named + numbered):
                ident, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
                yield ident, target

        def leaves(target):
            if target & 0x80000000:
                for _, inner in entries(target & 0x7FFFFFFF):
                    yield from leaves(inner)
            else:
                data_rva, size = struct.unpack_from("<II", self.data, base + target)
                start = self.offset(data_rva)
                yield self.data[start:start + size]

        found = []
        for ident, target in entries(0):
            if not ident & 0x80000000 and ident == kind:
                found.extend(leaves(target))
        return found


def manifest_faults(text):
    faults = []
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        return [f"the manifest is not well-formed XML: {e}"]

    def local(tag):
        return tag.rsplit("}", 1)[-1]

    elements = list(root.iter())
    controls = [e for e in elements if local(e.tag) == "assemblyIdentity"
                and e.get("name") == "Microsoft.Windows.Common-Controls"]
    if not any(e.get("version") == "6.0.0.0" for e in controls):
        faults.append("the manifest does not ask for common controls 6.0.0.0")
    values = {local(e.tag): (e.text or "").strip() for e in elements}
    if values.get("dpiAware", "").lower() not in ("true", "true/pm", "per monitor"):
        faults.append(f"dpiAware is {values.get('dpiAware')!r}, not true")
    if "permonitorv2" not in values.get("dpiAwareness", "").lower().replace(" ", ""):
        faults.append(f"dpiAwareness is {values.get('dpiAwareness')!r}, without PerMonitorV2")
    levels = [e.get("level") for e in elements if local(e.tag) == "requestedExecutionLevel"]
    if levels != ["asInvoker"]:
        faults.append(f"requested execution level {levels}, not asInvoker")
    return faults


def icon_sizes(group):
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    if kind != 1:
        return None
    return sorted((group[6 + 14 * i] or 256) for i in range(count))


def shipped_faults(path):
    pe = PE(path)
    faults = []
    imports = pe.imports()
    if not imports:
        faults.append("no import table found")
    for dll, functions in sorted(imports.items()):
        if dll not in SYSTEM_DLLS:
            faults.append(f"imports {dll}, which a clean Windows does not have")
        for function in sorted(set(functions) & NEWER_THAN_8_1.get(dll, set())):
            faults.append(f"imports {dll}!{function}, which Windows 8.1 lacks")
    if pe.subsystem != IMAGE_SUBSYSTEM_WINDOWS_GUI:
        faults.append(f"subsystem {pe.subsystem}, not the GUI subsystem")
    manifests = pe.resources(RT_MANIFEST)
    if len(manifests) != 1:
        faults.append(f"{len(manifests)} embedded manifests, not one")
    else:
        faults.extend(manifest_faults(manifests[0]))
    groups = pe.resources(RT_GROUP_ICON)
    if not groups:
        faults.append("no icon group")
    for group in groups:
        sizes = icon_sizes(group)
        if sizes != ICON_SIZES:
            faults.append(f"icon sizes {sizes}, not {ICON_SIZES}")
    return faults


def thread_model_faults(nm, path):
    symbols = subprocess.run([nm, "-C", path], check=True, capture_output=True,
                             text=True).stdout
    families = [f for f in ("asio::detail::posix_thread", "asio::detail::win_thread")
                if f in symbols]
    if len(families) > 1:
        return [f"both {' and '.join(families)} are linked in: two thread models"]
    return []


def main(argv):
    if len(argv) >= 2 and argv[0] == "shipped":
        checks = [(path, shipped_faults(path)) for path in argv[1:]]
    elif len(argv) >= 3 and argv[0] == "thread-model":
        checks = [(path, thread_model_faults(argv[1], path)) for path in argv[2:]]
    else:
        print(__doc__, file=sys.stderr)
        return 2
    status = 0
    for path, faults in checks:
        for fault in faults:
            print(f"{path}: {fault}")
            status = 1
        if not faults:
            print(f"{path}: ok")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
