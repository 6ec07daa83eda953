// Logs real records through the toolkit's output classes: two loggers (basic
// and problem-determination), a message-id and a level filter, and file
// handlers with the basic, XML and trace formatters. The input is
//   settings  "%%" line  records
// where settings are properties lines ("object.property = value") applied to
// those objects (only properties that shape filtering and text; never file
// names, classes or listener names), and each record line is
//   kind-byte source-file TAB source-function TAB text.
// The text is logged as a message pattern when its arguments can be served
// safely (numbers 0 to 9, no names), else as the argument of "{0}"; the
// kind byte picks the logger and the call (traces at three levels, or a
// bundle message at four levels with the text as its key). Each text is also
// formatted as a translation when it reads only what a fixed root text's
// call passes.
#include <unicode/messagepattern.h>
#include <unicode/ustring.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "CxStringPairs.h"
#include "CxUString.h"
#include "JqtI18Msg.h"
#include "JqtLogger.h"
#include "JqtObj.h"
#include "JqtReadProps.h"
#include "JqtToolkit.h"
#include "output/JqtXmlFormatter.h"

namespace {

constexpr size_t kMaxRecords = 64;

const char* const kObjects[] = {"fzbasic", "fzpd", "fzids", "fzlevel", "fzplain", "fzxml", "fztrace",
                                "fzplainfmt", "fzxmlfmt", "fztracefmt", "msgFormatter"};
const char* const kSettings[] = {"level", "logging", "mode", "msgIds", "msgIdRepeatTime", "separator",
                                 "dateTimeFormat", "locale", "singleComponent", "singleProduct",
                                 "singleProductId", "singleServer", "forceAsMessage", "forceAsTrace",
                                 "organization", "product", "component", "client", "server", "serverFormat",
                                 "productInstance", "maxFileSize", "appending"};

bool OneOf(std::string_view s, const char* const* list, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (s == list[i]) return true;
    return false;
}

// Where the handlers write: a directory of this process, removed at exit.
char g_dir[] = "/tmp/fyrccl_output_fuzz_XXXXXX";

std::string OutputDir() {
    static bool made = [] {
        if (mkdtemp(g_dir) == nullptr) return false;
        std::atexit([] { std::system((std::string("rm -rf '") + g_dir + "'").c_str()); });
        return true;
    }();
    return made ? g_dir : "";
}

std::string BaseConfig() {
    const std::string d = OutputDir();
    return "fzbasic.className = jqt_basiclogger\n"
           "fzbasic.level = ALL\n"
           "fzbasic.listenerNames = fzids fzlevel\n"
           "fzpd.className = jqt_pdlogger\n"
           "fzpd.level = ALL\n"
           "fzpd.listenerNames = fzids fzlevel\n"
           "fzids.className = jqt_msgidfilter\n"
           "fzids.listenerNames = fzplain fztrace\n"
           "fzlevel.className = jqt_levelfilter\n"
           "fzlevel.level = ALL\n"
           "fzlevel.listenerNames = fzxml\n"
           "fzplainfmt.className = jqt_basicformatter\n"
           "fzxmlfmt.className = jqt_xmlformatter\n"
           "fztracefmt.className = jqt_keshtraceformatter\n"
           "fzplain.className = jqt_filehandler\n"
           "fzplain.formatterName = fzplainfmt\n"
           "fzplain.fileName = " + d + "/plain.log\n"
           "fzplain.maxFileSize = 65536\n"
           "fzplain.maxFiles = 2\n"
           "fzxml.className = jqt_filehandler\n"
           "fzxml.formatterName = fzxmlfmt\n"
           "fzxml.fileName = " + d + "/xml.log\n"
           "fzxml.maxFileSize = 65536\n"
           "fzxml.maxFiles = 2\n"
           "fztrace.className = jqt_filehandler\n"
           "fztrace.formatterName = fztracefmt\n"
           "fztrace.fileName = " + d + "/trace.log\n"
           "fztrace.maxFileSize = 65536\n"
           "fztrace.maxFiles = 2\n";
}

// A file of the given bytes for the properties reader, by descriptor name.
struct MemFile {
    int fd = -1;
    std::string path;
    explicit MemFile(std::string_view bytes) {
        fd = memfd_create("fuzz", 0);
        if (fd >= 0 && !bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            close(fd);
            fd = -1;
        }
        if (fd >= 0) path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~MemFile() {
        if (fd >= 0) close(fd);
    }
};

// Applies the allowed settings of the input to the objects.
void ApplySettings(std::string_view settings) {
    MemFile file(settings);
    if (file.fd < 0) return;
    fyrccl::CxStringPairs pairs{};
    fyrccl::JqtReadProps(file.path.c_str(), &pairs, nullptr);  // what was read before an error still counts
    for (int32_t i = 0; i < pairs.count; ++i) {
        std::string_view key = pairs.pairs[i].key;
        size_t dot = key.rfind('.');
        if (dot == std::string_view::npos) continue;
        std::string object(key.substr(0, dot));
        std::string property(key.substr(dot + 1));
        if (!OneOf(object, kObjects, std::size(kObjects)) || !OneOf(property, kSettings, std::size(kSettings)))
            continue;
        JqtObj* o = fyrccl::JqtGetObject(object.c_str(), nullptr);
        if (o != nullptr) fyrccl::JqtSetObjProp(o, property.c_str(), pairs.pairs[i].value);
        fyrccl::JqtReleaseObject(o);
    }
    fyrccl::CxStringPairsFreeAll(&pairs);
}

// Whether ICU may format the text as a pattern with the arguments passed
// below (twelve texts): numbered arguments 0 to 9 only. Arguments read as
// integers or numbers get some value; texts are always valid.
bool ServablePattern(const UChar* text) {
    // Too deep for ICU's parser: the library refuses it, so must this check.
    if (!fyrccl::JqtI18MsgPatternNestingWithinBound(text)) return true;
    UErrorCode status = U_ZERO_ERROR;
    icu::MessagePattern parsed(icu::UnicodeString(text), nullptr, status);
    if (U_FAILURE(status)) return true;  // refused: no argument is read
    for (int32_t i = 0; i < parsed.countParts(); ++i) {
        const icu::MessagePattern::Part& part = parsed.getPart(i);
        if (part.getType() == UMSGPAT_PART_TYPE_ARG_NAME) return false;
        if (part.getType() == UMSGPAT_PART_TYPE_ARG_NUMBER && part.getValue() > 9) return false;
    }
    return true;
}

UChar* FormatWith(JqtI18Msg* m, ...) {
    va_list args;
    va_start(args, m);
    UChar* text = fyrccl::JqtI18MsgFormat(m, args);
    va_end(args);
    return text;
}

// A translation that reads no more of a call's arguments than the root text
// the call is written for, and each as the same kind, is formatted with
// exactly those arguments: it must take nothing else off the list. A text
// the formatting refuses is never taken as a translation of a root text it
// can read, and reports no kinds.
void FormatAsTranslation(const UChar* text) {
    static const char16_t kRoot[] = u"{0} {1,number,integer} {2,number} {3,date} {4} {5,select,a{A}other{O}}";
    std::vector<fyrccl::JqtArgKind> kinds;
    bool named = false;
    const bool reads = fyrccl::JqtI18MsgArgumentKinds(text, &kinds, &named);
    if (!reads && !kinds.empty()) std::abort();
    if (!fyrccl::JqtI18MsgReadsWithin(text, kRoot)) return;
    if (!reads) std::abort();
    JqtI18Msg* m = fyrccl::JqtI18MsgCreate(nullptr, nullptr, text);
    if (m == nullptr) return;
    fyrccl::YelMemoryFree(FormatWith(m, u"zero", int32_t{1}, 2.5, 0.0, u"four", u"a"));
    fyrccl::JqtI18MsgFree(m);
}

void LogRecord(std::string_view line) {
    if (line.empty()) return;
    auto kind = static_cast<unsigned char>(line[0]);
    line.remove_prefix(1);
    size_t tab1 = line.find('\t');
    size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    std::string file, function, text;
    if (tab2 != std::string_view::npos) {
        file = line.substr(0, tab1);
        function = line.substr(tab1 + 1, tab2 - tab1 - 1);
        text = line.substr(tab2 + 1);
    } else {
        text = line;
    }
    UChar* utext = fyrccl::CxUStringDupStrToUChar(text.c_str());
    if (utext == nullptr) return;
    JqtObj* logger = fyrccl::JqtGetObject(kind & 1 ? "fzpd" : "fzbasic", nullptr);
    const char* src = file.empty() ? nullptr : file.c_str();
    const char* fn = function.empty() ? nullptr : function.c_str();
    const UChar* a[12] = {utext, u"", u"one", u"two words", u"{0}", u"<&>]]>", u"\u00e9\U0001F600",
                          u"KLM0042E", u"7", u"x", u"y", u"z"};
    FormatAsTranslation(utext);
    bool pattern = ServablePattern(utext);
    const UChar* p = pattern ? utext : u"{0}";
    fyrccl::JqtXmlArgType types[10];
    fyrccl::JqtXmlLearnArgTypes(utext, types);
    switch ((kind >> 1) % 7) {
        case 0:
            fyrccl::JqtTraceMin(logger, src, fn, kind, p, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9],
                                a[10], a[11]);
            break;
        case 1:
            fyrccl::JqtTraceMid(logger, src, fn, kind, p, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9],
                                a[10], a[11]);
            break;
        case 2:
            fyrccl::JqtTrace(logger, p, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
            break;
        case 3:
            fyrccl::JqtLogInfo(logger, "fuzzbundle", text.c_str(), a[0]);
            break;
        case 4:
            fyrccl::JqtLogWarn(logger, "fuzzbundle", text.c_str(), a[0]);
            break;
        case 5:
            fyrccl::JqtLogError(logger, "fuzzbundle", text.c_str(), a[0]);
            break;
        default:
            fyrccl::JqtLogFatal(logger, "fuzzbundle", text.c_str(), a[0]);
            break;
    }
    fyrccl::JqtReleaseObject(logger);
    fyrccl::YelMemoryFree(utext);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find("\n%%\n");
    std::string_view settings = split == std::string_view::npos ? std::string_view() : input.substr(0, split);
    std::string_view records = split == std::string_view::npos ? input : input.substr(split + 4);

    if (OutputDir().empty()) return 0;
    MemFile base(BaseConfig());
    if (base.fd < 0 || !fyrccl::JqtOpenToolkit(base.path.c_str(), nullptr)) return 0;
    if (fyrccl::JqtLockToolkit()) {
        // The loggers, and through their listener names every object below
        // them, are built and held first: a setting applied to an object
        // that nothing holds yet would go with it, and the records would
        // meet a fresh object built from the base configuration.
        JqtObj* roots[] = {fyrccl::JqtGetObject("fzbasic", nullptr), fyrccl::JqtGetObject("fzpd", nullptr)};
        ApplySettings(settings);
        size_t n = 0;
        while (!records.empty() && n++ < kMaxRecords) {
            size_t end = records.find('\n');
            LogRecord(records.substr(0, end));
            records = end == std::string_view::npos ? std::string_view() : records.substr(end + 1);
        }
        for (JqtObj* root : roots) fyrccl::JqtReleaseObject(root);
        fyrccl::JqtUnlockToolkit();
    }
    fyrccl::JqtCloseToolkit();
    return 0;
}
