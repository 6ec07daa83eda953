/*
 * Writes entries to the Windows event log under a source chosen once, at construction. The
 * constructor registers the source and sets enabled_ only when that succeeds; otherwise Report
 * returns without doing anything. Report turns its variable arguments into insertion strings,
 * guided by a string of type letters, and puts the text given at construction in front of them.
 */
#include "engine/NTEventLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/EscapedText.h"
#include "foundation/RegistryKey.h"
#include "juv/ras1.h"
#include "win/error.h"
#include "win/eventlog.h"

RAS1_UNIT("NTEventLog");

std::atomic<NTEventLog*> g_ntEventLog{nullptr};

namespace {

// The registry value naming the event source. It always names the instance
// "Primary": every instance on the machine shares one source.
const char kEventSourcePath[] = "\\Software\\Morvish\\VYD\\Ver701\\Primary\\Configuration\\EventSource";

// The size includes the terminator and must be kept with the pointer, because FreeText hands it to
// the sized operator delete. When the allocation yields null, the size is 0.
char* CopyText(const char* text, std::size_t* size) {
  std::size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(PZMemoryManager::operator new(n));
  if (copy) std::memcpy(copy, text, n);
  *size = copy ? n : 0;
  return copy;
}

void FreeText(char*& text, std::size_t& size) {
  if (text) PZMemoryManager::operator delete(text, size);
  text = nullptr;
  size = 0;
}

}  // namespace

NTEventLog::NTEventLog(const char* sourceName, const char* insertionText, int useGivenName)
    : handle_(nullptr),
      enabled_(0),
      leadingText_(nullptr),
      leadingSize_(0),
      leadingCount_(0),
      configuredSource_(nullptr),
      configuredSize_(0) {
  RAS1_ENTRY("NTEventLog::NTEventLog");
  const char* source = sourceName ? sourceName : "";
  // The registry's name wins unless the caller insists on its own, which is otherwise the fallback
  // when the value cannot be read. A value that reads as empty still wins, and then leaves logging
  // off.
  if (useGivenName == 0 && EventSourceFound() == 1) source = configuredSource_;
  if (source[0] == '\0') return;
  handle_ = RegisterEventSourceA(nullptr, source);
  if (handle_ == nullptr) {
    RAS1_PRINTF("Unable to get NT event log handle - Source=%s, Last Error=%i", source,
                static_cast<int>(GetLastError()));
    return;
  }
  enabled_ = 1;
  if (insertionText) {
    // The instance name comes from the program's file name: like every
    // insertion string it is one field, whatever characters it holds.
    leadingText_ = CopyText(VYD_EscapeControls(insertionText).c_str(), &leadingSize_);
    leadingCount_ = leadingText_ ? 1 : 0;
  }
}

NTEventLog::~NTEventLog() {
  if (handle_) DeregisterEventSource(handle_);
  handle_ = nullptr;
  FreeText(leadingText_, leadingSize_);
  FreeText(configuredSource_, configuredSize_);
}

int NTEventLog::EventSourceFound() {
  RAS1_ENTRY("NTEventLog::EventSourceFound");
  std::string source;
  if (!ReadLocalMachineText(kEventSourcePath, &source)) return 0;
  FreeText(configuredSource_, configuredSize_);
  configuredSource_ = CopyText(source.c_str(), &configuredSize_);
  return configuredSource_ ? 1 : 0;
}

// The letters must match the arguments in order and type, since va_arg cannot check them. With a
// leading text, the letters "si" give three strings, the text argument being the second.
void NTEventLog::Report(WORD type, WORD category, DWORD eventId, void* userSid, DWORD rawSize, void* rawData,
                        const char* types, ...) {
  if (!enabled_) return;
  const char* letters = types ? types : "";
  std::vector<std::string> strings;
  if (leadingCount_) strings.emplace_back(leadingText_);
  va_list args;
  va_start(args, types);
  char buffer[64];
  for (const char* p = letters; *p; ++p) {
    switch (*p) {
      case 'b':
        // Only the low byte counts, so 256 gives "false".
        strings.emplace_back((va_arg(args, int) & 0xFF) ? "true" : "false");
        break;
      case 'c':
        strings.emplace_back(VYD_EscapeControls(std::string(1, static_cast<char>(va_arg(args, int)))));
        break;
      case 'f':
        // snprintf cuts the text at 63 characters, which a very large double such as 1e300
        // exceeds.
        std::snprintf(buffer, sizeof buffer, "%f", va_arg(args, double));
        strings.emplace_back(buffer);
        break;
      case 'i':
        std::snprintf(buffer, sizeof buffer, "%i", va_arg(args, int));
        strings.emplace_back(buffer);
        break;
      case 's': {
        // An insertion string is one field of one entry, whatever it holds.
        const char* s = va_arg(args, const char*);
        // A null pointer becomes an empty string, so the strings after it keep their positions.
        strings.emplace_back(VYD_EscapeControls(s ? s : ""));
        break;
      }
      case 'x':
        std::snprintf(buffer, sizeof buffer, "0X%X", va_arg(args, unsigned int));
        strings.emplace_back(buffer);
        break;
      default:
        // An unknown letter adds an empty string but takes no argument; one passed for it would be
        // read by the next letter.
        strings.emplace_back();
        break;
    }
  }
  va_end(args);
  std::vector<LPCSTR> pointers;
  pointers.reserve(strings.size());
  // Pointers are gathered only once the vector is complete, as growing it can move the strings and
  // leave earlier c_str() results dangling.
  for (const std::string& s : strings) pointers.push_back(s.c_str());
  if (!ReportEventA(handle_, type, category, eventId, userSid, static_cast<WORD>(pointers.size()), rawSize,
                    pointers.empty() ? nullptr : pointers.data(), rawData)) {
    // The caller is not told of a failure; it is only traced, and only when error tracing is on.
    if (RAS1_FLAGS() & RAS1_ERROR)
      RAS1_PRINTF("ReportEvent failed - Id=0X%X, Last Error=%i", static_cast<unsigned>(eventId),
                  static_cast<int>(GetLastError()));
  }
}
