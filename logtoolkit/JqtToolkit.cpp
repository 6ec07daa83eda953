#include "JqtToolkit.h"

#include <cerrno>
#include <mutex>
#include <new>

#include "CxMutex.h"
#include "JqtObj.h"
#include "JqtObjCfg.h"
#include "JqtObjClass.h"
#include "JqtReadProps.h"

namespace fyrccl {

namespace {

constexpr const char* kErrorLoggerName = "ravlit.errorLogger";
constexpr const char* kDefaultConsoleName = "ravlit.defaultConsole";
constexpr const char* kDefaultFormatterName = "ravlit.defaultFormatter";

// The lock is made once and lives as long as the process: destroying it at
// close would pull it out from under a thread that is waiting for it.
std::once_flag g_lockOnce;
CxMutexHandle g_lock = nullptr;

struct ToolkitState {
    bool open = false;
    // Sockets need no start-up here; the flag only records that the open
    // completed the step, for symmetry with close.
    bool socketsStarted = false;
    JqtObj* errorLogger = nullptr;  // references held until close
    JqtObj* defaultConsole = nullptr;
    JqtObj* defaultFormatter = nullptr;
};

ToolkitState g_state;

JqtObj* Lookup(const char* name) { return JqtLookupObject(name); }

// The three default objects; 'p' ELOOP when the configuration nests their
// listeners deeper than objects may be created.
CxError EnsureDefaultObjects() {
    CxError e = CxErrorOk();
    JqtObj* logger = Lookup(kErrorLoggerName);
    if (logger == nullptr) {
        logger = JqtGetObjectChecked(kErrorLoggerName, "jqt_basiclogger", &e);
        if (!CxErrorIsOk(e)) return e;
        JqtObj* console = Lookup(kDefaultConsoleName);
        JqtObj* formatter = nullptr;
        if (console == nullptr) {
            console = JqtGetObjectChecked(kDefaultConsoleName, "jqt_consolehandler", &e);
            if (!CxErrorIsOk(e)) {
                JqtReleaseObject(logger);
                return e;
            }
            formatter = Lookup(kDefaultFormatterName);
            if (formatter == nullptr) formatter = JqtGetObject(kDefaultFormatterName, "jqt_basicformatter");
            JqtHandlerSetFormatter(console, formatter);
        }
        JqtAddListener(logger, console);
        g_state.defaultConsole = console;
        g_state.defaultFormatter = formatter;
    }
    g_state.errorLogger = logger;
    return e;
}

}  // namespace

bool JqtLockToolkit() {
    std::call_once(g_lockOnce, [] {
        if (!CxErrorIsOk(CxMutexCreate(&g_lock))) g_lock = nullptr;
    });
    if (g_lock == nullptr) return false;
    return CxErrorIsOk(CxMutexLock(g_lock));
}

void JqtUnlockToolkit() {
    if (g_lock != nullptr) CxMutexUnlock(g_lock);
}

namespace {

// The open under the lock; false when the toolkit stays closed.
bool OpenLocked(const char* path, CxError* error) {
    if (g_state.open) return true;
    JqtCreateObjCfgTree();
    JqtCreateRegistry();
    if (path != nullptr) {
        CxError readError = error ? *error : CxErrorOk();
        if (!JqtReadProps(path, nullptr, &readError)) {
            if (error) *error = readError;
            // Closed before the lock goes, so no other thread sees the
            // half-built toolkit.
            JqtCloseToolkit();
            return false;
        }
    }
    CxError made = EnsureDefaultObjects();
    if (!CxErrorIsOk(made)) {
        if (error) *error = made;
        JqtCloseToolkit();
        return false;
    }
    g_state.socketsStarted = true;
    g_state.open = true;
    return true;
}

}  // namespace

bool JqtOpenToolkit(const char* path, CxError* error) {
    if (!JqtLockToolkit()) return false;
    bool open = false;
    try {
        open = OpenLocked(path, error);
    } catch (const std::bad_alloc&) {
        // Memory ran out half way: the toolkit stays closed, as after any
        // failed open, and the caller learns why.
        JqtCloseToolkit();
        if (error) *error = CxErrorRuntime(ENOMEM);
    }
    JqtUnlockToolkit();
    return open;
}

void JqtCloseToolkit() {
    if (!JqtLockToolkit()) return;
    JqtDestroyObjCfgTree();
    JqtObj* held[] = {g_state.errorLogger, g_state.defaultConsole, g_state.defaultFormatter};
    g_state.errorLogger = g_state.defaultConsole = g_state.defaultFormatter = nullptr;
    g_state.open = false;
    // Private data goes first so that handlers torn down below write no tail.
    JqtReleaseAllPrivateData();
    for (JqtObj* o : held) JqtReleaseObject(o);
    JqtFreeObjectMap();
    JqtFreeRegistry();
    g_state.socketsStarted = false;
    JqtUnlockToolkit();
}

bool JqtIsToolkitOpen() {
    return JqtWithLock(false, [] { return g_state.open; });
}

JqtObj* JqtGetToolkitErrorLogger() { return g_state.open ? g_state.errorLogger : nullptr; }

}  // namespace fyrccl
