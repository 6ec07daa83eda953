/*
 * Raises the layer's failures as structured exceptions and turns caught exceptions back into
 * records or error numbers. The raising functions put a record's address or a Windows error code
 * into the single exception parameter, and the filters use the exception code to decide how to
 * read it. api_error_filter serves operations with an error mode, match_caught_exception serves
 * protected blocks. Both take records for foreign codes from one process-wide list that only
 * grows, while the status ring and the saved Windows code belong to each thread.
 */
#include "runtime/threads/exc_handling.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "win/error.h"

namespace hmvyxu1 {

namespace {

// Only kind and status identify an exception; the remaining fields are the same in each record
// made here. Being constexpr, it lets the table and the predefined records be initialized before
// any code runs.
constexpr exc_record make_status(std::uint32_t status) {
  return exc_record{EXC_KIND_STATUS, status, EXC_SENTINEL, 2, 0, 0, {0, 0}};
}

// One predefined record with its error number and whether it is in the
// list used to convert foreign exceptions by their code.
struct Predefined {
  exc_record rec;
  int err;
  // False for the 0x177DB... rows: a foreign exception whose code happens to equal one of them
  // gets a record of its own instead.
  bool in_list;
};

const Predefined kPredefined[] = {
    {make_status(0x00000102u), 11, true},   {make_status(0x177DB003u), 22, false},
    {make_status(0x177DB008u), 1, false},   {make_status(0x177DB013u), 32, false},
    {make_status(0x177DB015u), 24, false},  {make_status(0x177DB032u), 22, false},
    {make_status(0x177DB035u), 3, false},   {make_status(0x177DB036u), 17, false},
    {make_status(0x177DB037u), 22, false},  {make_status(0x177DB038u), 22, false},
    {make_status(0x177DB03Du), 40, false},  {make_status(0x177DB042u), 36, false},
    {make_status(0x177DB00Bu), 14, false},  {make_status(0x177DB00Du), 14, false},
    {make_status(0x177DB00Eu), 14, false},  {make_status(0x177DB031u), 14, false},
    {make_status(0x177DB00Fu), 14, false},  {make_status(0x177DB010u), 14, false},
    {make_status(0x177DB012u), 14, false},  {make_status(0x177DB014u), 14, false},
    {make_status(0x177DB01Bu), 14, false},  {make_status(0x177DB033u), 14, false},
    {make_status(0x177DB034u), 14, false},  {make_status(0x177DB03Au), 14, false},
    {make_status(0x177DB03Bu), 14, false},  {make_status(0x177DB03Eu), 14, false},
    {make_status(0x177DB03Fu), 14, false},  {make_status(0x177DB040u), 14, false},
    {make_status(0x177DB041u), 14, false},  {make_status(0x80000002u), 33, true},
    {make_status(0xC0000005u), 22, true},   {make_status(0xC0000008u), 9, true},
    {make_status(0xC0000017u), 12, true},   {make_status(0xC000008Cu), 34, true},
    {make_status(0xC000008Eu), 34, true},   {make_status(0xC0000091u), 34, true},
    {make_status(0xC0000093u), 34, true},   {make_status(0xC0000095u), 34, true},
    {make_status(0xC00000FDu), 14, true},   {make_status(0xC000013Au), 4, true},
    {make_status(0x80000003u), 14, true},   {make_status(0x80000004u), 14, true},
    {make_status(0xC0000006u), 14, true},   {make_status(0xC000001Du), 14, true},
    {make_status(0xC0000025u), 14, true},   {make_status(0xC0000026u), 14, true},
    {make_status(0xC000008Du), 14, true},   {make_status(0xC000008Fu), 14, true},
    {make_status(0xC0000090u), 14, true},   {make_status(0xC0000092u), 14, true},
    {make_status(0xC0000094u), 14, true},   {make_status(0xC0000096u), 14, true},
};
// Catches a row lost or added by accident when the table is edited.
static_assert(sizeof kPredefined / sizeof kPredefined[0] == 52);

// Returns the address of a table row, not of the exc_ object with the same status. Compare results
// by kind and status, not by address.
const exc_record* predefined(std::uint32_t status) {
  for (const Predefined& p : kPredefined)
    if (p.rec.status == status) return &p.rec;
  return nullptr;
}

struct Win32Pair {
  DWORD code;
  std::uint32_t status;
};

// Used when a Windows error must become a record. The route differs from win32_error_to_errno:
// code 5 becomes 0x177DB008, whose number is 1, while the direct mapping gives 13. Each status
// named here also has a row in kPredefined.
const Win32Pair kWin32ToException[] = {
    {89, 0x102u},       {164, 0x102u},      {1816, 0x102u},     {5, 0x177DB008u},   {16, 0x177DB008u},
    {65, 0x177DB008u},  {82, 0x177DB008u},  {83, 0x177DB008u},  {132, 0x177DB008u}, {158, 0x177DB008u},
    {167, 0x177DB008u}, {109, 0x177DB013u}, {4, 0x177DB015u},   {18, 0x177DB015u},  {112, 0x177DB015u},
    {11, 0x177DB032u},  {12, 0x177DB032u},  {13, 0x177DB032u},  {15, 0x177DB032u},  {53, 0x177DB032u},
    {67, 0x177DB032u},  {87, 0x177DB032u},  {124, 0x177DB032u}, {131, 0x177DB032u}, {161, 0x177DB032u},
    {206, 0x177DB032u}, {2, 0x177DB035u},   {3, 0x177DB035u},   {128, 0x177DB035u}, {80, 0x177DB036u},
    {108, 0x177DB036u}, {129, 0x177DB036u}, {145, 0x177DB036u}, {183, 0x177DB036u}, {1, 0x177DB037u},
    {10, 0x177DB037u},  {33, 0x177DB037u},  {17, 0x177DB03Du},  {215, 0x177DB03Du}, {6, 0xC0000008u},
    {114, 0xC0000008u}, {130, 0xC0000008u}, {7, 0xC0000017u},   {8, 0xC0000017u},   {9, 0xC0000017u},
};
static_assert(sizeof kWin32ToException / sizeof kWin32ToException[0] == 45);

// While 0, match_caught_exception passes foreign exceptions on. api_error_filter does not consult
// it.
std::atomic<int> g_conversion{1};
thread_local DWORD t_doserrno = 0;

// Status records made while raising (raise_status_value): a small ring per
// thread keeps each valid until well after its handling.
constexpr int kRing = 8;
thread_local exc_record t_status_ring[kRing];
// Next slot to fill. The ninth status raised on a thread reuses slot 0, so a record address must
// not be kept that long.
thread_local int t_status_next = 0;

// Records made for foreign exception codes: kept for the life of the
// process and reused for the same code. Pushed without a lock.
struct ForeignNode {
  exc_record rec;
  // Set before the node is published and not changed afterwards, which lets readers walk the list
  // without a lock.
  ForeignNode* next;
};
std::atomic<ForeignNode*> g_foreign{nullptr};

// Looks in the predefined rows, then among the nodes made earlier, and only then allocates. Two
// threads meeting a new code together may each add a node; the two are equal in kind and status.
const exc_record* record_for_foreign_code(DWORD code) {
  for (const Predefined& p : kPredefined)
    if (p.in_list && p.rec.status == code) return &p.rec;
  for (ForeignNode* n = g_foreign.load(std::memory_order_acquire); n; n = n->next)
    if (n->rec.status == code) return &n->rec;
  // This runs inside exception filters, where a throwing allocation would raise a second
  // exception. Null tells the filter to pass the exception on.
  auto* node = new (std::nothrow) ForeignNode{make_status(code), nullptr};
  if (!node) return nullptr;
  node->next = g_foreign.load(std::memory_order_relaxed);
  // A failed exchange stores the current head in node->next, so the loop needs no body. The
  // release order makes the node's contents visible to the acquire load above.
  while (!g_foreign.compare_exchange_weak(node->next, node, std::memory_order_release,
                                          std::memory_order_relaxed)) {
  }
  return &node->rec;
}

// Valid only for EXC_LAYER_CODE; under any other code the parameter is not a record address.
const exc_record* layer_record_of(EXCEPTION_POINTERS* info) {
  return reinterpret_cast<const exc_record*>(info->ExceptionRecord->ExceptionInformation[0]);
}

bool same_exception(const exc_record* a, const exc_record& b) {
  return a && a->kind == b.kind && a->status == b.status;
}

}  // namespace

const exc_record exc_bad_parameter = make_status(0x177DB032u);
const exc_record exc_no_such_thread = make_status(0x177DB035u);
const exc_record exc_in_use = make_status(0x177DB036u);
const exc_record exc_use_error = make_status(0x177DB037u);
const exc_record exc_unsupported = make_status(0x177DB03Du);
const exc_record exc_no_memory = make_status(0xC0000017u);
const exc_record exc_out_of_range = make_status(0xC000008Cu);
const exc_record exc_stack_overflow = make_status(0xC00000FDu);
const exc_record exc_cancel = make_status(0xC000013Au);
const exc_record exc_would_deadlock = make_status(0x177DB042u);

void raise_exception_record(const exc_record* rec) {
  ULONG_PTR param = reinterpret_cast<ULONG_PTR>(rec);
  // Only the address travels, so rec must outlive the handling; the parameter array itself is
  // copied by RaiseException.
  RaiseException(EXC_LAYER_CODE, 0, 1, &param);
}

void raise_status_value(std::uint32_t status) {
  exc_record& rec = t_status_ring[t_status_next];
  // Advanced before raising, because control does not come back here.
  t_status_next = (t_status_next + 1) % kRing;
  rec = make_status(status);
  raise_exception_record(&rec);
}

void raise_win32_error(DWORD code) {
  // The code travels untranslated, so each operation's filter can map it to a number or a record
  // according to its error mode.
  ULONG_PTR param = code;
  RaiseException(EXC_WIN32_CODE, 0, 1, &param);
}

void raise_last_error_if_set() {
  // Must be read before any other Windows call, which could overwrite it.
  DWORD code = GetLastError();
  if (code != 0) raise_win32_error(code);
}

void raise_last_error_or(DWORD fallback) {
  DWORD code = GetLastError();
  // With a last error of 0 and a fallback of 8, for example, error 8 is raised, which both
  // mappings report as 12.
  raise_win32_error(code != 0 ? code : fallback);
}

const exc_record* win32_error_to_exception(DWORD code) {
  for (const Win32Pair& p : kWin32ToException)
    if (p.code == code) return predefined(p.status);
  return nullptr;
}

// Matches by content, so a record from the status ring gets the same number as the predefined one:
// status 0xC0000017 gives 12 either way.
int exception_to_errno(const exc_record* rec) {
  if (!rec) return 14;
  for (const Predefined& p : kPredefined)
    if (p.rec.kind == rec->kind && p.rec.status == rec->status) return p.err;
  return 14;
}

int win32_error_to_errno(DWORD code) {
  // Stays 22 for codes that neither a case nor a range covers, such as 87.
  int err = 22;
  switch (code) {
    case 2: case 3: case 15: case 18: case 53: case 67: case 161: case 206: err = 2; break;
    case 10: err = 7; break;
    case 11: err = 8; break;
    case 6: case 114: case 130: err = 9; break;
    case 128: case 129: err = 10; break;
    case 89: case 164: case 215: err = 11; break;
    case 7: case 8: case 9: case 1816: err = 12; break;
    case 5: case 16: case 33: case 65: case 82: case 83: case 108: case 132: case 158: case 167: err = 13; break;
    case 80: case 183: err = 17; break;
    case 17: err = 18; break;
    case 4: err = 24; break;
    case 112: err = 28; break;
    case 109: err = 32; break;
    case 145: err = 41; break;
    default:
      // Ranges come after the single cases, which win where they overlap: 33 is listed above, 32
      // gets 13 from the second range, and 193 gets 8 from the first.
      if (code >= 188 && code <= 202) err = 8;
      else if (code >= 19 && code <= 36) err = 13;
      break;
  }
  // Both values are stored as a side effect, even when the caller only wants the returned number.
  t_doserrno = code;
  errno = err;
  return err;
}

// Fills err or rec, depending on the mode, for the handler that runs afterwards; the other output
// stays untouched.
int api_error_filter(EXCEPTION_POINTERS* info, int errmode, int* err, const exc_record** rec) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  DWORD code = r->ExceptionCode;
  // Only mode 1 raises; any other mode reports by the result. Filled in as
  // for mode 1, a failure would come back from the operation as 0.
  if (errmode != THR_ERRMODE_RAISE) {
    // These numbers do not all agree with kPredefined: an access violation gives 14 here, though
    // its row says 22. Unknown codes, such as those of C++ exceptions, give 4.
    if (code == EXC_WIN32_CODE) {
      *err = win32_error_to_errno(static_cast<DWORD>(r->ExceptionInformation[0]));
    } else if (code == 0xC0000005u) {
      *err = 14;
    } else if (code == 0xC0000017u) {
      *err = 12;
    } else if (code == EXC_LAYER_CODE) {
      const exc_record* layer = layer_record_of(info);
      // Turned into a number, a cancellation would look like an ordinary failure and the thread
      // would carry on.
      if (same_exception(layer, exc_cancel)) return EXCEPTION_CONTINUE_SEARCH;
      *err = exception_to_errno(layer);
    } else {
      *err = 4;
    }
    return EXCEPTION_EXECUTE_HANDLER;
  }
  // Cancellation needs no special case in this mode: its record is handed on like any other and
  // raised again by the caller's handler.
  if (code == EXC_WIN32_CODE) {
    const exc_record* mapped = win32_error_to_exception(static_cast<DWORD>(r->ExceptionInformation[0]));
    // An unlisted Windows error has no record of its own; it reports as a
    // bad parameter, as error mode 0 reports it as 22.
    *rec = mapped ? mapped : &exc_bad_parameter;
  } else if (code == EXC_LAYER_CODE) {
    *rec = layer_record_of(info);
  } else {
    *rec = record_for_foreign_code(code);
    // Without a record the handler would have nothing to raise.
    if (!*rec) return EXCEPTION_CONTINUE_SEARCH;
  }
  return EXCEPTION_EXECUTE_HANDLER;
}

// Does not unpack EXC_WIN32_CODE: such an exception counts as foreign and gets a record whose
// status is the exception code, not the Windows error.
int match_caught_exception(EXCEPTION_POINTERS* info, const exc_record** rec) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  if (r->ExceptionCode == EXC_LAYER_CODE) {
    if (r->NumberParameters != 1) {
      std::fprintf(stderr, "Assertion failed: WinExcRecP->NumberParameters == 1, file exc_handling, line 193\n");
      std::abort();
    }
    *rec = layer_record_of(info);
    return 1;
  }
  // Tested after the layer's own exceptions, so switching conversion off does not hide those.
  if (g_conversion.load(std::memory_order_relaxed) == 0) return 0;
  *rec = record_for_foreign_code(r->ExceptionCode);
  return *rec ? 1 : 0;
}

// Applies to all threads. Relaxed order is enough because no other data is published through the
// flag.
void set_foreign_conversion(int value) { g_conversion.store(value, std::memory_order_relaxed); }

int get_foreign_conversion() { return g_conversion.load(std::memory_order_relaxed); }

int is_cancel_exception(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  // The parameter count is checked before the parameter is read as an address. Unlike
  // match_caught_exception, a wrong count gives 0 here instead of ending the process.
  return r->ExceptionCode == EXC_LAYER_CODE && r->NumberParameters == 1 &&
         same_exception(layer_record_of(info), exc_cancel);
}

int thr_errno() { return errno; }

// Stays 0 until the thread's first mapping to a number. Failures reported by raising leave it
// unchanged, since win32_error_to_exception does not set it.
DWORD thr_doserrno() { return t_doserrno; }

}  // namespace hmvyxu1
