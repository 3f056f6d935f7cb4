// The automation family's builtin backend: the project's own objects, registered under the
// identifiers the system creates them by.
#include "platform/automation/automation_object.h"
#include "platform/automation/builtin/regexp_automation.h"
#include "platform/automation/builtin/script_control.h"
#include "platform/automation/builtin/stream_object.h"

namespace vantorel::platform {

std::vector<AutomationClass> DefaultAutomationClasses() {
  return {
      {"Adodb.Stream", &CreateStreamObject},
      {"VBScript.RegExp", &CreateRegExpAutomationObject},
      {"ScriptControl", &CreateScriptControl},
  };
}

}  // namespace vantorel::platform
