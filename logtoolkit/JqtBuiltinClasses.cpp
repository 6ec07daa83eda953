// The ten built-in classes, in the order they are always registered.
#include "JqtLogger.h"
#include "JqtObjClass.h"
#include "output/JqtOutputClasses.h"

namespace fyrccl {

void JqtRegisterBuiltinClasses() {
    JqtRegisterBasicLoggerClass();
    JqtRegisterPDLoggerClass();
    JqtRegisterLevelFilterClass();
    JqtRegisterMsgIdFilterClass();
    JqtRegisterConsoleHandlerClass();
    JqtRegisterFileHandlerClass();
    JqtRegisterMultiProcFileHandlerClass();
    JqtRegisterBasicFormatterClass();
    JqtRegisterXmlFormatterClass();
    JqtRegisterKeshTraceFormatterClass();
}

}  // namespace fyrccl
