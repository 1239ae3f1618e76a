#!/usr/bin/env python3
"""Who includes whom: every quoted include of the source folders resolved to the
folder it lands in, and no arrow the layers forbid.

  include/tavsound  the ABI
  frame             what every module links (ABI only)
  frame/containers  what container modules link besides (ABI, frame)
  module, codecs,   the three modules (ABI, frame, themselves; frame/containers
  formats           for TAVSOUND and TAVFORMATS, the container modules)
  platform          our host (ABI only)
  core              operations on the host (ABI, platform)
  picture           the display list and the picture library (itself only)
  tools, embed      the tool and libtavsound side by side (ABI, platform, core; the tool
                    the picture's display list and library interface too)
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
ALLOWED = {
    'include': {'include'},
    'frame': {'include', 'frame'},
    'containers': {'include', 'frame', 'containers'},
    'module': {'include', 'frame', 'containers', 'module'},
    'codecs': {'include', 'frame', 'codecs'},
    'formats': {'include', 'frame', 'containers', 'formats'},
    'platform': {'include', 'platform'},
    'core': {'include', 'platform', 'core'},
    'picture': {'picture'},
    'tools': {'include', 'platform', 'core', 'picture', 'tools'},
    'embed': {'include', 'platform', 'core', 'embed'},
}
# Where a folder's unprefixed includes are looked for, after the including file's own folder.
SEARCH = {
    'include': ['include'],
    'frame': ['', 'include'],
    'containers': ['', 'include'],
    'module': ['module', '', 'include'],
    'codecs': ['codecs', '', 'include'],
    'formats': ['formats', '', 'include'],
    'platform': ['platform', 'include'],
    'core': ['core', 'platform', 'include'],
    'picture': ['picture'],
    'tools': ['tools', 'core', 'platform', 'picture', 'include'],
    'embed': ['embed', 'core', 'platform', 'include'],
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    parts = os.path.relpath(path, ROOT).split(os.sep)
    if parts[:2] == ['frame', 'containers']:
        return 'containers'
    return parts[0] if parts[0] in ALLOWED else None


def resolve(source, name, folder):
    for base in [os.path.dirname(source)] + [os.path.join(ROOT, d) for d in SEARCH[folder]]:
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return candidate
    return None


def main():
    wrong = []
    for folder in ALLOWED:
        if folder == 'containers':
            continue  # walked with frame/
        for top, _, files in os.walk(os.path.join(ROOT, folder)):
            for f in files:
                if not f.endswith(('.h', '.hpp', '.c', '.cpp')):
                    continue
                source = os.path.join(top, f)
                layer = folder_of(source)
                with open(source, encoding='utf-8', errors='replace') as text:
                    for name in INCLUDE.findall(text.read()):
                        target = resolve(source, name, layer)
                        if target is None:
                            wrong.append('%s: "%s" is found nowhere' % (os.path.relpath(source, ROOT), name))
                            continue
                        landed = folder_of(target)
                        if landed not in ALLOWED[layer]:
                            wrong.append('%s includes %s (%s -> %s)' % (
                                os.path.relpath(source, ROOT), os.path.relpath(target, ROOT), layer, landed))
    for line in wrong:
        print(line)
    print('%d forbidden include%s' % (len(wrong), '' if len(wrong) == 1 else 's'))
    return 1 if wrong else 0


if __name__ == '__main__':
    sys.exit(main())
