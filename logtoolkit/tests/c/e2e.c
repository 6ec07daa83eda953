/* End to end through the exported interface only: open from a properties
 * file, get a logger, log a message. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "fyrccl.h"

static int failures = 0;

#define CHECK(cond)                                                     \
    do {                                                                \
        if (!(cond)) {                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                 \
        }                                                               \
    } while (0)

static JqtLogResult info(JqtObj* logger, const char* bundle, const char* key, ...) {
    va_list args;
    va_start(args, key);
    JqtLogResult r = JqtLogInfoVA(logger, bundle, key, args);
    va_end(args);
    return r;
}

static JqtLogResult error(JqtObj* logger, const char* bundle, const char* key, ...) {
    va_list args;
    va_start(args, key);
    JqtLogResult r = JqtLogErrorVA(logger, bundle, key, args);
    va_end(args);
    return r;
}

int main(void) {
    char path[] = "/tmp/fyrccl_e2e_XXXXXX";
    int fd = mkstemp(path);
    CHECK(fd >= 0);
    const char* props =
        "# application loggers\n"
        "app.className = jqt_basiclogger\n"
        "app.level = WARN\n"
        "app.quiet.level = OFF\n"
        "app.quiet.listenerNames = ravlit.defaultConsole\n";
    CHECK(write(fd, props, strlen(props)) == (ssize_t)strlen(props));
    close(fd);

    CxError err = {'-', 0};
    CHECK(JqtOpenToolkit(path, &err) == 1);
    CHECK(err.kind == '-');

    JqtObj* logger = JqtGetObject("app", NULL);
    CHECK(logger != NULL);
    unsigned char found = 0;
    char* level = JqtGetObjProp(logger, "level", &found);
    CHECK(found == 1 && level != NULL && strcmp(level, "WARN") == 0);
    YelMemoryFree(level);

    /* Below the logger's level: nothing happens. */
    JqtLogResult r = info(logger, FYRCCL_TEST_BUNDLE, "greeting", u"world");
    CHECK(r.errorKind == '-' && r.errorCode == 0 && r.formatStatus == 0);

    /* A logger without listeners logs nowhere and reports nothing. */
    r = error(logger, FYRCCL_TEST_BUNDLE, "greeting", u"world");
    CHECK(r.errorKind == '-' && r.formatStatus == 0);

    /* The child inherits the class and overrides the level. */
    JqtObj* quiet = JqtGetObject("app.quiet", NULL);
    CHECK(quiet != NULL && quiet != logger);
    r = error(quiet, FYRCCL_TEST_BUNDLE, "greeting", u"world");
    CHECK(r.errorKind == '-' && r.errorCode == 0);

    /* Logged through the default console: either it wrote the line, or, while
     * the console class is not available, it says so in the result. */
    JqtSetObjProp(quiet, "level", "INFO");
    r = info(quiet, FYRCCL_TEST_BUNDLE, "greeting", u"world");
    CHECK((r.errorKind == '-' && r.errorCode == 0) || (r.errorKind == 'p' && r.errorCode == 38));
    CHECK(r.formatStatus == 0);

    /* Properties set through the interface read back. */
    JqtSetObjProp(logger, "level", "INFO");
    char* now = JqtGetObjProp(logger, "level", NULL);
    CHECK(now != NULL && strcmp(now, "INFO") == 0);
    YelMemoryFree(now);

    /* The error logger exists and is a basic logger. */
    CHECK(JqtGetObject("ravlit.errorLogger", "jqt_basiclogger") != NULL);
    CHECK(JqtGetObject("ravlit.errorLogger", "jqt_levelfilter") == NULL);

    /* Error texts and Unicode copies. */
    CHECK(JqtGetPlatformErrStr('-', 0) == NULL);
    const char* text = JqtGetPlatformErrStr('p', 2);
    CHECK(text != NULL && strlen(text) > 0);
    JqtUChar* u = CxUStringDupStrToUChar("ab");
    CHECK(u != NULL && u[0] == 'a' && u[1] == 'b' && u[2] == 0);
    YelMemoryFree(u);

    /* A second open keeps the first configuration. */
    CHECK(JqtOpenToolkit("/nonexistent/file.properties", &err) == 1);

    unlink(path);
    if (failures == 0) printf("e2e ok\n");
    return failures == 0 ? 0 : 1;
}
