#!/usr/bin/env python3
"""Generates the table parts from the table descriptions.

For each descriptions/<name>.table it writes gen/vyd_<name>.h (row record,
base, manager, registration, push entry) and gen/vyd_<name>.cpp (catalogue and
the generated operations), plus gen/vyd_all_tables.{h,cpp}, a list of every
table for the loader, tools and tests.

usage: gen_tables.py --out DIR [--agent] DESCRIPTION
       gen_tables.py --out DIR --registry DESCRIPTION...
       gen_tables.py --out DIR --rows DESCRIPTION...   (tables/gen/vyd_<name>_row.h:
       the row record alone)
       gen_tables.py --out DIR --asrows DESCRIPTION...  (rows/vyd_<name>_asrow.h:
       the row record and its column list alone)
       --without-row leaves the row header out of a table's parts (the build
       writes every row header in one place with --rows).
A description may name its trace level (`level TEXT`); by default it is
"VOG130" in variant A and "1.2" in variant B. A table whose rows carry the
origin columns (originnode, qmname, host_name) gets a generated setter for
them in its row record and in the table list.

--agent says that the hand-written agent header tables/agents/vyd_<name>_agent.h
exists; without it the table gets a placeholder agent that inserts no rows.
"""
import argparse
import os
import re
import sys

TEXT_TYPES = (9, 12)
INT_TYPES = (3, 4)


class DescriptionError(Exception):
    pass


def parse(path):
    t = {'columns': [], 'path': path}
    with open(path, encoding='utf-8') as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            words = line.split()
            key = words[0]
            where = '%s:%d' % (path, lineno)
            if key == 'column':
                if len(words) not in (5, 6) or not words[4].startswith('@'):
                    raise DescriptionError('%s: expected column NAME TYPE LENGTH @OFFSET [utf8-test|hex-test]' % where)
                name = words[1]
                if not re.match(r'^[a-z][a-z0-9_]*$', name):
                    raise DescriptionError('%s: bad column name %r' % (where, name))
                col = {'name': name, 'type': int(words[2]), 'length': int(words[3]),
                       'offset': int(words[4][1:]), 'utf8_test': False, 'hex_test': False}
                if len(words) == 6:
                    if words[5] == 'utf8-test':
                        col['utf8_test'] = True
                    elif words[5] == 'hex-test' and int(words[2]) == 9:
                        col['hex_test'] = True
                    else:
                        raise DescriptionError('%s: unknown flag %r' % (where, words[5]))
                if col['type'] not in TEXT_TYPES + INT_TYPES:
                    raise DescriptionError('%s: unknown type %d' % (where, col['type']))
                if col['type'] in INT_TYPES and col['length'] != 4:
                    raise DescriptionError('%s: integer column of length %d' % (where, col['length']))
                if col['length'] <= 0 or col['length'] > 65535:
                    raise DescriptionError('%s: bad length' % where)
                t['columns'].append(col)
            elif key in ('table', 'application', 'unit', 'variant', 'level'):
                if len(words) != 2:
                    raise DescriptionError('%s: %s takes one value' % (where, key))
                t[key] = words[1]
            elif key in ('allocation', 'columns', 'rowsize'):
                if len(words) != 2 or not words[1].isdigit():
                    raise DescriptionError('%s: %s takes a number' % (where, key))
                t['columns_declared' if key == 'columns' else key] = int(words[1])
            else:
                raise DescriptionError('%s: unknown keyword %r' % (where, key))
    for key in ('table', 'application', 'unit', 'variant', 'allocation', 'columns_declared', 'rowsize'):
        if key not in t:
            raise DescriptionError('%s: missing %s' % (path, key))
    if t['variant'] not in ('A', 'B'):
        raise DescriptionError('%s: variant must be A or B' % path)
    # The trace level follows the variant unless the description names one.
    t.setdefault('level', '1.2' if t['variant'] == 'B' else 'VOG130')
    layout(t)
    origin(t)
    return t


ORIGIN_COLUMNS = (('originnode', 128), ('qmname', 48), ('host_name', 48))


def origin(t):
    """Marks a table whose rows carry all three origin columns.

    Only such a table gets the generated origin setter, so an agent of any
    other table cannot call it; the columns must have the widths of the
    origin-node record's fields they are copied from."""
    by_name = {c['name']: c for c in t['columns']}
    present = [name for name, _ in ORIGIN_COLUMNS if name in by_name]
    t['has_origin'] = len(present) == len(ORIGIN_COLUMNS)
    if not t['has_origin']:
        return
    for name, width in ORIGIN_COLUMNS:
        col = by_name[name]
        if col['type'] != 9 or col['length'] != width:
            raise DescriptionError('%s: origin column %s must be text of %d'
                                   % (t['path'], name, width))


def layout(t):
    """Places the columns by the row rule and checks the published offsets."""
    offset = 0
    pads = []
    names = set()
    for col in t['columns']:
        if col['name'] in names:
            raise DescriptionError('%s: column %s twice' % (t['path'], col['name']))
        names.add(col['name'])
        if col['type'] in INT_TYPES and offset % 4:
            pad = 4 - offset % 4
            pads.append((col['name'], offset, pad))
            offset += pad
        if col['offset'] != offset:
            raise DescriptionError('%s: column %s at %d by the row rule, published %d'
                                   % (t['path'], col['name'], offset, col['offset']))
        col['pad_before'] = pads[-1][2] if pads and pads[-1][0] == col['name'] else 0
        offset += col['length']
    if len(t['columns']) != t['columns_declared']:
        raise DescriptionError('%s: %d columns, declared %d' % (t['path'], len(t['columns']), t['columns_declared']))
    if offset != t['rowsize']:
        raise DescriptionError('%s: rows end at %d, declared %d' % (t['path'], offset, t['rowsize']))
    if offset % 4:
        raise DescriptionError('%s: row size %d is not a multiple of 4' % (t['path'], offset))


def c_string(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def row_header(t):
    """The row record alone: lower layers that fill rows include only this."""
    low = t['table'].lower()
    row = 'vyd_%s_row' % low
    guard = 'VYD_%s_ROW_H' % t['table'].upper()
    out = []
    w = out.append
    w('// Generated by tables/tools/gen_tables.py from descriptions/%s.table.' % low)
    w('// Do not edit: change the description instead.')
    w('// A guard, not #pragma once: the same header may be generated in two trees.')
    w('#ifndef %s' % guard)
    w('#define %s' % guard)
    w('')
    w('#include <cstddef>')
    w('#include <cstdint>')
    if t['has_origin']:
        w('#include <cstring>')
    w('')
    w('// One row of table %s, exchanged with the framework as raw bytes.' % t['table'])
    w('struct %s {' % row)
    pad = 0
    for col in t['columns']:
        if col['pad_before']:
            pad += 1
            w('  char pad%d_[%d];' % (pad, col['pad_before']))
        if col['type'] in TEXT_TYPES:
            w('  char %s[%d];' % (col['name'], col['length']))
        elif col['type'] == 3:
            w('  std::int32_t %s;' % col['name'])
        else:
            w('  std::uint32_t %s;' % col['name'])
    if t['has_origin']:
        w('')
        w('  // Copies the origin-node record\'s blank-padded origin node (128 bytes),')
        w('  // queue-manager name and host name (48 each) into their own columns;')
        w('  // a null field leaves its column as it is.')
        w('  void SetOriginColumns(const char* originNode128, const char* qmName48, const char* hostName48) {')
        w('    if (originNode128 != nullptr) std::memcpy(originnode, originNode128, sizeof originnode);')
        w('    if (qmName48 != nullptr) std::memcpy(qmname, qmName48, sizeof qmname);')
        w('    if (hostName48 != nullptr) std::memcpy(host_name, hostName48, sizeof host_name);')
        w('  }')
        w('  // The same over a row held as raw bytes (at least the row size).')
        w('  static void SetOriginColumnsOf(char* row, const char* originNode128, const char* qmName48,')
        w('                                 const char* hostName48);')
    w('};')
    w('static_assert(sizeof(%s) == %d, "row size of %s");' % (row, t['rowsize'], t['table']))
    for col in t['columns']:
        w('static_assert(offsetof(%s, %s) == %d);' % (row, col['name'], col['offset']))
    if t['has_origin']:
        w('')
        w('inline void %s::SetOriginColumnsOf(char* row, const char* originNode128, const char* qmName48,' % row)
        w('                                   const char* hostName48) {')
        w('  if (row == nullptr) return;')
        for name, width in ORIGIN_COLUMNS:
            arg = {'originnode': 'originNode128', 'qmname': 'qmName48', 'host_name': 'hostName48'}[name]
            w('  if (%s != nullptr) std::memcpy(row + offsetof(%s, %s), %s, %d);' % (arg, row, name, arg, width))
        w('}')
    w('')
    w('#endif  // %s' % guard)
    w('')
    return '\n'.join(out)


def header(t):
    low = t['table'].lower()
    row, base, mgr = 'vyd_%s_row' % low, 'vyd_%s_base' % low, 'vyd_%s_manager' % low
    out = []
    w = out.append
    w('// Generated by tables/tools/gen_tables.py from descriptions/%s.table.' % low)
    w('// Do not edit: change the description instead.')
    w('#pragma once')
    w('')
    w('#include <atomic>')
    w('#include <cstddef>')
    w('#include <cstdint>')
    w('')
    w('#include "tables/template/TableTemplate.h"')
    w('#include "vog/TableManager.h"')
    w('#include "vog/wygoz.h"')
    w('')
    w('#include "tables/gen/vyd_%s_row.h"' % low)
    w('')
    w('class %s : public wygoz {' % base)
    w(' public:')
    w('  static constexpr const char* kApplication = %s;' % c_string(t['application']))
    w('  static constexpr const char* kTable = %s;' % c_string(t['table']))
    w('  static constexpr unsigned kRowSize = %d;' % t['rowsize'])
    w('  static constexpr unsigned kAllocationDefault = %d;' % t['allocation'])
    w('  static constexpr unsigned kNumColumns = %d;' % len(t['columns']))
    w('')
    w('  // Builds the framework object and sets row size and allocation default.')
    w('  %s(RequestDetail* request, ContextInfo* context, TableManager* manager);' % base)
    w('  ~%s() override;' % base)
    w('')
    w('  void PrintSelf() override;')
    w('  unsigned NumColumns() override;')
    w('  unsigned GetColumnInfo(ColumnInfo* info, int index) override;')
    w('  int IsColumnException(char* row, char* attribute, _IntfOper oper, char* value) override;')
    w('  unsigned AddData(char* rows, int count) override;')
    w('')
    w('  // Offers `count` rows to every open request of the table; the rows stay')
    w("  // the caller's. 0, or the last non-zero Dispatch status.")
    w('  static unsigned EventArrived(char* rows, int count);')
    w('  // The table as data (catalogue, sizes, trace unit).')
    w('  static const TableDescription& Description();')
    w('};')
    w('')
    w('class %s : public TableManager {' % mgr)
    w(' public:')
    w('  %s();' % mgr)
    w('  ~%s() override;' % mgr)
    w('  // A new vyd_%s_agent for the request, or null.' % low)
    w('  wygoz* CreateInstance(RequestDetail* request, ContextInfo* context) override;')
    w('')
    w('  // Set by vyd_%s_init, null until then; never reset. Read by the threads' % low)
    w('  // that push events while the framework may be registering the table.')
    w('  static std::atomic<%s*> slot;' % mgr)
    w('};')
    w('')
    w('// Registers the table with the framework: the RegisterWithManager status,')
    w('// or 0x21060002 when the manager cannot be allocated.')
    w('unsigned vyd_%s_init();' % low)
    if t['variant'] == 'B':
        w('')
        w('// The push entry under its traced name; the same as %s::EventArrived.' % base)
        w('unsigned EventArrived_vyd_%s(char* rows, int count);' % low)
    w('')
    return '\n'.join(out)


def as_row_header(t):
    """A header with only the row record and its column list, for the lower
    layers that fill rows of a table without reaching the tables."""
    low = t['table'].lower()
    row = 'vyd_%s_asrow' % low
    out = []
    w = out.append
    w('// Generated by tables/tools/gen_tables.py from descriptions/%s.table.' % low)
    w('// Do not edit: change the description instead.')
    w('#pragma once')
    w('')
    w('#include <cstddef>')
    w('#include <cstdint>')
    w('')
    w('#ifndef VYD_ROW_COLUMN_DEFINED')
    w('#define VYD_ROW_COLUMN_DEFINED')
    w('// One column of a row: name, offset, length and type (3, 4, 9, 12).')
    w('struct VydRowColumn {')
    w('  const char* name;')
    w('  unsigned offset;')
    w('  unsigned length;')
    w('  int type;')
    w('};')
    w('#endif')
    w('')
    w('// One row of table %s as raw bytes.' % t['table'])
    w('struct %s {' % row)
    pad = 0
    for col in t['columns']:
        if col['pad_before']:
            pad += 1
            w('  char pad%d_[%d];' % (pad, col['pad_before']))
        if col['type'] in TEXT_TYPES:
            w('  char %s[%d];' % (col['name'], col['length']))
        elif col['type'] == 3:
            w('  std::int32_t %s;' % col['name'])
        else:
            w('  std::uint32_t %s;' % col['name'])
    w('};')
    w('static_assert(sizeof(%s) == %d, "row size of %s");' % (row, t['rowsize'], t['table']))
    for col in t['columns']:
        w('static_assert(offsetof(%s, %s) == %d);' % (row, col['name'], col['offset']))
    w('')
    w('inline constexpr VydRowColumn %s_columns[] = {' % row)
    for col in t['columns']:
        w('    {%s, %d, %d, %d},' % (c_string(col['name']), col['offset'], col['length'], col['type']))
    w('};')
    w('')
    return '\n'.join(out)


def source(t, has_agent):
    low = t['table'].lower()
    row, base, mgr, agent = ('vyd_%s_row' % low, 'vyd_%s_base' % low,
                             'vyd_%s_manager' % low, 'vyd_%s_agent' % low)
    variant_b = t['variant'] == 'B'
    level = t['level']
    push_name = ('EventArrived_vyd_%s' % low) if variant_b else 'EventArrived'
    out = []
    w = out.append
    w('// Generated by tables/tools/gen_tables.py from descriptions/%s.table.' % low)
    w('// Do not edit: change the description instead.')
    w('#include "tables/gen/vyd_%s.h"' % low)
    w('')
    w('#include <new>')
    w('')
    w('#include "juv/ras1.h"')
    if has_agent:
        w('#include "tables/agents/vyd_%s_agent.h"' % low)
    w('')
    w('RAS1_UNIT(%s);  // level %s' % (c_string(t['unit']), level))
    w('')
    w('namespace {')
    w('')
    w('const TableColumn kColumns[] = {')
    for col in t['columns']:
        test = 12 if col['utf8_test'] else (109 if col['hex_test'] else col['type'])
        w('    {%s, %s, %d, %d, %d, %d},' % (c_string(col['name']), c_string(col['name'].upper()),
                                           col['offset'], col['length'], col['type'], test))
    w('};')
    w('')
    w('const TableDescription kDescription = {')
    w('    %s, %s, %s, %s, %d, %d, %d, kColumns, %s, RAS1__unit};'
      % (c_string(t['application']), c_string(t['table']), c_string(base), c_string(level),
         t['rowsize'], t['allocation'], len(t['columns']), 'true' if variant_b else 'false'))
    w('')
    if not has_agent:
        w('// No hand-written agent yet: a table object that inserts no rows.')
        w('class %s final : public %s {' % (agent, base))
        w(' public:')
        w('  using %s::%s;' % (base, base))
        w('  void TakeSample() override {}')
        w('};')
        w('')
    w('}  // namespace')
    w('')
    w('std::atomic<%s*> %s::slot{nullptr};' % (mgr, mgr))
    w('')
    w('unsigned vyd_%s_init() {' % low)
    if variant_b:
        w('  TableTrace trace(RAS1__unit, __LINE__, "vyd_%s_init");' % low)
    w('  // A second call registers the manager the slot already holds, so the')
    w('  // framework and the push entry never see two different managers.')
    w('  // Two first calls at once agree on the manager the slot takes.')
    w('  %s* manager = %s::slot.load(std::memory_order_acquire);' % (mgr, mgr))
    w('  if (manager == nullptr) {')
    w('    %s* made = new (std::nothrow) %s();' % (mgr, mgr))
    w('    if (made != nullptr && %s::slot.compare_exchange_strong(manager, made, std::memory_order_acq_rel))' % mgr)
    w('      manager = made;')
    w('    else')
    w('      delete made;')
    w('  }')
    w('  unsigned status = manager == nullptr ? kTableNoManagerStorage : TableManager::RegisterWithManager(manager);')
    if variant_b:
        w('  trace.SetStatus(status);')
    w('  return status;')
    w('}')
    w('')
    w('%s::%s() : TableManager(%s, %s) {}' % (mgr, mgr, c_string(t['application']), c_string(t['table'])))
    w('%s::~%s() = default;' % (mgr, mgr))
    w('')
    w('wygoz* %s::CreateInstance(RequestDetail* request, ContextInfo* context) {' % mgr)
    w('  try {')
    w('    return new (std::nothrow) %s(request, context, this);' % agent)
    w('  } catch (const std::bad_alloc&) {')
    w('    return nullptr;  // the framework refuses the request')
    w('  }')
    w('}')
    w('')
    w('unsigned %s::EventArrived(char* rows, int count) {' % base)
    w('  TableTrace trace(RAS1__unit, __LINE__, "%s");' % push_name)
    w('  unsigned status = TemplateEventArrived(%s::slot.load(std::memory_order_acquire), rows, count);' % mgr)
    w('  trace.SetStatus(status);')
    w('  return status;')
    w('}')
    if variant_b:
        w('')
        w('unsigned EventArrived_vyd_%s(char* rows, int count) { return %s::EventArrived(rows, count); }'
          % (low, base))
    w('')
    w('%s::%s(RequestDetail* request, ContextInfo* context, TableManager* manager)' % (base, base))
    w('    : wygoz(request, context, manager) {')
    w('  TableTrace trace(RAS1__unit, __LINE__, "%s::%s");' % (base, base))
    w('  SetRowSize(kRowSize);')
    w('  SetAllocationDefault(kAllocationDefault);')
    w('}')
    w('')
    w('%s::~%s() = default;' % (base, base))
    w('')
    w('const TableDescription& %s::Description() { return kDescription; }' % base)
    w('')
    w('void %s::PrintSelf() { TemplatePrintSelf(kDescription, *this); }' % base)
    w('')
    w('unsigned %s::NumColumns() { return kNumColumns; }' % base)
    w('')
    w('unsigned %s::GetColumnInfo(ColumnInfo* info, int index) {' % base)
    w('  return TemplateGetColumnInfo(kDescription, info, index);')
    w('}')
    w('')
    w('int %s::IsColumnException(char* row, char* attribute, _IntfOper oper, char* value) {' % base)
    w('  return TemplateIsColumnException(kDescription, *this, row, attribute, oper, value);')
    w('}')
    w('')
    w('unsigned %s::AddData(char* rows, int count) {' % base)
    w('  TableTrace trace(RAS1__unit, __LINE__, "%s::AddData");' % base)
    w('  unsigned status = AddRows(rows, count, RAS1__unit);')
    w('  trace.SetStatus(status);')
    w('  return status;')
    w('}')
    if has_agent:
        w('')
        w('%s::%s(RequestDetail* request, ContextInfo* context, TableManager* manager)' % (agent, agent))
        w('    : %s(request, context, manager) {' % base)
        w('  TakeSampleConstructor();')
        w('}')
        w('')
        w('%s::~%s() { TakeSampleDestructor(); }' % (agent, agent))
    w('')
    return '\n'.join(out)


def registry(tables):
    out = []
    w = out.append
    w('// Generated by tables/tools/gen_tables.py. Do not edit.')
    w('// Every table of the agent, for loaders, tools and tests.')
    w('#pragma once')
    w('')
    w('#include "tables/template/TableTemplate.h"')
    w('')
    w('struct VydTableEntry {')
    w('  const char* table;                         // upper case')
    w('  unsigned (*init)();                        // vyd_<table>_init')
    w('  unsigned (*eventArrived)(char*, int);      // the push entry')
    w('  const TableDescription& (*description)();')
    w('  // Writes the origin columns into a raw row; null for a table whose rows')
    w('  // do not carry all three.')
    w('  void (*setOriginColumns)(char* row, const char* originNode128, const char* qmName48,')
    w('                           const char* hostName48);')
    w('};')
    w('')
    w('inline constexpr unsigned kVydTableCount = %d;' % len(tables))
    w('extern const VydTableEntry kVydTables[kVydTableCount];')
    w('')
    h = '\n'.join(out)
    out = []
    w = out.append
    w('// Generated by tables/tools/gen_tables.py. Do not edit.')
    w('#include "tables/gen/vyd_all_tables.h"')
    w('')
    for t in tables:
        w('#include "tables/gen/vyd_%s.h"' % t['table'].lower())
    w('')
    w('const VydTableEntry kVydTables[kVydTableCount] = {')
    for t in tables:
        low = t['table'].lower()
        setter = ('vyd_%s_row::SetOriginColumnsOf' % low) if t['has_origin'] else 'nullptr'
        w('    {%s, vyd_%s_init, vyd_%s_base::EventArrived, vyd_%s_base::Description, %s},'
          % (c_string(t['table']), low, low, low, setter))
    w('};')
    w('')
    return h, '\n'.join(out)


def write(path, text):
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--out', required=True, help='directory that receives tables/gen/')
    ap.add_argument('--agent', action='store_true', help='the table has a hand-written agent')
    ap.add_argument('--registry', action='store_true', help='write vyd_all_tables.{h,cpp}')
    ap.add_argument('--rows', action='store_true', help='write only the row headers vyd_<table>_row.h')
    ap.add_argument('--asrows', action='store_true', help='write only rows/vyd_<name>_asrow.h')
    ap.add_argument('--without-row', action='store_true',
                    help='leave out the row header (the build generates all row headers in one place)')
    ap.add_argument('descriptions', nargs='+')
    args = ap.parse_args()
    gen = os.path.join(args.out, 'tables', 'gen')
    os.makedirs(gen, exist_ok=True)
    try:
        tables = [parse(p) for p in sorted(args.descriptions)]
        seen = set()
        for t in tables:
            expected = t['table'].lower() + '.table'
            if os.path.basename(t['path']) != expected:
                raise DescriptionError('%s should be named %s' % (t['path'], expected))
            if t['table'] in seen:
                raise DescriptionError('table %s described twice' % t['table'])
            seen.add(t['table'])
    except DescriptionError as e:
        print('gen_tables: %s' % e, file=sys.stderr)
        return 1
    if args.registry:
        h, c = registry(tables)
        write(os.path.join(gen, 'vyd_all_tables.h'), h)
        write(os.path.join(gen, 'vyd_all_tables.cpp'), c)
        return 0
    if args.rows:
        for t in tables:
            write(os.path.join(gen, 'vyd_%s_row.h' % t['table'].lower()), row_header(t))
        return 0
    if args.asrows:
        rows = os.path.join(args.out, 'tables', 'rows')
        os.makedirs(rows, exist_ok=True)
        for t in tables:
            write(os.path.join(rows, 'vyd_%s_asrow.h' % t['table'].lower()), as_row_header(t))
        return 0
    if len(tables) != 1:
        print('gen_tables: one description per call without --registry', file=sys.stderr)
        return 1
    t = tables[0]
    low = t['table'].lower()
    if not args.without_row:
        write(os.path.join(gen, 'vyd_%s_row.h' % low), row_header(t))
    write(os.path.join(gen, 'vyd_%s.h' % low), header(t))
    write(os.path.join(gen, 'vyd_%s.cpp' % low), source(t, args.agent))
    return 0


if __name__ == '__main__':
    sys.exit(main())
