#!/usr/bin/env python3
"""The CTest entries of a GoogleTest program: one per suite.

Usage: vkx_test_entries.py --program NAME --exe PROGRAM --emulator WINE --out FILE
                           [--limit SECONDS] [--label LABEL]... [--property KEY VALUE]...
                           --sources SOURCE...
       vkx_test_entries.py --self-test

Run by CTest when it reads the tests (the include file of vkx_test_entries in
cmake/vkx.cmake), whenever the program is newer than FILE: lists the
program's tests (--gtest_list_tests under the emulator) and writes FILE, a
CMake file with one entry "NAME.<suite>" per suite, which runs the program
(through vkx_run_suite.sh, which starts once more a program that printed
nothing) with --gtest_filter=<suite>.* and --vkx_test_limit (the watchdog of
testsupport/TestWatchdog.h ends the program when one test runs longer,
naming it). A suite passes only when GoogleTest printed its summary (Wine may
end a crashed program with exit code 0) and fails on a failure, a crash or a
test past its limit; CTest's own limit for the suite is 60 s more than its
tests' limits together.

Suites run in parallel. A suite whose sources (a test source that defines
it, and the headers of its own tests/ folder that the source includes) open
real windows, send input, read the screen, or read or write the prefix's
registry keys that other programs' tests read, holds the resource lock
"desktop", so that such suites run one at a time. When the listing fails,
FILE holds one entry that runs the whole program, so that the failure shows,
and is dated back so that the next run lists again.
"""
import os
import re
import subprocess
import sys
import tempfile

# Every entry runs its program through this launcher, which starts a program
# that printed nothing once more (the emulator failed to start it).
LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'vkx_run_suite.sh')
SUITE = re.compile(r'\b(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\(\s*([A-Za-z_]\w*)\s*,')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)
# What a suite may touch that other processes' tests share: the display and
# the input queue (the installer library's exports show its screen and its
# search dialog), and the registry keys of the prepared effects' and media
# folders, which tests point elsewhere for their scope.
DESKTOP = re.compile(r'\b(?:CreateWindow\w*|ShowWindow|SendInput|SetCursorPos|mouse_event|keybd_event'
                     r'|GetDesktopWindow|SetForegroundWindow|GetDC\(\s*(?:nullptr|NULL|0)\s*\)'
                     r'|TestWindow|\w*WindowTest|RealKeys|\w*DisplayKeys\w*|TestKeys|InputScript|PostedClick|DoDialog'
                     r'|DialogBox\w*|GetOpenFileName\w*|GetSaveFileName\w*|TrackPopupMenu\w*|WinHelp\w*'
                     r'|StLibraryKey|Reg(?:Set|Create|Delete|Query|Open)\w*|GetMediaPath|GetSettingsPath'
                     r'|ResetFolderCaches|COutlineTable|SelectFileDlg|RunSetupBrowser|NewDoSetup'
                     r'|StandAloneMain|ShellExecute\w*|welcomeMe|findApplication)\b')
PASS = r'\[  PASSED  \] [0-9]+ tests?\.'
FAIL = r'\[  FAILED  \];VKX-CRASH;VKX-TIMEOUT;VKX-DESKTOP'


def list_suites(emulator, exe):
    """{suite: number of tests}, in the program's order; None when it fails."""
    try:
        run = subprocess.run([emulator, exe, '--gtest_list_tests'], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             universal_newlines=True, timeout=300)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return parse_listing(run.stdout) if run.returncode == 0 else None


def parse_listing(text):
    suites, current = {}, None
    for line in text.splitlines():
        name = line.split('#')[0].rstrip()
        if not name:
            continue
        if not line.startswith(' ') and name.endswith('.'):
            current = name[:-1]
            suites.setdefault(current, 0)
        elif line.startswith('  ') and current is not None:
            if not name.strip().startswith('DISABLED_'):
                suites[current] += 1
    # A suite of disabled tests only runs nothing.
    return {s: n for s, n in suites.items() if n > 0 and not s.startswith('DISABLED_')} or None


def code_of(path):
    try:
        with open(path, errors='replace') as f:
            return COMMENT.sub('', f.read())
    except OSError:
        return ''


def touches_desktop(path, folder, seen=None):
    seen = set() if seen is None else seen
    if path in seen:
        return False
    seen.add(path)
    text = code_of(path)
    if DESKTOP.search(text):
        return True
    for name in INCLUDE.findall(text):
        header = os.path.join(folder, name)
        if os.path.isfile(header) and touches_desktop(header, folder, seen):
            return True
    return False


def desktop_suites(sources):
    """The suites that a desktop-touching source defines."""
    found = set()
    for source in sources:
        if source.endswith('.cpp') and touches_desktop(source, os.path.dirname(source)):
            found.update(SUITE.findall(code_of(source)))
    return found


def base_name(suite):
    """Instantiation/Suite and Suite/0 (parameterised and typed suites) to Suite."""
    parts = suite.split('/')
    return parts[1] if len(parts) > 1 and not parts[1].isdigit() else parts[0]


def quoted(text):
    return '[==[' + text + ']==]'


def entry(command, timeout, holds, labels, properties):
    """The two lines of one entry: its command (the entry's name first), a
    pass only on GoogleTest's summary, then the lock, labels and properties."""
    props = ['TIMEOUT', str(timeout), 'PASS_REGULAR_EXPRESSION', PASS, 'FAIL_REGULAR_EXPRESSION', FAIL]
    if holds:
        props += ['RESOURCE_LOCK', 'desktop']
    if labels:
        props += ['LABELS', ';'.join(labels)]
    for key, value in properties:
        props += [key, value]
    return ['add_test(%s)' % ' '.join(quoted(c) for c in command),
            'set_tests_properties(%s PROPERTIES %s)' % (quoted(command[0]), ' '.join(quoted(p) for p in props))]


def entries(program, exe, emulator, suites, desktop, limit, labels, properties):
    lines = ['# Written by vkx_test_entries.py from the tests of %s: one entry per suite.' % program]
    for suite, count in suites.items():
        holds = base_name(suite) in desktop
        command = ['%s.%s' % (program, suite), 'sh', LAUNCHER, emulator, exe, '--gtest_color=no',
                   '--gtest_filter=%s.*' % suite,
                   '--vkx_test_limit=%d' % limit, '--vkx_desktop=%d' % holds]
        lines += entry(command, min(60 + limit * count, 3600), holds, labels, properties)
    return '\n'.join(lines) + '\n'


def whole_program(program, exe, emulator, limit, labels, properties):
    """The one entry of a program whose tests could not be listed."""
    lines = ['# The tests of %s could not be listed: the whole program as one entry.' % program]
    lines += entry([program, 'sh', LAUNCHER, emulator, exe, '--gtest_color=no', '--vkx_test_limit=%d' % limit],
                   1800, True, labels, properties)
    return '\n'.join(lines) + '\n'


def main(argv):
    if argv[1:] == ['--self-test']:
        return self_test()
    args = {'--limit': '120'}
    labels, properties, sources = [], [], []
    i = 1
    while i < len(argv):
        a = argv[i]
        if a == '--sources':
            sources = argv[i + 1:]
            break
        if a == '--label':
            labels.append(argv[i + 1])
        elif a == '--property':
            properties.append((argv[i + 1], argv[i + 2]))
            i += 1
        else:
            args[a] = argv[i + 1]
        i += 2
    program, exe, emulator, out = args['--program'], args['--exe'], args['--emulator'], args['--out']
    limit = int(args['--limit'])
    suites = list_suites(emulator, exe)
    if suites is None:
        text = whole_program(program, exe, emulator, limit, labels, properties)
    else:
        text = entries(program, exe, emulator, suites, desktop_suites(sources), limit, labels, properties)
    with open(out, 'w') as f:
        f.write(text)
    if suites is None:
        os.utime(out, (0, 0))  # list again next time
        print('%s: the tests could not be listed; one entry runs the whole program' % program,
              file=sys.stderr)
    return 0


def self_test():
    """Shows that the listing, the lock and the fallback work as described."""
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    listing = ('Pixels.\n  Copies\n  Blends\nForms/BoxLanes.\n  Rows/SSE2  # GetParam() = 1\n'
               '  Rows/AVX2  # GetParam() = 2\nTyped/0.\n  Works\nDISABLED_Later.\n  Runs\n'
               'Quiet.\n  DISABLED_Hangs\n')
    suites = parse_listing(listing)
    expect(suites == {'Pixels': 2, 'Forms/BoxLanes': 2, 'Typed/0': 1},
           'suites and their counts, disabled ones left out: %r' % suites)
    expect(base_name('Forms/BoxLanes') == 'BoxLanes' and base_name('Typed/0') == 'Typed',
           'instantiated and typed suites are named by their base')
    with tempfile.TemporaryDirectory() as root:
        def write(name, text):
            with open(os.path.join(root, name), 'w') as f:
                f.write(text)
            return os.path.join(root, name)

        write('Windows.h', '#pragma once\nstruct ProbeWindowTest {};\n')
        a = write('ATests.cpp', '#include "Windows.h"\nTEST_F(ProbeWindowTest, Draws) {}\n')
        b = write('BTests.cpp', '// CreateWindow only in a comment\nTEST(BoxLanes, Rows) {}\n')
        c = write('CTests.cpp', 'TEST(Registry, Reads) { RegOpenKeyExA(0); }\n')
        found = desktop_suites([a, b, c])
        expect(found == {'ProbeWindowTest', 'Registry'},
               'suites that reach a window through a header or the registry are locked, a comment is not: %r'
               % found)
        text = entries('p_tests', 'p.exe', 'wine', {'ProbeWindowTest': 3, 'Forms/BoxLanes': 1}, found, 100,
                       ['drives'], [('FIXTURES_REQUIRED', 'drives')])
        expect('add_test([==[p_tests.ProbeWindowTest]==]' in text and '--gtest_filter=Forms/BoxLanes.*' in text,
               'one entry per suite, filtered to it')
        expect(text.count('RESOURCE_LOCK') == 1 and '[==[360]==]' in text and '[==[160]==]' in text,
               'the lock on the window suite only, limits from the tests\' count')
        expect('--vkx_test_limit=100' in text and 'VKX-TIMEOUT' in text and 'LABELS]==] [==[drives' in text,
               'the watchdog\'s limit, its marker and the labels are given')
        expect(text.count(LAUNCHER) == 2, 'every entry starts its program through the launcher')
        # The launcher: a program that printed nothing is started once more,
        # one that printed anything (a failure included) only once.
        mark = os.path.join(root, 'started')
        quiet_first = 'if [ -f %s ]; then echo second; else touch %s; fi' % (mark, mark)
        again = subprocess.run(['sh', LAUNCHER, 'sh', '-c', quiet_first], stdout=subprocess.PIPE,
                               universal_newlines=True).stdout
        expect('starting it once more' in again and again.endswith('second\n'),
               'a program that printed nothing runs again: %r' % again)
        counter = os.path.join(root, 'runs')
        failing = 'echo run >> %s; echo "[  FAILED  ] 1 test"; exit 1' % counter
        once = subprocess.run(['sh', LAUNCHER, 'sh', '-c', failing], stdout=subprocess.PIPE,
                              universal_newlines=True).stdout
        with open(counter) as f:
            runs = f.read().count('run')
        expect(runs == 1 and once == '[  FAILED  ] 1 test\n',
               'a program that printed a failure runs once, its output as it was: %d runs, %r' % (runs, once))
        fallback = whole_program('p_tests', 'p.exe', 'wine', 100, [], [])
        expect('add_test([==[p_tests]==]' in fallback and 'gtest_filter' not in fallback,
               'a program that cannot be listed runs whole')
    for f in failures:
        print('self-test failed: ' + f, file=sys.stderr)
    if not failures:
        print('test entries self-test: the listing, the lock and the fallback work')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
