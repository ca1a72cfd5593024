#!/usr/bin/env python3
"""The check of the kernels' AVX2 code, run after each link of the program.

Usage: vkx_lanes_check.py --commands BUILD/compile_commands.json --root SOURCE
                          --objdump OBJDUMP --program PROGRAM
       vkx_lanes_check.py --self-test

AVX2 code lives in sources named <Something>Wide.cpp, between VKX_AVX2_BEGIN
and VKX_AVX2_END (foundation/LaneForms.h), and the build assembles those with
32-byte moves that assume no alignment (-Wa,-muse-unaligned-vector-move): the
64-bit Windows stack keeps only 16-byte alignment, so a spilled 256-bit value
may sit at an odd multiple of 16. Checks, each failure printed with its fix:
  1. Every source compiled whose text, or the text of a header of ours it
     includes, uses 256-bit intrinsics or types is compiled with that flag.
  2. No object of such a source holds a shared (COMDAT) function in AVX
     instructions: the linker keeps one copy of such a function for the whole
     program, and an AVX2 copy would run on processors without AVX2 (an
     inline function of a header first included inside the AVX2 region).
  3. The program holds no aligned 256-bit move (vmovaps, vmovapd, vmovdqa...
     on a ymm register).
"""
import json
import os
import re
import subprocess
import sys
import tempfile

WIDE_OPTION = '-muse-unaligned-vector-move'
WIDE_TEXT = re.compile(r'\b(?:_mm256_\w+|__m256[id]?)\b')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)
SECTION = re.compile(r'^Disassembly of section (\S+):$', re.M)
# An instruction line of objdump -d --no-show-raw-insn: "  1a:\tvmovdqu ...".
INSTRUCTION = re.compile(r'^\s*[0-9a-f]+:\s+([a-z][a-z0-9.]*)\s*(.*)$', re.M)
ALIGNED_MOVES = {'vmovaps', 'vmovapd', 'vmovdqa', 'vmovdqa32', 'vmovdqa64', 'vmovntdq',
                 'vmovntdqa', 'vmovntps', 'vmovntpd'}


def our_sources(root):
    """Our sources' include lines and the files that mention 256-bit
    intrinsics, read by grep (much faster here than opening each file)."""
    def grep(pattern, *options):
        return subprocess.run(['grep', '-rE', pattern, '--include=*.h', '--include=*.cpp',
                               '--exclude-dir=build', '--exclude-dir=.git'] + list(options) + [root],
                              stdout=subprocess.PIPE, universal_newlines=True).stdout.splitlines()
    includes = {}
    for line in grep(r'^\s*#\s*include\s*"'):
        path, _, text = line.partition(':')
        m = INCLUDE.match(text)
        if m:
            includes.setdefault(os.path.normpath(path), []).append(m.group(1))
    mentions = {os.path.normpath(p) for p in grep('_mm256_|__m256', '-l')}
    return includes, mentions


def headers_by_name(paths):
    """Our headers by bare name (the include path holds every layer)."""
    found = {}
    for path in sorted(paths):
        if path.endswith('.h'):
            found.setdefault(os.path.basename(path), path)
    return found


def uses_wide(path, sources, found=None):
    """The file, or a header of ours it includes, that uses 256-bit
    intrinsics outside comments; None when none does. sources: our_sources
    and headers_by_name; found: the answers so far, by file."""
    includes, mentions, headers = sources
    found = {} if found is None else found
    if path in found:
        return found[path]
    found[path] = None  # while it is being read: an include cycle adds nothing
    answer = None
    if path in mentions:
        with open(path, errors='replace') as f:
            if WIDE_TEXT.search(COMMENT.sub('', f.read())):
                answer = path
    for name in includes.get(path, []) if answer is None else []:
        local = os.path.normpath(os.path.join(os.path.dirname(path), name))
        header = local if local in includes or local in mentions or os.path.isfile(local) \
            else headers.get(os.path.basename(name))
        if header is not None:
            answer = uses_wide(header, sources, found)
            if answer:
                break
    found[path] = answer
    return answer


def command_words(entry):
    if 'arguments' in entry:
        return entry['arguments']
    return entry['command'].split()


def output_of(entry, words):
    if 'output' in entry:
        return entry['output']
    for i, w in enumerate(words[:-1]):
        if w == '-o':
            return words[i + 1]
    return None


def check_sources(entries, root):
    """Check 1; answers the errors and the objects of the wide sources."""
    includes, mentions = our_sources(root)
    sources = (includes, mentions, headers_by_name(set(includes) | mentions))
    errors, objects, found = [], [], {}
    for entry in entries:
        source = os.path.normpath(os.path.join(entry['directory'], entry['file']))
        if not source.startswith(os.path.normpath(root) + os.sep):
            continue  # GoogleTest and the like
        words = command_words(entry)
        flagged = any(WIDE_OPTION in w for w in words)
        wide = uses_wide(source, sources, found)
        if wide and not flagged:
            errors.append('%s uses 256-bit intrinsics (in %s) but is not assembled with '
                          '-Wa,%s: name it <Something>Wide.cpp and put its AVX2 code between '
                          'VKX_AVX2_BEGIN and VKX_AVX2_END (foundation/LaneForms.h)'
                          % (os.path.relpath(source, root), os.path.relpath(wide, root), WIDE_OPTION))
        output = output_of(entry, words)
        if flagged and output is not None:
            objects.append(os.path.join(entry['directory'], output))
    return errors, objects


def disassembly(objdump, path):
    return subprocess.run([objdump, '-d', '--no-show-raw-insn', path], check=True,
                          stdout=subprocess.PIPE, universal_newlines=True).stdout


def sections(text):
    """(section name, its text) of a disassembly."""
    marks = list(SECTION.finditer(text))
    for i, m in enumerate(marks):
        end = marks[i + 1].start() if i + 1 < len(marks) else len(text)
        yield m.group(1), text[m.end():end]


def check_shared_copies(objdump, objects, root):
    """Check 2."""
    errors = []
    for obj in objects:
        if not os.path.isfile(obj):
            continue  # not built (yet) by this build
        for name, text in sections(disassembly(objdump, obj)):
            if not name.startswith('.text$'):
                continue
            if any(m.group(1).startswith('v') for m in INSTRUCTION.finditer(text)):
                errors.append('%s holds a shared copy of %s in AVX instructions, which the '
                              'linker may keep for the whole program: include the header that '
                              'defines it before VKX_AVX2_BEGIN' % (os.path.basename(obj), name[6:]))
    return errors


def check_program(objdump, program):
    """Check 3; answers the errors and the count of ymm instructions."""
    errors, wide = [], 0
    dump = subprocess.Popen([objdump, '-d', '--no-show-raw-insn', program], stdout=subprocess.PIPE)
    lines = subprocess.run(['grep', '-F', '%ymm'], stdin=dump.stdout, stdout=subprocess.PIPE,
                           universal_newlines=True).stdout.splitlines()
    dump.stdout.close()
    if dump.wait() != 0:
        raise subprocess.CalledProcessError(dump.returncode, objdump)
    for line in lines:
        m = INSTRUCTION.match(line)
        if m is None:
            continue
        wide += 1
        if m.group(1) in ALIGNED_MOVES:
            errors.append('%s: aligned 256-bit move "%s %s": assemble its source with -Wa,%s'
                          % (os.path.basename(program), m.group(1), m.group(2).strip(), WIDE_OPTION))
    return errors, wide


def run(commands, root, objdump, program):
    with open(commands) as f:
        entries = json.load(f)
    errors, objects = check_sources(entries, root)
    errors += check_shared_copies(objdump, objects, root)
    program_errors, wide = check_program(objdump, program)
    errors += program_errors
    for e in errors:
        print('lanes check: ' + e, file=sys.stderr)
    if not errors:
        print('lanes check: %d sources with AVX2 code, %d ymm instructions in %s, no aligned ones'
              % (len(objects), wide, os.path.basename(program)))
    return 1 if errors else 0


def self_test():
    """Shows that each check fails on the fault it is there for."""
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory() as root:
        def write(path, text):
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w') as f:
                f.write(text)
            return full

        write('low/Lanes.h', '#pragma once\n// _mm256_add_epi32 in a comment only\n')
        write('low/Wide256.h', '#pragma once\ninline __m256i Twice(__m256i x);\n')
        good = write('low/GoodWide.cpp', '#include "Wide256.h"\n')
        bad = write('low/Hidden.cpp', '#include "Lanes.h"\n#include "Wide256.h"\n')
        plain = write('low/Plain.cpp', '#include "Lanes.h"\n')
        entries = [
            {'directory': root, 'file': good, 'output': 'good.o',
             'command': 'g++ -Wa,%s -c %s' % (WIDE_OPTION, good)},
            {'directory': root, 'file': bad, 'command': 'g++ -o bad.o -c %s' % bad},
            {'directory': root, 'file': plain, 'output': 'plain.o', 'command': 'g++ -c %s' % plain},
        ]
        errors, objects = check_sources(entries, root)
        expect(len(errors) == 1 and 'Hidden.cpp' in errors[0] and 'Wide256.h' in errors[0],
               'a source reaching 256-bit intrinsics through a header, without the flag, is flagged')
        expect(objects == [os.path.join(root, 'good.o')], 'the flagged sources\' objects are checked')

        # A stand-in objdump that prints the disassembly kept beside the file.
        fake = write('objdump', '#!/bin/sh\nfor a; do f=$a; done\ncat "$f.dis"\n')
        os.chmod(fake, 0o755)
        write('good.o', '')
        write('good.o.dis', 'Disassembly of section .text:\n\n0000 <F>:\n   0:\tvpaddd %ymm1,%ymm0,%ymm0\n'
              'Disassembly of section .text$_ZNSt6vectorIiE4sizeEv:\n\n0000 <S>:\n'
              '   0:\tvmovdqu (%rcx),%xmm0\n   4:\tret\n'
              'Disassembly of section .text$_ZN4Fine4SizeEv:\n\n0000 <T>:\n   0:\tmov (%rcx),%rax\n')
        shared = check_shared_copies(fake, objects, root)
        expect(len(shared) == 1 and '_ZNSt6vectorIiE4sizeEv' in shared[0],
               'a shared function in AVX instructions is flagged, one without is not')
        program = write('Program.exe', '')
        write('Program.exe.dis', 'Disassembly of section .text:\n\n0000 <F>:\n'
              '   0:\tvmovdqu (%rcx),%ymm0\n   4:\tvmovdqa %ymm0,0x20(%rsp)\n'
              '   a:\tvmovaps (%rcx),%xmm0\n   e:\tvmovaps %ymm1,(%rdx)\n')
        moves, wide = check_program(fake, program)
        expect(len(moves) == 2 and wide == 3, 'aligned ymm moves are flagged, an xmm one is not')
        write('Clean.exe', '')
        write('Clean.exe.dis', 'Disassembly of section .text:\n\n0000 <F>:\n   0:\tvmovdqu (%rcx),%ymm0\n')
        moves, wide = check_program(fake, os.path.join(root, 'Clean.exe'))
        expect(moves == [] and wide == 1, 'a program with unaligned moves only passes')

    for f in failures:
        print('self-test failed: ' + f, file=sys.stderr)
    if not failures:
        print('lanes check self-test: every check fails on its fault')
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ['--self-test']:
        return self_test()
    args = dict(zip(argv[1::2], argv[2::2]))
    try:
        return run(args['--commands'], args['--root'], args['--objdump'], args['--program'])
    except KeyError:
        print(__doc__, file=sys.stderr)
        return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
