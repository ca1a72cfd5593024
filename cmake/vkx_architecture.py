#!/usr/bin/env python3
"""The architecture test: holds the layers to one order, each to the layers
below it that it names, and keeps test support out of the product.

Usage: vkx_architecture.py BUILD/architecture.txt
       vkx_architecture.py --self-test [BUILD/architecture.txt]

The description (written by vkx_architecture_check in cmake/vkx.cmake) gives
the source folder, the nm of the tool chain, and for each layer in order the
layers below it that it USES and its library; then the product binaries, the
folders of product sources that are not layers (a product tool's), and the
test support libraries.

Checks, each failure printed with its fix:
  1. A layer's source (its folder's .h and .cpp, not tests/ or bench/) that
     includes a header of another layer uses that layer; a layer library that
     refers to a symbol defined only in another layer's library uses that
     layer. A use of a layer above is an error, whatever the layer names: the
     layers depend one way. A use of a layer below must be named (USES).
  2. No layer libraries use each other around a cycle.
  3. No product source (a layer's, or a product tool's folder) includes test
     support (testsupport/, a tests/ or a bench/ folder).
  4. No product binary (layer library, program, installer library) holds or
     refers to test support: the classes and namespaces that testsupport/
     declares, the scopes that the support libraries define and the product
     does not, and classes named like test doubles (Test..., Fake..., Mock...,
     Stub..., ...Double, ...Fake, ...Mock, ...Stub).
  5. No product binary calls the C runtime's random generator (rand, srand):
     seeded effects draw from the program's own (URandom), whose sequence
     stored effects rely on.
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE_SUFFIXES = ('.h', '.cpp')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# Classes, structs, enums and namespaces declared at the top of a file.
DECLARED = re.compile(r'^(?:class|struct|namespace|enum(?:\s+class)?)\s+([A-Za-z_]\w*)', re.M)
WORD = re.compile(r'[A-Za-z_]\w*')
# An identifier that starts a name: not a member, not part of a longer word.
NAME_START = re.compile(r'(?<![\w:~])([A-Za-z_]\w*)')
DOUBLE_NAME = re.compile(r'^(?:Test|Fake|Mock|Stub)[A-Z]\w*$|^\w+(?:Double|Fake|Mock|Stub)$')
# Scopes every binary may define: the language's and the compiler's own.
RUNTIME_SCOPES = {'std', '__gnu_cxx', '__cxxabiv1', 'testing', 'vtable', 'typeinfo', 'for',
                  'name', 'guard', 'variable', 'construction', 'non', 'virtual', 'thunk',
                  'covariant', 'return', 'to', 'operator', 'void', 'const', 'unsigned',
                  'char', 'short', 'int', 'long', 'float', 'double', 'bool', 'anonymous',
                  'namespace', 'main', 'reference', 'temporary', 'transaction', 'clone',
                  # '.refptr.X': the pointer slot mingw makes for data X of
                  # another object (test support reading a product's static).
                  'refptr'}


def read_description(path):
    desc = {'layers': [], 'products': [], 'support': [], 'product_sources': []}
    layer = None
    with open(path) as f:
        for line in f:
            key, _, value = line.rstrip('\n').partition(' ')
            value = value.strip()
            if key == 'layer':
                layer = {'name': value, 'uses': [], 'lib': ''}
                desc['layers'].append(layer)
            elif key == 'uses':
                layer[key] = value.split()
            elif key == 'lib':
                layer['lib'] = value
            elif key == 'product':
                desc['products'].append(value)
            elif key == 'support':
                desc['support'].append(value)
            elif key == 'productsource':
                desc['product_sources'].append(value)
            else:
                desc[key] = value
    return desc


def sources_of(folder):
    """The product sources of a layer folder: its own .h and .cpp files."""
    if not os.path.isdir(folder):
        return []
    return sorted(os.path.join(folder, n) for n in os.listdir(folder)
                  if n.endswith(SOURCE_SUFFIXES) and os.path.isfile(os.path.join(folder, n)))


def header_owners(source, layers):
    """Header name -> the layer whose folder holds it (the first in the order,
    as the include path finds it)."""
    owners = {}
    for layer in layers:
        for path in sources_of(os.path.join(source, layer)):
            if path.endswith('.h'):
                owners.setdefault(os.path.basename(path), layer)
    return owners


def support_headers(source):
    folder = os.path.join(source, 'testsupport')
    return {os.path.basename(p) for p in sources_of(folder) if p.endswith('.h')}


def includes_of(source, folder):
    """(file name, included header, its base name) for each include of the
    product sources of a folder."""
    for path in sources_of(os.path.join(source, folder)):
        with open(path, encoding='utf-8', errors='replace') as f:
            text = f.read()
        name = os.path.relpath(path, source)
        for included in INCLUDE.findall(text):
            yield name, included, included.replace('\\', '/').split('/')[-1]


def is_support(included, base, support, owners):
    """Whether an include names test support: a header of testsupport/, a
    tests/ or a bench/ folder that no product folder owns as well."""
    parts = included.replace('\\', '/').split('/')
    return ('testsupport' in parts or 'tests' in parts or 'bench' in parts
            or (base in support and base not in owners))


def support_error(name, included):
    return (f'{name} includes test support "{included}": the product never '
            f'does; move what it needs out of the test support')


def tool_includes(source, folders, layers):
    """Errors for the sources of product folders that are not layers (a
    product tool's) that include test support."""
    support = support_headers(source)
    owners = set(header_owners(source, layers))
    for folder in folders:
        owners.update(os.path.basename(p) for p in sources_of(os.path.join(source, folder)))
    return [support_error(name, included)
            for folder in folders
            for name, included, base in includes_of(source, folder)
            if is_support(included, base, support, owners)]


def include_uses(source, layers):
    """(uses, errors): uses[layer][used] lists 'file includes header'."""
    owners = header_owners(source, layers)
    support = support_headers(source)
    uses = {layer: {} for layer in layers}
    errors = []
    for layer in layers:
        for name, included, base in includes_of(source, layer):
            if is_support(included, base, support, owners):
                errors.append(support_error(name, included))
                continue
            owner = owners.get(base)
            if owner is not None and owner != layer:
                uses[layer].setdefault(owner, []).append(f'{name} includes {base}')
    return uses, errors


# The output of each nm call the check makes, run beforehand all at once
# (prefetch_nm): one nm after another is most of the check's time, and a
# loaded machine stretches each.
NM_OUTPUT = {}


def nm_call(nm, path, options):
    result = subprocess.run([nm, *options, path], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f'{nm} {path}: {result.stderr.strip()}')
    return result.stdout, 'no symbols' in result.stderr


def prefetch_nm(nm, calls):
    """Runs the nm calls (path, options) side by side, a few per processor,
    and keeps their outputs for run_nm."""
    calls = [c for c in dict.fromkeys(calls) if (nm, *c) not in NM_OUTPUT]
    if not calls:
        return
    workers = min(len(calls), 2 * (os.cpu_count() or 1))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        futures = {c: pool.submit(nm_call, nm, c[0], c[1]) for c in calls}
        for c, future in futures.items():
            NM_OUTPUT[(nm, *c)] = future.result()


def run_nm(nm, path, *options):
    key = (nm, path, tuple(options))
    if key not in NM_OUTPUT:
        NM_OUTPUT[key] = nm_call(nm, path, options)
    out, no_symbols = NM_OUTPUT[key]
    if no_symbols:
        print(f'note: {os.path.basename(path)} has no symbol table; it is not checked')
    return out


NM_LINE = re.compile(r'^\s*(?:[0-9a-fA-F]+\s+)?([A-Za-z?])\s+(\S.*)$')


def parse_nm(text):
    """(defined, undefined) symbol names of nm output."""
    defined, undefined = set(), set()
    for line in text.splitlines():
        match = NM_LINE.match(line)
        if not match or line.endswith(':'):
            continue
        kind, name = match.groups()
        if kind == 'U':
            undefined.add(name)
        elif kind not in ('w', 'v'):
            defined.add(name)
    return defined, undefined


def link_uses(symbols):
    """symbols: layer -> (defined, undefined). uses[layer][used] lists the
    symbols a layer's library takes from another layer's library."""
    uses = {layer: {} for layer in symbols}
    for layer, (defined, undefined) in symbols.items():
        for symbol in sorted(undefined - defined):
            owners = [other for other, (d, _) in symbols.items() if other != layer and symbol in d]
            if owners:
                uses[layer].setdefault(owners[0], []).append(symbol)
    return uses


def check_uses(layers, declared, found, what):
    """Errors for each use in `found` of a layer above the user, and for each
    use of a layer below that the user does not name."""
    errors = []
    for layer in layers:
        for used, examples in sorted(found.get(layer, {}).items()):
            example = (f'{what}: {examples[0]}'
                       f'{" and %d more" % (len(examples) - 1) if len(examples) > 1 else ""}')
            if layers.index(used) > layers.index(layer):
                errors.append(f'{layer} uses {used}, a layer above it ({example}): the layers '
                              f'depend one way; move what {layer} needs down, or the user up')
            elif used not in declared.get(layer, ()):
                errors.append(f'{layer} uses {used} ({example}) but {layer}/CMakeLists.txt '
                              f'does not name it: add USES ... {used}')
    return errors


def order_errors(source, layers, declared):
    """The errors of the include check (test support included by the product,
    uses up the order, uses not named) over the source tree."""
    found, errors = include_uses(source, layers)
    return errors + check_uses(layers, declared, found, 'sources')


def product_words(source, layers):
    words = set()
    for layer in layers:
        for path in sources_of(os.path.join(source, layer)):
            with open(path, encoding='utf-8', errors='replace') as f:
                words.update(WORD.findall(f.read()))
    return words


CLASS_PREFIXES = ('vtable for ', 'typeinfo for ', 'typeinfo name for ', 'VTT for ',
                  'construction vtable for ')


def first_name(demangled):
    """(name, is_class): the scope or function a demangled symbol belongs to,
    and whether it is a class or namespace (a scope of members, a vtable)."""
    is_class = demangled.startswith(CLASS_PREFIXES)
    for prefix in CLASS_PREFIXES + ('guard variable for ',):
        if demangled.startswith(prefix):
            demangled = demangled[len(prefix):]
    match = NAME_START.search(demangled)
    if not match:
        return None, False
    return match.group(1), is_class or demangled[match.end():].startswith('::')


def support_names(support_sources, support_symbols, words):
    """The names that mark test support: what testsupport/ declares, and the
    scopes and functions its libraries define that no product source names."""
    names = set()
    for text in support_sources:
        names.update(DECLARED.findall(text))
    for demangled in support_symbols:
        name, _ = first_name(demangled)
        if name and name not in words and name not in RUNTIME_SCOPES and not name.startswith('_'):
            names.add(name)
    return names - RUNTIME_SCOPES


def scan_product(binary, demangled_symbols, forbidden):
    """Errors for the symbols of one product binary that are test support."""
    errors = []
    seen = set()
    for symbol in demangled_symbols:
        hits = [n for n in NAME_START.findall(symbol) if n in forbidden]
        scope, is_class = first_name(symbol)
        if scope and is_class and DOUBLE_NAME.match(scope):
            hits.append(scope)
        for hit in hits:
            if hit not in seen:
                seen.add(hit)
                errors.append(f'{binary} holds test support {hit} ({symbol}): test doubles and '
                              f'helpers belong in testsupport/, linked only into tests and '
                              f'benchmarks')
    return errors


RUNTIME_RANDOM = {'rand', 'srand', '_rand', '_srand', 'rand_s'}


def runtime_random_calls(binary, undefined):
    """Errors for a product binary that calls the C runtime's generator."""
    return [f'{binary} calls the C runtime\'s {name}: seeded effects draw from URandom '
            f'(foundation/URandom.h), whose sequence stored effects rely on'
            for name in sorted(undefined & RUNTIME_RANDOM)]


def demangled_symbols(nm, path, *options):
    """The demangled global symbols of a binary (with options, e.g. only the
    defined ones)."""
    defined, undefined = parse_nm(run_nm(nm, path, '-g', '-C', *options))
    return sorted(defined | undefined)


def cycles(layers, uses):
    """The groups of layers whose libraries use each other around a cycle."""
    reach = {l: set(uses.get(l, {})) for l in layers}
    changed = True
    while changed:
        changed = False
        for l in layers:
            more = set().union(*(reach[u] for u in reach[l])) - reach[l] if reach[l] else set()
            if more:
                reach[l] |= more
                changed = True
    groups = []
    for l in layers:
        group = [m for m in layers if m == l or (m in reach[l] and l in reach[m])]
        if len(group) > 1 and group not in groups:
            groups.append(group)
    return groups


def check(desc):
    source, nm = desc['source'], desc['nm']
    layers = [l['name'] for l in desc['layers']]
    declared = {l['name']: set(l['uses']) for l in desc['layers']}
    errors = order_errors(source, layers, declared)
    errors += tool_includes(source, desc['product_sources'], layers)

    products = [l['lib'] for l in desc['layers'] if l['lib']] + desc['products']
    prefetch_nm(nm, [(p, ('-g', '-C')) for p in products] + [(p, ('-g',)) for p in products] +
                [(lib, ('-g', '-C', '--defined-only')) for lib in desc['support']])
    symbols = {l['name']: parse_nm(run_nm(nm, l['lib'], '-g', '-C'))
               for l in desc['layers'] if l['lib']}
    library_uses = link_uses(symbols)
    errors += check_uses(layers, declared, library_uses, 'library')
    groups = cycles(layers, library_uses)
    for group in groups:
        errors.append(f'the libraries of {" ".join(group)} use each other around a cycle')

    support_dir = os.path.join(source, 'testsupport')
    texts = []
    for path in sources_of(support_dir):
        with open(path, encoding='utf-8', errors='replace') as f:
            texts.append(f.read())
    support_symbols = []
    for lib in desc['support']:
        support_symbols += demangled_symbols(nm, lib, '--defined-only')
    forbidden = support_names(texts, support_symbols,
                              product_words(source, layers + desc['product_sources']))
    if 'TestHost' not in forbidden:
        errors.append('the test support names no TestHost: the check lost sight of it')
    for binary in products:
        errors += scan_product(os.path.basename(binary), demangled_symbols(nm, binary), forbidden)
        _, undefined = parse_nm(run_nm(nm, binary, '-g'))
        errors += runtime_random_calls(os.path.basename(binary), undefined)

    print(f'layers, bottom up: {" ".join(layers)}')
    ups = [f'{l} -> {u}' for l in layers for u in library_uses.get(l, {})
           if layers.index(u) > layers.index(l)]
    print(f'library uses up the order: {", ".join(ups) or "none"}')
    print(f'libraries that use each other around a cycle: '
          f'{"; ".join(" ".join(g) for g in groups) or "none"}')
    print(f'test support names: {" ".join(sorted(forbidden))}')
    print(f'product binaries checked: {len(products)}')
    return errors


def real_tree_test(desc):
    """The include check over a copy of the program's own layers passes, and
    fails on exactly one upward include added to the lowest layer above the
    foundation."""
    failures = []
    layers = [l['name'] for l in desc['layers']]
    declared = {l['name']: set(l['uses']) for l in desc['layers']}
    with tempfile.TemporaryDirectory() as root:
        for layer in layers:
            os.makedirs(os.path.join(root, layer))
            for path in sources_of(os.path.join(desc['source'], layer)):
                shutil.copy(path, os.path.join(root, layer))
        clean = order_errors(root, layers, declared)
        if clean:
            failures.append(f'the program\'s own layers fail the include check: {clean[0]}')
        low, high = layers[1], layers[-1]
        target = sources_of(os.path.join(root, low))[0]
        header = next(os.path.basename(p) for p in sources_of(os.path.join(root, high))
                      if p.endswith('.h'))
        with open(target, 'a') as f:
            f.write(f'#include "{header}"\n')
        errors = order_errors(root, layers, declared)
        if len(errors) != 1 or f'{low} uses {high}, a layer above it' not in errors[0]:
            failures.append(f'an include of {high}\'s {header} added to '
                            f'{os.path.relpath(target, root)} fails the check: {errors}')
    return failures


def self_test(description=None):
    """Shows that each check fails on the fault it is there for; with the
    program's description, also over a copy of its own layers."""
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory() as root:
        def write(path, text):
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), 'w') as f:
                f.write(text)

        write('low/Low.h', '#pragma once\n')
        write('high/High.h', '#pragma once\n#include "Low.h"\n')
        write('low/Low.cpp', '#include "Low.h"\n#include "High.h"\n')
        write('low/Bad.cpp', '#include "TestHost.h"\n#include "../tests/Helper.h"\n')
        write('testsupport/TestHost.h', 'class TestHost {};\nnamespace Captured {}\n')
        layers = ['low', 'high']
        found, errors = include_uses(root, layers)
        expect(sorted(found['low']) == ['high'] and sorted(found['high']) == ['low'],
               'include uses found both ways')
        expect(len(errors) == 2, 'two includes of test support flagged')
        up = check_uses(layers, {'low': {'high'}, 'high': {'low'}}, found, 'sources')
        expect(len(up) == 1 and 'low uses high, a layer above it' in up[0],
               'a use up the order is flagged even when named')
        down = check_uses(layers, {'low': set(), 'high': set()}, found, 'sources')
        expect(len(down) == 2 and 'USES ... low' in down[1], 'an unnamed use down is flagged')
        write('low/Low.cpp', '#include "Low.h"\n')
        expect(order_errors(root, layers, {'low': set(), 'high': {'low'}}) ==
               [e for e in errors if 'Bad.cpp' in e], 'named uses down pass')

    symbols = {'low': ({'Low::Run'}, {'High::Call', 'Low::Run', 'memcpy'}),
               'high': ({'High::Call', 'Inline::Both'}, {'Low::Run'})}
    uses = link_uses(symbols)
    expect(uses['low'] == {'high': ['High::Call']} and uses['high'] == {'low': ['Low::Run']},
           'library uses found from undefined symbols')
    calls_up = check_uses(['low', 'high'], {'low': set(), 'high': {'low'}}, uses, 'library')
    expect(len(calls_up) == 1 and 'High::Call' in calls_up[0],
           'a library that calls a layer above is flagged')
    expect(cycles(['a', 'b', 'c', 'd'], {'a': {'b': 1}, 'b': {'c': 1}, 'c': {'b': 1, 'a': 1},
                                         'd': {'a': 1}}) == [['a', 'b', 'c']],
           'the cycles of the library uses')
    expect(parse_nm('x.o:\n0000000000000010 T Low::Run(int, int)\n                 U memcpy\n'
                    '0000000000000000 w weak\n') == ({'Low::Run(int, int)'}, {'memcpy'}),
           'nm lines read with demangled names')

    forbidden = support_names(['class TestHost : public Host {};\nnamespace BenchSupport {\n'],
                              ['Captured::Clear()', 'Host::GetPrefs()', 'std::vector<int>::size()',
                               'typeinfo for TestHost', 'Pix32::Transparent'],
                              {'Host', 'Pix32', 'GetPrefs'})
    expect(forbidden == {'TestHost', 'BenchSupport', 'Captured'},
           f'support names are the support\'s own: {sorted(forbidden)}')
    clean = ['Host::GetPrefs()', 'XTrackable::Captured()', 'vtable for Host', 'TestControl(short)']
    expect(scan_product('lib', clean, forbidden) == [], 'a clean product passes')
    for bad in ['TestHost::SetWorkers(int)', 'vtable for TestHost', 'Render(TestHost*, int)',
                'BenchSupport::Now()', 'Captured::Install()', 'FakeHost::GetName(unsigned char*)',
                'EffectContextDouble::Bind()', 'typeinfo for MockHost']:
        expect(len(scan_product('lib', [bad], forbidden)) == 1, f'{bad} is flagged')

    expect(runtime_random_calls('lib', {'memcpy', 'URandom::rand()'}) == [],
           'the program\'s own generator passes')
    expect(len(runtime_random_calls('lib', {'memcpy', 'rand', 'srand'})) == 2,
           'the C runtime\'s rand and srand are flagged')

    if description:
        failures += real_tree_test(read_description(description))

    for f in failures:
        print(f'self-test: FAILED: {f}')
    if not failures:
        print('self-test: every check fails on its fault')
    return 1 if failures else 0


def main(argv):
    if len(argv) in (2, 3) and argv[1] == '--self-test':
        return self_test(argv[2] if len(argv) == 3 else None)
    if len(argv) != 2:
        print(__doc__)
        return 2
    errors = check(read_description(argv[1]))
    for e in errors:
        print(f'architecture: {e}')
    print('architecture: ' + ('FAILED' if errors else 'the layers depend one way and name every '
                                                      'use; no test support in the product'))
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
